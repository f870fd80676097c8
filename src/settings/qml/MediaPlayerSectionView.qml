pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Settings

// The Player tab: ways into the player and the library, the watch-history summary,
// the default-application switches and the player's options, then the footer.
Flickable {
    id: view
    required property MediaPlayerSection section
    required property AppCommands commands

    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    // The desktop's defaults may have changed while the tab was away.
    onVisibleChanged: if (view.visible) view.section.shown()
    Component.onCompleted: view.section.shown()

    ColumnLayout {
        id: column
        width: view.width - 12
        spacing: 10

        Text {
            text: qsTr("Media player")
            color: Look.text
            font.pixelSize: Look.titleSize
            font.weight: Font.DemiBold
        }

        SettingsGroup {
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                SymbolImage {
                    symbol: "play.rectangle.on.rectangle"
                    tint: Look.accent
                    size: 15
                    Layout.preferredWidth: 20
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Media player")
                        color: Look.text
                        font.pixelSize: Look.bodySize + 1
                    }
                    Text {
                        objectName: "intro"
                        text: view.section.intro()
                        color: Look.secondaryText
                        font.pixelSize: Look.smallSize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                SettingsButton {
                    objectName: "showLibrary"
                    text: view.commands.title(AppCommands.ShowLibrary)
                    enabled: view.commands.revision >= 0 && view.commands.can(AppCommands.ShowLibrary)
                    onClicked: view.commands.run(AppCommands.ShowLibrary)
                }
                SettingsButton {
                    objectName: "openMedia"
                    text: view.commands.title(AppCommands.OpenMedia)
                    enabled: view.commands.revision >= 0 && view.commands.can(AppCommands.OpenMedia)
                    onClicked: view.commands.run(AppCommands.OpenMedia)
                }
            }

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                SymbolImage {
                    symbol: "clock.arrow.circlepath"
                    tint: Look.accent
                    size: 15
                    Layout.preferredWidth: 20
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Watch history")
                        color: Look.text
                        font.pixelSize: Look.bodySize + 1
                    }
                    Text {
                        objectName: "summary"
                        text: view.section.summary
                        color: Look.secondaryText
                        font.pixelSize: Look.smallSize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                }
                SettingsButton {
                    objectName: "clearHistory"
                    text: qsTr("Clear Watch History…")
                    onClicked: confirm.open()
                }
                SettingsButton {
                    objectName: "hiddenItems"
                    text: qsTr("Hidden Items")
                    enabled: view.section.canShowHidden
                    onClicked: view.section.showHidden()
                }
            }
        }

        SettingsGroup {
            ToolToggle {
                objectName: "opensVideos"
                title: view.section.videosTitle()
                detail: view.section.videosDetail()
                symbol: "film"
                on: view.section.opensVideos
                onToggled: on => view.section.setOpensVideos(on)
            }
            ToolToggle {
                objectName: "opensPictures"
                title: view.section.picturesTitle()
                detail: view.section.picturesDetail()
                symbol: "photo"
                on: view.section.opensPictures
                onToggled: on => view.section.setOpensPictures(on)
            }
        }

        SettingsGroup {
            SettingPickerRow {
                objectName: "endAction"
                picker: view.section.endAction
            }
            SettingPickerRow {
                objectName: "longSkip"
                picker: view.section.longSkip
            }
            ToolToggle {
                objectName: "resume"
                title: qsTr("Continue where you left off")
                detail: view.section.resumeDetail()
                symbol: "clock.arrow.circlepath"
                on: view.section.resume
                onToggled: on => view.section.setResume(on)
            }
            ToolToggle {
                objectName: "seekPreviews"
                title: qsTr("Pictures over the seek bar")
                detail: view.section.seekPreviewsDetail()
                symbol: "photo.on.rectangle"
                on: view.section.seekPreviews
                onToggled: on => view.section.setSeekPreviews(on)
            }
            SettingPickerRow {
                objectName: "slideSeconds"
                picker: view.section.slideSeconds
            }
        }

        Text {
            objectName: "footer"
            text: view.section.footer()
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.bottomMargin: 8
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "confirmClear"
        title: qsTr("Clear all watch history?")
        message: qsTr("Continue Watching and Recently Played are emptied and videos forget where you left off. "
                      + "Ratings, hidden items and private folders stay.")
        acceptText: qsTr("Clear History")
        onAccepted: view.section.clearHistory()
    }
}
