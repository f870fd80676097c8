pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// The application menu of a window's header: every application command with its
// key, then the legal pages. Commands whose window does not exist yet are disabled.
Item {
    id: root
    required property AppCommands commands
    readonly property alias menu: menu

    implicitWidth: 32
    implicitHeight: 28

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

        Repeater {
            model: [AppCommands.ShowLibrary, AppCommands.OpenMedia, AppCommands.ConnectToServer,
                    AppCommands.ConvertFiles, AppCommands.ShowSettings, AppCommands.CheckForUpdates]
            delegate: AppMenuItem {
                required property int modelData
                text: root.commands.title(modelData)
                shortcutText: root.commands.shortcut(modelData)
                enabled: root.commands.revision >= 0 && root.commands.can(modelData)
                onTriggered: root.commands.run(modelData)
            }
        }
        MenuSeparator {}
        Repeater {
            model: [AppCommands.Privacy, AppCommands.Terms, AppCommands.Acknowledgements, AppCommands.Support]
            delegate: AppMenuItem {
                required property int modelData
                text: root.commands.legalTitle(modelData, false)
                onTriggered: root.commands.openLegal(modelData)
            }
        }
    }
}
