pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// One file of the list: its icon, name and status line, and the actions its state
// allows.
HomeGlass {
    id: row
    required property ConverterController controller
    required property string itemId
    required property string name
    required property string symbol
    required property string fileIcon
    required property int rowState
    required property real progress
    required property string status
    required property string details
    signal detailsRequested(string name, string details)

    radius: 12
    implicitHeight: content.implicitHeight + 8

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 10

        // The file's own icon, as the file manager shows it; the kind's symbol when
        // the icon theme has none.
        Image {
            objectName: "fileIcon"
            visible: row.fileIcon.length > 0
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            source: row.fileIcon
            sourceSize.width: 56
            sourceSize.height: 56
            asynchronous: true
        }
        SymbolImage {
            visible: row.fileIcon.length === 0
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            symbol: row.symbol
            size: 28
            tint: Look.secondaryText
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "name"
                Layout.fillWidth: true
                text: row.name
                elide: Text.ElideMiddle
                color: Look.text
                font.pixelSize: Look.bodySize + 1
            }
            // Running with progress: a bar and the percentage.
            RowLayout {
                visible: row.rowState === ConverterRows.Running && row.progress > 0
                spacing: 6
                ProgressBar {
                    objectName: "progress"
                    Layout.preferredWidth: 280
                    Layout.maximumWidth: 280
                    from: 0
                    to: 1
                    value: row.progress
                    background: Rectangle { implicitHeight: 4; radius: 2; color: Look.wash(0.15) }
                    contentItem: Item {
                        implicitHeight: 4
                        GradientFill {
                            width: parent.width * row.progress
                            height: parent.height
                            radius: 2
                        }
                    }
                }
                Text {
                    text: row.status
                    color: Look.secondaryText
                    font.pixelSize: Look.smallSize - 1
                }
            }
            RowLayout {
                visible: !(row.rowState === ConverterRows.Running && row.progress > 0)
                spacing: 6
                MiniSpinner {
                    visible: row.rowState === ConverterRows.Running
                }
                SymbolImage {
                    visible: row.rowState === ConverterRows.Done || row.rowState === ConverterRows.Failed
                    symbol: row.rowState === ConverterRows.Done ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                    tint: row.rowState === ConverterRows.Done ? ConverterStyle.green : ConverterStyle.orange
                    size: 12
                }
                Text {
                    objectName: "status"
                    Layout.fillWidth: true
                    text: row.status
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.rowState === ConverterRows.Done ? ConverterStyle.green
                         : row.rowState === ConverterRows.Failed ? ConverterStyle.orange : Look.secondaryText
                    font.pixelSize: Look.smallSize
                }
            }
        }

        Button {
            objectName: "openButton"
            visible: row.rowState === ConverterRows.Done
            text: "Open"
            flat: true
            font.pixelSize: Look.smallSize
            onClicked: row.controller.open(row.itemId)
        }
        BarButton {
            objectName: "showButton"
            visible: row.rowState === ConverterRows.Done
            symbol: "magnifyingglass"
            help: "Show in Files"
            onActivated: row.controller.showInFiles(row.itemId)
        }
        Button {
            objectName: "detailsButton"
            visible: row.rowState === ConverterRows.Failed && row.details.length > 0
            text: "Show Details"
            flat: true
            font.pixelSize: Look.smallSize
            onClicked: row.detailsRequested(row.name, row.details)
        }
        BarButton {
            objectName: "stopButton"
            visible: row.rowState === ConverterRows.Running
            symbol: "stop.fill"
            help: "Stop"
            onActivated: row.controller.stop(row.itemId)
        }
        BarButton {
            objectName: "removeButton"
            visible: row.rowState === ConverterRows.Waiting || row.rowState === ConverterRows.Failed
                     || row.rowState === ConverterRows.Cancelled
            symbol: "xmark"
            help: "Remove from the list"
            onActivated: row.controller.remove(row.itemId)
        }
    }
}
