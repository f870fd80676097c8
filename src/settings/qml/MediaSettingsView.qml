pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Settings

// The Settings window: a tab each for servers, the player and updates; each tab
// holds its feature's section, or its header until the feature brings one.
Window {
    id: window
    required property SettingsWindow settings
    required property AppCommands commands

    title: qsTr("Settings")
    width: 600
    height: 640
    minimumWidth: 600
    maximumWidth: 600
    minimumHeight: 640
    maximumHeight: 640
    color: Look.window

    AppShortcuts { commands: window.commands }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            currentIndex: window.settings.tab
            onCurrentIndexChanged: window.settings.tab = currentIndex
            background: null
            Repeater {
                model: 3
                delegate: TabButton {
                    id: tabButton
                    required property int index
                    // Read by screen readers; the content below draws it.
                    text: window.settings.label(index)
                    width: 96
                    implicitHeight: 52
                    background: Rectangle {
                        radius: 8
                        color: tabButton.checked ? Look.wash(0.1) : "transparent"
                        FocusRing { control: tabButton }
                    }
                    contentItem: ColumnLayout {
                        spacing: 3
                        SymbolImage {
                            Layout.alignment: Qt.AlignHCenter
                            symbol: window.settings.symbol(tabButton.index)
                            tint: tabButton.checked ? Look.accent : Look.secondaryText
                            size: 18
                        }
                        Text {
                            Layout.alignment: Qt.AlignHCenter
                            text: window.settings.label(tabButton.index)
                            color: tabButton.checked ? Look.text : Look.secondaryText
                            font.pixelSize: Look.smallSize
                        }
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            currentIndex: tabs.currentIndex
            Repeater {
                model: 3
                delegate: Item {
                    id: page
                    required property int index
                    Text {
                        objectName: "header" + page.index
                        visible: !section.active
                        text: window.settings.header(page.index)
                        color: Look.text
                        font.pixelSize: Look.titleSize
                        font.weight: Font.DemiBold
                    }
                    Loader {
                        id: section
                        anchors.fill: parent
                        active: window.settings.hasSection(page.index)
                        Component.onCompleted: {
                            if (active)
                                setSource(window.settings.sectionSource(page.index),
                                          window.settings.sectionProperties(page.index))
                        }
                    }
                }
            }
        }
    }
}
