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

    spacing: 8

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
            spacing: 6
            Repeater {
                model: options.controller.kinds
                // Videos and audio get a grid with sizes.
                delegate: FormatSizeGrid {
                    required property int modelData
                    visible: options.controller.isSized(modelData)
                    // Widths from above, never from the cells: rows come and go with the kinds.
                    Layout.fillWidth: true
                    Layout.preferredWidth: formats.width
                    controller: options.controller
                    kind: modelData
                }
            }
            // The other kinds share a line of pickers, each choice's note in its tip.
            Flow {
                Layout.fillWidth: true
                Layout.preferredWidth: formats.width
                spacing: 14
                Repeater {
                    model: options.controller.kinds
                    // The kind's name over its picker: side by side, three pickers wide
                    // enough for their longest titles don't fit the default width.
                    delegate: ColumnLayout {
                        id: picker
                        required property int modelData
                        visible: !options.controller.isSized(modelData)
                        spacing: 1
                        RowLayout {
                            spacing: 6
                            SymbolImage {
                                Layout.preferredWidth: 14
                                symbol: options.controller.kindSymbol(picker.modelData)
                                size: 14
                                tint: Look.text
                            }
                            Text {
                                text: options.controller.kindTitle(picker.modelData)
                                color: Look.text
                                font.pixelSize: Look.smallSize
                                font.weight: Font.DemiBold
                            }
                        }
                        ComboBox {
                            id: pickerBox
                            objectName: "picker_" + picker.modelData
                            // As wide as its longest title ("PNG pictures (one per page)"), so
                            // no choice shows cut.
                            implicitContentWidthPolicy: ComboBox.WidestText
                            Layout.preferredHeight: 28
                            font.pixelSize: Look.bodySize
                            model: options.controller.targets(picker.modelData)
                            textRole: "title"
                            valueRole: "targetID"
                            currentIndex: options.controller.revision >= 0 && count > 0
                                          ? indexOfValue(options.controller.choice(picker.modelData)) : -1
                            onActivated: options.controller.setChoice(picker.modelData, currentValue)
                            readonly property string detail: options.controller.revision >= 0
                                                             ? options.controller.choiceDetail(picker.modelData) : ""
                            Accessible.description: detail
                            hoverEnabled: true
                            ToolTip.visible: hovered && detail.length > 0 && !popup.visible
                            ToolTip.delay: 700
                            ToolTip.text: detail
                        }
                    }
                }
            }

            SlimSwitch {
                objectName: "combine"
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
                Layout.preferredWidth: 150
                Layout.preferredHeight: 30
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
                Layout.preferredWidth: 150
                Layout.preferredHeight: 30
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
            Layout.preferredHeight: 30
            font.pixelSize: Look.smallSize
            onClicked: options.changeFolder()
        }
        Button {
            objectName: "nextToOriginals"
            visible: options.controller.hasFolder
            Layout.preferredHeight: 30
            text: "Next to Originals"
            font.pixelSize: Look.smallSize
            onClicked: options.controller.clearFolder()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "stopAll"
            visible: options.controller.running > 0
            Layout.preferredHeight: 30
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
