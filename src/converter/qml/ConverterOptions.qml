pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The options under the list: a format row per kind of file, the combine switch,
// quality and size, where to save, Stop All and Convert.
ColumnLayout {
    id: options
    required property ConverterController controller
    property real formatsHeight: 300  // the most the format rows take before they scroll
    signal changeFolder()

    spacing: 10

    // The format rows scroll when there are more than the card has room for;
    // quality, folder and Convert stay in view.
    Flickable {
        id: formatsView
        objectName: "formats"
        visible: options.controller.kinds.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(formats.implicitHeight, options.formatsHeight)
        contentHeight: formats.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        ColumnLayout {
            id: formats
            // Room for the scroll bar, always: a width that followed it would change the
            // height that decides whether it shows.
            width: formatsView.width - 12
            spacing: 10
            Repeater {
                model: options.controller.kinds
                // Videos and audio get a grid with sizes, the other kinds a picker.
                delegate: ColumnLayout {
                    id: kindRow
                    required property int modelData
                    readonly property bool sized: options.controller.isSized(modelData)
                    // Widths from above, never from the cells: rows come and go with the kinds.
                    Layout.fillWidth: true
                    Layout.preferredWidth: formats.width
                    FormatSizeGrid {
                        visible: kindRow.sized
                        Layout.fillWidth: true
                        Layout.preferredWidth: kindRow.width
                        controller: options.controller
                        kind: kindRow.modelData
                    }
                    RowLayout {
                        visible: !kindRow.sized
                        spacing: 8
                        RowLayout {
                            Layout.preferredWidth: 150
                            spacing: 6
                            SymbolImage { symbol: options.controller.kindSymbol(kindRow.modelData); size: 14; tint: Look.text }
                            Text {
                                text: options.controller.kindTitle(kindRow.modelData)
                                color: Look.text
                                font.pixelSize: Look.bodySize + 1
                            }
                        }
                        ComboBox {
                            objectName: "picker_" + kindRow.modelData
                            Layout.preferredWidth: 250
                            model: options.controller.targets(kindRow.modelData)
                            textRole: "title"
                            valueRole: "id"
                            currentIndex: options.controller.revision >= 0 && count > 0
                                          ? indexOfValue(options.controller.choice(kindRow.modelData)) : -1
                            onActivated: options.controller.setChoice(kindRow.modelData, currentValue)
                        }
                        Text {
                            Layout.fillWidth: true
                            text: options.controller.revision >= 0 ? options.controller.choiceDetail(kindRow.modelData) : ""
                            elide: Text.ElideRight
                            color: Look.secondaryText
                            font.pixelSize: Look.smallSize
                        }
                    }
                }
            }

            SlimSwitch {
                objectName: "combine"
                Layout.leftMargin: 150
                visible: options.controller.combineShown
                text: "Combine the pictures into one PDF"
                font.pixelSize: Look.bodySize
                checked: options.controller.combinePDF
                onToggled: options.controller.combinePDF = checked
            }
        }
    }

    RowLayout {
        spacing: 16
        RowLayout {
            spacing: 6
            Text { text: "Quality"; color: Look.text; font.pixelSize: Look.bodySize }
            ComboBox {
                objectName: "quality"
                Accessible.name: "Quality"
                Layout.preferredWidth: 160
                model: options.controller.qualityTitles()
                currentIndex: options.controller.quality
                onActivated: (index) => options.controller.setQuality(index)
            }
        }
        RowLayout {
            spacing: 6
            Text { text: "Size"; color: Look.text; font.pixelSize: Look.bodySize }
            ComboBox {
                id: sizePicker
                objectName: "size"
                Accessible.name: "Size"
                readonly property var entries: options.controller.sizeEntries()
                Layout.preferredWidth: 160
                model: entries
                textRole: "title"
                valueRole: "value"
                // Asked again once the entries are in.
                currentIndex: count > 0 ? indexOfValue(options.controller.maxSize) : -1
                onActivated: options.controller.setMaxSize(currentValue)
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Videos: the most lines tall. Pictures: the longest side. Never makes anything bigger."
            wrapMode: Text.WordWrap
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
        }
    }

    RowLayout {
        spacing: 8
        SymbolImage { symbol: "folder"; size: 14; tint: Look.text }
        Text {
            objectName: "folder"
            Layout.maximumWidth: 260
            text: options.controller.folderLabel
            elide: Text.ElideMiddle
            color: Look.text
            font.pixelSize: Look.bodySize
        }
        Button {
            text: "Change…"
            font.pixelSize: Look.smallSize
            onClicked: options.changeFolder()
        }
        Button {
            objectName: "nextToOriginals"
            visible: options.controller.hasFolder
            text: "Next to Originals"
            font.pixelSize: Look.smallSize
            onClicked: options.controller.clearFolder()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "stopAll"
            visible: options.controller.running > 0
            text: "Stop All"
            font.pixelSize: Look.bodySize
            onClicked: options.controller.stopAll()
        }
        ProminentButton {
            objectName: "convert"
            text: options.controller.convertTitle
            enabled: options.controller.waiting > 0
            onClicked: options.controller.convertAll()
        }
    }
}
