pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The right-click menu of every card, one per window, opened for a card at a time.
Menu {
    id: menu
    required property LibraryController controller
    property LibraryCardList list
    property int index: -1
    // Convert… and Show in Files after a divider: cards of a folder's grid.
    property bool inGrid
    property int rating
    property bool hidden
    property int record
    property bool isLocal

    function openFor(list: LibraryCardList, index: int, inGrid: bool) {
        menu.list = list
        menu.index = index
        menu.inGrid = inGrid
        menu.rating = list.value(index, "rating")
        menu.hidden = list.value(index, "hidden")
        menu.record = list.value(index, "record")
        menu.isLocal = list.value(index, "isLocal")
        menu.popup()
    }

    objectName: "cardMenu"
    padding: 6
    background: Rectangle {
        implicitWidth: 240
        color: Look.menu
        radius: 8
        border.color: Look.glassBorder
    }

    AppMenuItem {
        objectName: "play"
        text: qsTr("Play")
        onTriggered: menu.controller.play(menu.list, menu.index)
    }
    Menu {
        id: rateMenu
        title: qsTr("Rate")
        padding: 6
        background: Rectangle {
            implicitWidth: 200
            color: Look.menu
            radius: 8
            border.color: Look.glassBorder
        }
        Repeater {
            model: [-1, 1, 2]
            delegate: AppMenuItem {
                required property int modelData
                text: menu.controller ? menu.controller.ratingTitle(modelData) : ""
                shortcutText: menu.rating === modelData ? "✓" : ""
                onTriggered: menu.controller.rate(menu.list, menu.index, modelData)
            }
        }
        MenuSeparator { visible: menu.rating !== 0; height: visible ? implicitHeight : 0 }
        AppMenuItem {
            objectName: "clearRating"
            text: qsTr("Clear Rating")
            visible: menu.rating !== 0
            height: visible ? implicitHeight : 0
            onTriggered: menu.controller.rate(menu.list, menu.index, 0)
        }
    }
    AppMenuItem {
        objectName: "hide"
        text: menu.hidden ? qsTr("Unhide") : qsTr("Hide from Home & Recents")
        onTriggered: menu.controller.toggleHidden(menu.list, menu.index)
    }
    AppMenuItem {
        objectName: "removeRecord"
        visible: menu.record !== 0
        height: visible ? implicitHeight : 0
        text: menu.record === 1 ? qsTr("Remove from Continue Watching") : qsTr("Remove from Recently Played")
        onTriggered: menu.controller.removeFromHistory(menu.list, menu.index)
    }
    MenuSeparator { visible: menu.inGrid && menu.isLocal; height: visible ? implicitHeight : 0 }
    AppMenuItem {
        objectName: "convert"
        visible: menu.inGrid && menu.isLocal && menu.controller.canConvert
        height: visible ? implicitHeight : 0
        text: qsTr("Convert…")
        onTriggered: menu.controller.convert(menu.list, menu.index)
    }
    AppMenuItem {
        objectName: "reveal"
        visible: menu.isLocal
        height: visible ? implicitHeight : 0
        text: qsTr("Show in Files")
        onTriggered: menu.controller.reveal(menu.list, menu.index)
    }
}
