pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// The player's context menu and the track menus its Subtitles and Audio items open.
Item {
    id: menus
    required property MediaPlayerController controller
    required property MediaPlayerModel model
    required property AppCommands commands
    readonly property PlayerMenu context: contextMenu

    TracksMenu {
        id: subtitlesMenu
        objectName: "subtitlesMenu"
        rows: menus.controller.tracks.subtitleRows
    }
    TracksMenu {
        id: audioMenu
        objectName: "audioMenu"
        rows: menus.controller.tracks.audioRows
    }

    PlayerMenu {
        id: contextMenu
        objectName: "contextMenu"
        onClosed: menus.controller.refocus()
        readonly property bool picture: menus.model.kind === MediaPlayerModel.Image
        readonly property point at: Qt.point(x, y)
        AppMenuItem {
            text: contextMenu.picture ? (menus.model.slideshow ? "Stop Slideshow" : "Start Slideshow")
                                      : (menus.model.playing ? "Pause" : "Play")
            shortcutText: "Space"
            onTriggered: menus.controller.togglePlay()
        }
        AppMenuItem { text: "Next File"; shortcutText: "N"; onTriggered: menus.controller.step(1) }
        AppMenuItem { text: "Previous File"; shortcutText: "P"; onTriggered: menus.controller.step(-1) }
        MenuSeparator {}
        AppMenuItem {
            objectName: "subtitlesItem"
            text: "Subtitles"
            shortcutText: "›"
            visible: !contextMenu.picture && menus.controller.tracks.subtitleTracks.length > 0
            height: visible ? implicitHeight : 0
            onTriggered: subtitlesMenu.popup(contextMenu.at)
        }
        AppMenuItem {
            objectName: "audioItem"
            text: "Audio"
            shortcutText: "›"
            visible: !contextMenu.picture && menus.controller.tracks.audioTracks.length > 1
            height: visible ? implicitHeight : 0
            onTriggered: audioMenu.popup(contextMenu.at)
        }
        AppMenuItem {
            text: "Actual Fit (Reset Zoom)"
            shortcutText: "0"
            visible: menus.model.zoom > 1
            height: visible ? implicitHeight : 0
            onTriggered: menus.controller.resetZoom()
        }
        AppMenuItem {
            text: "Rotate Right"
            shortcutText: "R"
            onTriggered: menus.controller.setRotation(menus.model.rotation + 90)
        }
        AppMenuItem {
            text: "Rotate Left"
            shortcutText: "Shift+R"
            onTriggered: menus.controller.setRotation(menus.model.rotation - 90)
        }
        AppMenuItem {
            text: "Original Orientation"
            visible: menus.model.rotation !== 0
            height: visible ? implicitHeight : 0
            onTriggered: menus.controller.setRotation(0)
        }
        AppMenuItem {
            text: "Speed, Volume & Equalizer…"
            visible: !contextMenu.picture
            height: visible ? implicitHeight : 0
            onTriggered: { menus.model.showAdjust = true; menus.controller.showControls() }
        }
        AppMenuItem {
            text: menus.model.fullScreen ? "Exit Full Screen" : "Enter Full Screen"
            shortcutText: "F"
            onTriggered: menus.controller.toggleFullScreen()
        }
        MenuSeparator { visible: menus.model.entryLocal; height: visible ? implicitHeight : 0 }
        AppMenuItem {
            text: "Show in Files"
            visible: menus.model.entryLocal
            height: visible ? implicitHeight : 0
            onTriggered: menus.controller.revealInFinder()
        }
        AppMenuItem {
            text: "Convert…"
            visible: menus.model.entryLocal
            height: visible ? implicitHeight : 0
            onTriggered: menus.controller.convertCurrent()
        }
        AppMenuItem {
            text: "Move to Trash"
            shortcutText: "Ctrl+Backspace"
            visible: menus.model.entryLocal
            height: visible ? implicitHeight : 0
            onTriggered: menus.controller.trashCurrent()
        }
        MenuSeparator {}
        // The application's commands, as in the other windows' menus.
        Repeater {
            model: [AppCommands.ShowLibrary, AppCommands.OpenMedia, AppCommands.ConnectToServer,
                    AppCommands.ConvertFiles, AppCommands.ShowSettings]
            delegate: AppMenuItem {
                id: command
                required property int modelData
                text: menus.commands.title(command.modelData)
                shortcutText: menus.commands.shortcut(command.modelData)
                enabled: menus.commands.revision >= 0 && menus.commands.can(command.modelData)
                onTriggered: menus.commands.run(command.modelData)
            }
        }
    }
}
