pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Settings

// The Updates tab: the version, the daily check and Check for Updates…, all off
// with the note where the system's package manager cannot answer.
ColumnLayout {
    id: view
    required property MediaUpdates updates
    required property AppCommands commands

    readonly property bool usable: updates.state !== MediaUpdates.Absent
    spacing: 12

    Text {
        text: qsTr("Updates")
        color: Look.text
        font.pixelSize: Look.titleSize
        font.weight: Font.DemiBold
    }

    SettingsGroup {
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            // No symbol: a check mark here would read as "up to date".
            Item {
                Layout.preferredWidth: 20
            }
            Text {
                text: qsTr("Version")
                color: Look.text
                font.pixelSize: Look.bodySize + 1
                Layout.fillWidth: true
            }
            Text {
                objectName: "version"
                text: view.updates.version
                color: Look.secondaryText
                font.pixelSize: Look.bodySize + 1
            }
        }

        ToolToggle {
            objectName: "automatic"
            enabled: view.usable
            opacity: enabled ? 1 : 0.5
            title: qsTr("Check for updates automatically")
            symbol: "arrow.triangle.2.circlepath"
            // Shown off while nothing can be checked, whatever the stored wish.
            on: view.usable && view.updates.automatic
            onToggled: on => view.updates.automatic = on
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                objectName: "note"
                text: view.updates.note
                color: Look.secondaryText
                font.pixelSize: Look.smallSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.leftMargin: 28
            }
            SettingsButton {
                objectName: "check"
                text: view.commands.title(AppCommands.CheckForUpdates)
                enabled: view.updates.canCheck && view.commands.revision >= 0
                         && view.commands.can(AppCommands.CheckForUpdates)
                onClicked: view.commands.run(AppCommands.CheckForUpdates)
            }
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
