import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The hidden items, newest first, with Unhide All; private ones only while unlocked.
Item {
    id: root
    required property LibraryController controller
    required property CardMenu menu

    UnavailableView {
        objectName: "nothingHidden"
        anchors.fill: parent
        visible: root.controller.hiddenItems.count === 0 && root.controller.model.search.length === 0
        title: qsTr("Nothing hidden")
        symbol: "eye"
        description: qsTr("Hide a video from its card or right-click menu to keep it off Home and Recents.")
    }
    UnavailableView {
        objectName: "noHiddenMatches"
        anchors.fill: parent
        visible: root.controller.hiddenItems.count === 0 && root.controller.model.search.length > 0
        title: qsTr("No matches")
        symbol: "film.stack"
        description: qsTr("Try another name.")
    }
    Item {
        id: head
        visible: root.controller.hiddenItems.count > 0
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        Text {
            objectName: "hiddenNote"
            anchors { left: parent.left; leftMargin: 28; right: unhide.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            text: qsTr("These never show on Home or in Recents, and playing them isn't remembered.")
            wrapMode: Text.WordWrap
            color: Look.secondaryText
            font.pixelSize: 13
        }
        Button {
            id: unhide
            objectName: "unhideAll"
            anchors { right: parent.right; rightMargin: 28; verticalCenter: parent.verticalCenter }
            text: qsTr("Unhide All")
            onClicked: root.controller.unhideAll()
        }
    }
    LibraryGrid {
        objectName: "hiddenGrid"
        visible: root.controller.hiddenItems.count > 0
        anchors { left: parent.left; right: parent.right; top: head.bottom; bottom: parent.bottom }
        topMargin: 4
        controller: root.controller
        list: root.controller.hiddenItems
        menu: root.menu
        inFolder: false
    }
}
