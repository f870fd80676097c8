pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Settings

// The answer of an update check, and the way to the software centre.
Window {
    id: window
    required property UpdatesWindow dialog
    required property MediaUpdates updates

    readonly property bool found: updates.state === MediaUpdates.UpdateFound
    title: qsTr("Software Update")
    width: 460
    height: 190
    minimumWidth: 460
    maximumWidth: 460
    minimumHeight: 190
    maximumHeight: 190
    color: Look.window

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: window.close()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        RowLayout {
            spacing: 16
            Layout.fillWidth: true
            Layout.fillHeight: true
            Item {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.alignment: Qt.AlignTop
                SymbolImage {
                    objectName: "symbol"
                    anchors.centerIn: parent
                    visible: window.updates.state !== MediaUpdates.Checking
                    symbol: window.updates.symbol
                    tint: window.updates.state === MediaUpdates.Failed ? Look.warning : Look.accent
                    size: 36
                }
                BusyIndicator {
                    objectName: "busy"
                    anchors.fill: parent
                    running: window.updates.state === MediaUpdates.Checking
                    visible: running
                }
            }
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Text {
                    objectName: "headline"
                    text: window.updates.headline
                    color: Look.text
                    font.pixelSize: Look.titleSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Text {
                    objectName: "detail"
                    text: window.updates.detail
                    color: Look.secondaryText
                    font.pixelSize: Look.bodySize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            SettingsButton {
                objectName: "close"
                text: window.found ? qsTr("Later") : qsTr("Close")
                onClicked: window.close()
            }
            SettingsButton {
                objectName: "openSoftwareCenter"
                // Without a software centre the detail's advice stands alone.
                visible: window.found && window.dialog.canOpenSoftwareCenter
                prominent: true
                text: qsTr("Open Software Center")
                onClicked: window.dialog.openSoftwareCenter()
            }
        }
    }
}
