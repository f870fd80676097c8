pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// Home, Hidden, the library's folders and the mounted shares; choosing a row opens it.
Rectangle {
    id: sidebar
    required property LibraryController controller
    readonly property MediaLibraryModel model: controller.model
    readonly property bool inFolder: controller.content !== LibraryController.Home
                                     && controller.content !== LibraryController.Hidden

    color: LibraryStyle.sidebar

    component SidebarRow: Rectangle {
        id: row
        property string title
        property string symbol
        property bool selected
        property bool action
        signal clicked()
        signal menuRequested()
        width: parent ? parent.width : 0
        height: 30
        radius: 6
        color: selected ? LibraryStyle.selection : area.containsMouse ? Look.wash(0.05) : "transparent"
        Accessible.role: row.action ? Accessible.Button : Accessible.ListItem
        Accessible.name: title
        Accessible.selected: selected
        Accessible.onPressAction: row.clicked()
        activeFocusOnTab: true
        Keys.onSpacePressed: row.clicked()
        Keys.onReturnPressed: row.clicked()
        Keys.onMenuPressed: row.menuRequested()
        FocusRing { inset: 1 }
        SymbolImage {
            id: icon
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            symbol: row.symbol
            size: 14
            tint: row.action ? Look.secondaryText : row.selected ? Look.text : Look.accent
        }
        Text {
            anchors { left: icon.right; leftMargin: 9; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: row.action ? Look.secondaryText : Look.text
            font.pixelSize: 13
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => mouse.button === Qt.RightButton ? row.menuRequested() : row.clicked()
        }
    }
    component SectionTitle: Text {
        leftPadding: 10
        topPadding: 14
        bottomPadding: 4
        color: Look.secondaryText
        font.pixelSize: Look.smallSize
        font.weight: Font.DemiBold
    }

    Flickable {
        anchors.fill: parent
        anchors.margins: 10
        anchors.topMargin: 14
        contentHeight: rows.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: rows
            width: parent.width
            spacing: 1

            SidebarRow {
                objectName: "homeRow"
                title: qsTr("Home")
                symbol: "house"
                selected: sidebar.controller.content === LibraryController.Home
                onClicked: sidebar.controller.openHome()
            }
            SidebarRow {
                objectName: "hiddenRow"
                visible: sidebar.controller.hiddenCount > 0
                title: qsTr("Hidden")
                symbol: "eye.slash"
                selected: sidebar.controller.content === LibraryController.Hidden
                onClicked: sidebar.controller.openHidden()
            }
            SectionTitle { text: qsTr("This Computer") }
            Repeater {
                model: sidebar.controller.folders
                delegate: SidebarRow {
                    required title
                    required symbol
                    required property url url
                    required property string prefix
                    objectName: "folderRow"
                    selected: sidebar.inFolder && String(sidebar.model.sourceUrl) === String(url)
                    onClicked: sidebar.controller.openFolder(url)
                    onMenuRequested: {
                        folderMenu.url = url
                        folderMenu.prefix = prefix
                        folderMenu.popup()
                    }
                }
            }
            SidebarRow {
                objectName: "addFolder"
                title: qsTr("Add Folder…")
                symbol: "plus"
                action: true
                onClicked: folderDialog.open()
            }
            SidebarRow {
                objectName: "lockRow"
                visible: sidebar.controller.canLock
                title: qsTr("Lock Private Folders")
                symbol: "lock.fill"
                action: true
                onClicked: sidebar.controller.lockPrivateFolders()
            }
            SectionTitle { text: qsTr("Network") }
            Repeater {
                model: sidebar.controller.shares
                delegate: SidebarRow {
                    required title
                    required symbol
                    required property url url
                    objectName: "shareRow"
                    selected: sidebar.inFolder && String(sidebar.model.sourceUrl) === String(url)
                    onClicked: sidebar.controller.openFolder(url)
                }
            }
            SidebarRow {
                objectName: "connectRow"
                title: qsTr("Connect to Server…")
                symbol: "plus"
                action: true
                onClicked: sidebar.controller.connectToServer()
            }
        }
    }

    Menu {
        id: folderMenu
        property url url
        property string prefix
        objectName: "sidebarFolderMenu"
        padding: 6
        background: Rectangle {
            implicitWidth: 220
            color: Look.menu
            radius: 8
            border.color: Look.glassBorder
        }
        PrivacyButton {
            controller: sidebar.controller
            prefix: folderMenu.prefix
        }
        AppMenuItem {
            text: qsTr("Show in Files")
            onTriggered: sidebar.controller.revealFolder(folderMenu.url)
        }
        AppMenuItem {
            objectName: "removeFolder"
            text: qsTr("Remove from Library")
            onTriggered: sidebar.controller.removeFolder(folderMenu.url)
        }
    }

    FoldersDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: qsTr("Choose folders with videos, music or pictures.")
        acceptLabel: qsTr("Add")
        // Not the process's working folder: the user's home.
        currentFolder: sidebar.controller.homeFolder
        onAccepted: (folders) => sidebar.controller.addFolders(folders)
    }
}
