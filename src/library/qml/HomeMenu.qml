import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The history menu over home: clearing the shelves, all history, the hidden items.
Item {
    id: root
    required property LibraryController controller
    signal clearAllRequested()
    readonly property alias menu: menu

    implicitWidth: 34
    implicitHeight: 34

    CircleIconButton {
        objectName: "historyButton"
        anchors.fill: parent
        size: 34
        symbol: "clock.arrow.circlepath"
        help: qsTr("Watch history and hidden items")
        onActivated: menu.popup(root, 0, root.height + 4)
    }
    Menu {
        id: menu
        objectName: "homeMenu"
        title: qsTr("History")
        padding: 6
        background: Rectangle {
            implicitWidth: 260
            color: Look.menu
            radius: 8
            border.color: Look.glassBorder
        }
        AppMenuItem {
            text: qsTr("Clear Continue Watching")
            onTriggered: root.controller.clearHistory(0)
        }
        AppMenuItem {
            text: qsTr("Clear Recently Played")
            onTriggered: root.controller.clearHistory(1)
        }
        MenuSeparator {}
        AppMenuItem {
            objectName: "clearAll"
            text: qsTr("Clear All Watch History…")
            onTriggered: root.clearAllRequested()
        }
        MenuSeparator {}
        AppMenuItem {
            objectName: "hiddenItems"
            text: qsTr("Hidden Items (%1)").arg(root.controller.hiddenCount)
            enabled: root.controller.hiddenCount > 0
            onTriggered: root.controller.openHidden()
        }
    }
}
