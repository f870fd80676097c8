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

    AppMenuItem {
        text: "Subtitles"
        enabled: false
        visible: menu.headed
        height: visible ? implicitHeight : 0
    }
    AppMenuItem {
        objectName: "subtitlesOff"
        text: "Off"
        visible: menu.showSubtitles && menu.tracks.subtitleTracks.length > 0
        height: visible ? implicitHeight : 0
        checkable: true
        checked: menu.tracks.subtitleTrack < 0
        onTriggered: menu.tracks.chooseSubtitle(-1)
    }
    Repeater {
        model: menu.showSubtitles ? menu.tracks.subtitleTracks : []
        delegate: AppMenuItem {
            required property int index
            required property string modelData
            text: modelData
            checkable: true
            checked: menu.tracks.subtitleTrack === index
            onTriggered: menu.tracks.chooseSubtitle(index)
        }
    }
    MenuSeparator {
        visible: menu.headed
        height: visible ? implicitHeight : 0
    }
    AppMenuItem {
        text: "Audio"
        enabled: false
        visible: menu.headed
        height: visible ? implicitHeight : 0
    }
    Repeater {
        model: menu.showAudio ? menu.tracks.audioTracks : []
        delegate: AppMenuItem {
            required property int index
            required property string modelData
            text: modelData
            checkable: true
            checked: menu.tracks.audioTrack === index
            onTriggered: menu.tracks.chooseAudio(index)
        }
    }
}
