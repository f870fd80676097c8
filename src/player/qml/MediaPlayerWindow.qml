pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// A player window: the stage, the overlay, the side arrows and the floating bar,
// back to front, and the context menu.
Window {
    id: win
    required property MediaPlayerController controller
    required property MediaPlayerModel model
    required property MediaStageView stage
    required property ControlBarPlacement bar
    required property PlayerWindow host
    required property AppCommands commands

    color: "black"
    minimumWidth: 420
    minimumHeight: 260

    MediaStage {
        id: stageItem
        objectName: "stage"
        anchors.fill: parent
        view: win.stage
        controller: win.controller
        barFrame: Qt.rect(barItem.x, barItem.y, barItem.width, barItem.height)
        lift: overlay.songSpace / 2
        onContextMenuRequested: (x, y) => {
            menus.active = true
            menus.item.context.popup(stageItem, x, y)
        }
    }

    MediaOverlay {
        id: overlay
        anchors.fill: parent
        model: win.model
        coverBottom: (height + win.stage.contentSize.height) / 2 - stageItem.lift
    }

    MediaSideArrow {
        objectName: "backArrow"
        model: win.model
        controller: win.controller
        forward: false
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }
    MediaSideArrow {
        objectName: "forwardArrow"
        model: win.model
        controller: win.controller
        forward: true
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
    }

    MediaBar {
        id: barItem
        objectName: "bar"
        model: win.model
        controller: win.controller
        bar: win.bar
        width: Math.max(Math.min(win.width - 36, 640), 0)
        height: implicitHeight
        x: (win.width - width) / 2 + win.bar.x
        y: win.height - height + win.bar.bottom
        onWheelOverBar: (wheel) => stageItem.wheelEvent(wheel, true)
    }

    // The stored place, kept inside after every resize and on leaving full screen.
    function placeBar() { bar.place(Qt.size(width, height), Qt.size(barItem.width, barItem.height), model.fullScreen) }
    onWidthChanged: placeBar()
    onHeightChanged: placeBar()
    Connections {
        target: win.model
        function onFullScreenChanged() { win.placeBar() }
    }
    Component.onCompleted: placeBar()

    // The application's keys work here as in every window.
    AppShortcuts { commands: win.commands }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: win.close()
    }

    // Drawn over the picture, above the bar while it shows.
    Text {
        objectName: "subtitle"
        text: win.controller.tracks.subtitleText
        visible: text.length > 0 && win.model.kind === MediaPlayerModel.Video && win.model.failed.length === 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: win.model.controlsVisible ? win.height - barItem.y + 12 : Math.round(win.height * 0.06)
        width: Math.round(win.width * 0.9)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        color: "white"
        style: Text.Outline
        styleColor: "black"
        font.pixelSize: Math.max(16, Math.round(Math.min(win.height, win.width * 0.6) * 0.05))
        font.weight: Font.DemiBold
    }

    // Made by the first right click: the menus are a fair part of the window's build,
    // which the first picture waits for.
    Loader {
        id: menus
        active: false
        Component.onCompleted: setSource(Qt.resolvedUrl("PlayerContextMenus.qml"), {
            controller: win.controller, model: win.model, commands: win.commands })
    }
}
