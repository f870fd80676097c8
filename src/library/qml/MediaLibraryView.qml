pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The media library window: the sidebar, and beside it the header over the content
// the controller says to show (home, hidden items, a folder's grid or its states).
Window {
    id: window
    required property LibraryController controller
    required property AppCommands commands
    readonly property alias cardMenu: cardMenu
    readonly property alias passwordDialog: passwordDialog
    readonly property alias clearDialog: clearDialog

    title: qsTr("Media Library")
    width: 1040
    height: 680
    minimumWidth: 680
    minimumHeight: 440
    color: LibraryStyle.background

    AppShortcuts { commands: window.commands }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    Shortcut {
        sequence: "Ctrl+F"
        onActivated: header.focusSearch()
    }

    LibrarySidebar {
        id: sidebar
        objectName: "sidebar"
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: Math.max(190, Math.min(230, window.width * 0.22))
        controller: window.controller
    }
    Rectangle {
        anchors { left: sidebar.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: LibraryStyle.divider
    }
    Item {
        id: detail
        anchors { left: sidebar.right; leftMargin: 1; right: parent.right; top: parent.top; bottom: parent.bottom }

        LibraryHeader {
            id: header
            objectName: "header"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            controller: window.controller
            commands: window.commands
        }
        Item {
            id: content
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
            readonly property int shown: window.controller.content

            HomeShelves {
                objectName: "homeShelves"
                anchors.fill: parent
                visible: content.shown === LibraryController.Home
                controller: window.controller
                menu: cardMenu
            }
            HomeMenu {
                objectName: "homeMenu"
                anchors { top: parent.top; right: parent.right; margins: 16 }
                visible: content.shown === LibraryController.Home
                controller: window.controller
                onClearAllRequested: clearDialog.open()
            }
            SearchResults {
                objectName: "searchResults"
                anchors.fill: parent
                visible: content.shown === LibraryController.Search
                controller: window.controller
                menu: cardMenu
            }
            HiddenItems {
                objectName: "hiddenItems"
                anchors.fill: parent
                visible: content.shown === LibraryController.Hidden
                controller: window.controller
                menu: cardMenu
            }
            UnavailableView {
                objectName: "errorView"
                anchors.fill: parent
                visible: content.shown === LibraryController.Error
                title: qsTr("Can't open this")
                symbol: "exclamationmark.triangle"
                description: window.controller.model.error
                buttonText: qsTr("Try Again")
                onButtonClicked: window.controller.retry()
            }
            BusyIndicator {
                objectName: "loading"
                anchors.centerIn: parent
                visible: content.shown === LibraryController.Loading
                running: visible
            }
            UnavailableView {
                objectName: "noMatches"
                anchors.fill: parent
                visible: content.shown === LibraryController.NoMatches
                title: qsTr("No matches")
                symbol: "film.stack"
                description: qsTr("Try another name.")
            }
            UnavailableView {
                objectName: "nothingHere"
                anchors.fill: parent
                visible: content.shown === LibraryController.Empty
                title: qsTr("Nothing here")
                symbol: "film.stack"
                description: qsTr("No videos, music or pictures in this folder.")
            }
            LibraryGrid {
                objectName: "grid"
                anchors.fill: parent
                visible: content.shown === LibraryController.Grid
                controller: window.controller
                list: window.controller.items
                menu: cardMenu
            }
        }
    }

    CardMenu {
        id: cardMenu
        controller: window.controller
    }
    ClearHistoryDialog {
        id: clearDialog
        controller: window.controller
    }
    PasswordDialog {
        id: passwordDialog
        lock: window.controller.lock
    }
}
