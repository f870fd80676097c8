pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// Everything inside the converter window: the drop zone or the list, the options
// and the legal links. Files dropped anywhere on it join the queue.
Item {
    id: content
    required property ConverterController controller
    required property ConverterRows rows
    required property AppCommands commands
    signal chooseFiles()
    signal chooseFolder()
    signal changeFolder()
    signal detailsRequested(string name, string details)
    // The user answered the close question: the window may close.
    signal closeAnswered()
    readonly property bool asking: closeSheet.visible

    // False while the close question is open instead; asked on every close.
    function mayClose() {
        if (content.controller.closeQuestion.length === 0)
            return true
        closeSheet.open()
        return false
    }

    DropArea {
        id: drop
        objectName: "drop"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (event) => {
            if (event.hasUrls && content.controller.add(event.urls))
                event.accept(Qt.CopyAction)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        // Tight enough that five kinds of files and all their options show at the
        // default 800 × 720 without scrolling.
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.bottomMargin: 8
        anchors.topMargin: 10
        spacing: 8

        ConverterDropZone {
            objectName: "dropZone"
            visible: content.rows.count === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            controller: content.controller
            highlighted: drop.containsDrag
            onChooseFiles: content.chooseFiles()
            onChooseFolder: content.chooseFolder()
        }

        // The list: its header, then a card per file.
        ColumnLayout {
            objectName: "list"
            visible: content.rows.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 150
            spacing: 6
            RowLayout {
                spacing: 6
                Text {
                    objectName: "header"
                    text: content.controller.headerTitle
                    color: Look.text
                    font.pixelSize: Look.bodySize + 1
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "skipped"
                    visible: text.length > 0
                    text: content.controller.skippedCaption
                    color: Look.secondaryText
                    font.pixelSize: Look.smallSize
                }
                Text {
                    objectName: "timeLeft"
                    visible: text.length > 0
                    text: content.rows.timeLeft.length > 0 ? "· " + content.rows.timeLeft : ""
                    color: Look.secondaryText
                    font.pixelSize: Look.smallSize
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "addFiles"
                    Layout.preferredHeight: 28
                    text: "Add Files…"
                    font.pixelSize: Look.smallSize
                    onClicked: content.chooseFiles()
                }
                Button {
                    objectName: "addFolder"
                    Layout.preferredHeight: 28
                    text: "Add Folder…"
                    font.pixelSize: Look.smallSize
                    onClicked: content.chooseFolder()
                }
                Button {
                    objectName: "clearFinished"
                    Layout.preferredHeight: 28
                    visible: content.controller.hasFinished
                    text: "Clear Finished"
                    font.pixelSize: Look.smallSize
                    onClicked: content.controller.clearFinished()
                }
            }
            ListView {
                id: list
                objectName: "rows"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 5
                model: content.rows
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ConverterRow {
                    width: ListView.view.width
                    controller: content.controller
                    onDetailsRequested: (name, details) => content.detailsRequested(name, details)
                }
            }
        }

        HomeGlass {
            Layout.fillWidth: true
            implicitHeight: options.implicitHeight + 20
            ConverterOptions {
                id: options
                objectName: "options"
                anchors.fill: parent
                anchors.margins: 10
                controller: content.controller
                // The list keeps room for five rows.
                formatsHeight: Math.max(110, content.height - 398)
                onChangeFolder: content.changeFolder()
            }
        }

        LegalLinks {
            Layout.alignment: Qt.AlignHCenter
            commands: content.commands
            brief: true
        }
    }

    ConverterCloseSheet {
        id: closeSheet
        objectName: "closeSheet"
        controller: content.controller
        onAnswered: content.closeAnswered()
    }
}
