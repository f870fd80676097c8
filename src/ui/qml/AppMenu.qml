pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// The application menu of a window's header: every application command with its
// key and the legal pages, in groups. Commands whose window does not exist yet
// are disabled.
Item {
    id: root
    required property AppCommands commands
    readonly property alias menu: menu

    implicitWidth: 32
    implicitHeight: 28

    // The commands go before the items as a window closes: their bindings then read nothing.
    component CommandItem: AppMenuItem {
        required property int command
        text: root.commands?.title(command) ?? ""
        shortcutText: root.commands?.shortcut(command) ?? ""
        enabled: (root.commands?.revision ?? -1) >= 0 && root.commands.can(command)
        onTriggered: root.commands.run(command)
    }
    component LegalItem: AppMenuItem {
        required property int page
        text: root.commands?.legalTitle(page, false) ?? ""
        onTriggered: root.commands.openLegal(page)
    }

    BarButton {
        anchors.fill: parent
        symbol: "line.3.horizontal"
        help: qsTr("Menu")
        onActivated: menu.open()
    }

    Menu {
        id: menu
        objectName: "appMenu"
        y: root.height
        padding: 6
        background: Rectangle {
            implicitWidth: 240
            color: Look.menu
            radius: 8
            border.color: Look.glassBorder
        }

        // The groups, each apart from the next: About and updates; Settings; the
        // library and the player; servers; the converter; the legal pages; support; Quit.
        CommandItem { command: AppCommands.About }
        CommandItem { command: AppCommands.CheckForUpdates }
        MenuSeparator {}
        CommandItem { command: AppCommands.ShowSettings }
        MenuSeparator {}
        CommandItem { command: AppCommands.ShowLibrary }
        CommandItem { command: AppCommands.OpenMedia }
        MenuSeparator {}
        CommandItem { command: AppCommands.ConnectToServer }
        MenuSeparator {}
        CommandItem { command: AppCommands.ConvertFiles }
        MenuSeparator {}
        LegalItem { page: AppCommands.Privacy }
        LegalItem { page: AppCommands.Terms }
        LegalItem { page: AppCommands.Acknowledgements }
        MenuSeparator {}
        LegalItem { page: AppCommands.Support }
        MenuSeparator {}
        CommandItem { command: AppCommands.Quit }
    }
}
