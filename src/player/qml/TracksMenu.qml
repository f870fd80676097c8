pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// The subtitle tracks (Off first) and the audio tracks of the item, the current
// ones checked. The bar's button shows both parts under their headings; the
// context menu's Subtitles and Audio items show one each.
PlayerMenu {
    id: menu
    required property PlayerTracks tracks
    property bool showSubtitles: true
    property bool showAudio: true
    readonly property bool headed: showSubtitles && showAudio && tracks.subtitleTracks.length > 0
                                   && tracks.audioTracks.length > 1

    // Every row in its order, made by one Repeater: a menu puts the rows of a
    // second Repeater among the first one's, and fixed rows before both.
    readonly property var rows: {
        const list = [];
        const subtitles = showSubtitles ? tracks.subtitleTracks : [];
        const audio = showAudio && tracks.audioTracks.length > 1 ? tracks.audioTracks : [];
        if (headed)
            list.push({ kind: "heading", index: -1, text: "Subtitles" });
        if (subtitles.length > 0)
            list.push({ kind: "subtitle", index: -1, text: "Off" });
        subtitles.forEach((text, index) => list.push({ kind: "subtitle", index: index, text: text }));
        if (headed)
            list.push({ kind: "heading", index: -1, text: "Audio" });
        audio.forEach((text, index) => list.push({ kind: "audio", index: index, text: text }));
        return list;
    }

    Repeater {
        model: menu.rows
        delegate: AppMenuItem {
            id: row
            required property var modelData
            readonly property bool heading: modelData.kind === "heading"
            // A row whose list was replaced outlives the menu's scope for a moment.
            readonly property int current: !menu ? -2 : modelData.kind === "audio" ? menu.tracks.audioTrack
                                                                                   : menu.tracks.subtitleTrack
            text: modelData.text
            enabled: !heading
            checkable: !heading
            checked: !heading && current === modelData.index
            indicator: null  // the row draws its own tick
            // A checkable row flips itself when triggered: its tick follows the track
            // playing again, not the click.
            onTriggered: {
                if (modelData.kind === "audio")
                    menu.tracks.chooseAudio(modelData.index);
                else
                    menu.tracks.chooseSubtitle(modelData.index);
                checked = Qt.binding(() => !row.heading && row.current === row.modelData.index);
            }
        }
    }
}
