pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// Up, the title and the path's crumbs, the search field and the application menu.
Rectangle {
    id: header
    required property LibraryController controller
    required property AppCommands commands
    readonly property MediaLibraryModel model: controller.model
    readonly property alias appMenu: appMenu

    function focusSearch() { search.forceActiveFocus() }

    color: LibraryStyle.background
    implicitHeight: 52

    Row {
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter; right: search.left; rightMargin: 12 }
        spacing: 4
        clip: true
        BarButton {
            objectName: "upButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            help: qsTr("Up one folder")
            enabled: header.model.path.length > 0
            onActivated: header.controller.goUp()
        }
        Text {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            text: header.model.title
            textFormat: Text.PlainText
            color: Look.text
            font.pixelSize: 17
            font.weight: Font.Bold
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: header.controller.openPath("")
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: header.controller.openPath("")
            }
        }
        Repeater {
            model: header.controller.crumbs
            delegate: Row {
                id: crumb
                required property string modelData
                required property int index
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                spacing: 4
                SymbolImage {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "chevron.right"
                    size: 10
                    tint: Look.secondaryText
                }
                Text {
                    objectName: "crumb"
                    anchors.verticalCenter: parent.verticalCenter
                    text: crumb.modelData
                    textFormat: Text.PlainText
                    color: Look.secondaryText
                    font.pixelSize: 14
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: header.controller.openCrumb(crumb.index)
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: header.controller.openCrumb(crumb.index)
                    }
                }
            }
        }
    }
    TextField {
        id: search
        objectName: "search"
        anchors { right: appMenu.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
        width: 200
        height: 28
        // A folder's listing, the whole library from Home, the hidden items from Hidden.
        placeholderText: header.controller.content === LibraryController.Home
                         || header.controller.content === LibraryController.Search ? qsTr("Search the library")
                       : header.controller.content === LibraryController.Hidden ? qsTr("Search hidden items")
                       : qsTr("Search this folder")
        Accessible.name: placeholderText
        text: header.model.search
        onTextEdited: header.model.search = text
        color: Look.text
        placeholderTextColor: Look.secondaryText
        font.pixelSize: 13
        leftPadding: 10
        background: Rectangle {
            radius: 14
            color: Look.base
            border.color: search.activeFocus ? Look.accent : Look.glassBorder
        }
    }
    AppMenu {
        id: appMenu
        objectName: "appMenuButton"
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        commands: header.commands
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: LibraryStyle.divider
    }
}
