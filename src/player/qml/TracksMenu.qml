pragma ComponentBehavior: Bound
import QtQuick
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// The subtitle tracks (Off first) and the audio tracks of the item, the current
// ones checked. The bar's button shows both parts under their headings; the
// context menu's Subtitles and Audio items show one each.
PlayerMenu {
    id: menu
    required property TrackRows rows

    // Every row in its order, made by one Repeater: a menu puts the rows of a
    // second Repeater among the first one's, and fixed rows before both.
    Repeater {
        model: menu.rows
        delegate: AppMenuItem {
            id: row
            required property int index
            required property bool heading
            required property string label
            required property bool chosen
            text: label
            enabled: !heading
            checkable: !heading
            checked: chosen
            indicator: null  // the row draws its own tick
            // A checkable row flips itself when triggered: its tick follows the track
            // playing again, not the click.
            onTriggered: {
                menu.rows.choose(index);
                checked = Qt.binding(() => row.chosen);
            }
        }
    }
}
