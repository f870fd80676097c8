pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The format chooser for videos or audio: a cell per format, the chosen one with
// the size the files would have.
ColumnLayout {
    id: grid
    required property ConverterController controller
    required property int kind
    readonly property string chosen: controller.revision >= 0 ? controller.choice(kind) : ""
    // Asked again when an estimate comes in or the choice changes; nothing without a choice.
    readonly property formatSize sizeLine: controller.estimates >= 0 && chosen.length > 0
                                           ? controller.sizeLine(kind) : controller.sizeLine(-1)

    spacing: 5

    RowLayout {
        spacing: 6
        SymbolImage { symbol: grid.controller.kindSymbol(grid.kind); size: 14; tint: Look.text }
        Text {
            text: grid.controller.kindTitle(grid.kind)
            color: Look.text
            font.pixelSize: Look.bodySize + 1
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "original"
            text: grid.controller.estimates >= 0 ? grid.controller.originalCaption(grid.kind) : ""
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
        }
    }

    // Columns at least 136 wide, as many as the card takes (five at the default
    // size, so the thirteen video formats take three lines), 6 apart both ways; as
    // few as still take that many lines, so cells are as wide as they can be.
    Flow {
        id: cells
        readonly property int count: cellRepeater.count
        readonly property int most: Math.max(1, Math.floor((width + 6) / (136 + 6)))
        readonly property int columns: Math.max(1, Math.ceil(count / Math.ceil(count / most)))
        readonly property real cellWidth: (width - (columns - 1) * 6) / columns
        Layout.fillWidth: true
        Layout.preferredWidth: grid.width
        spacing: 6
        Repeater {
            id: cellRepeater
            objectName: "cells_" + grid.kind
            model: grid.controller.targets(grid.kind)
            delegate: AbstractButton {
                id: cell
                required property string targetID
                required property string title
                required property string detail
                readonly property bool selected: grid.chosen === targetID
                objectName: "cell_" + targetID
                width: cells.cellWidth
                implicitHeight: Math.max(28, implicitContentHeight + 8)
                hoverEnabled: true
                Accessible.name: cell.title
                Accessible.description: cell.detail
                ToolTip.visible: hovered && cell.detail.length > 0
                ToolTip.delay: 700
                ToolTip.text: cell.detail
                onClicked: grid.controller.setChoice(grid.kind, cell.targetID)

                background: Item {
                    // Selected: a gradient edge around a gradient tint.
                    GradientFill {
                        anchors.fill: parent
                        radius: 8
                        opacity: cell.selected ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: 1.5
                            radius: 6.5
                            color: Look.dark ? "#1d1a26" : "#f7f4ff"
                            GradientFill { anchors.fill: parent; radius: parent.radius; strength: 0.28 }
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        visible: !cell.selected
                        color: Look.wash(0.06)
                        border.width: 1
                        border.color: Look.wash(0.10)
                    }
                }
                contentItem: ColumnLayout {
                    spacing: 2
                    Text {
                        objectName: "cellTitle"
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        text: cell.title
                        color: Look.text
                        // A long title ("MP4 (rewrap, no re-encode)") takes a second
                        // line rather than lose its end.
                        Layout.rightMargin: 4
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: Look.bodySize
                        font.weight: cell.selected ? Font.DemiBold : Font.Normal
                    }
                    // The comparison goes under the size when both don't fit.
                    Flow {
                        visible: cell.selected
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        Layout.rightMargin: 4
                        spacing: 4
                        Row {
                            spacing: 4
                            MiniSpinner {
                                visible: grid.sizeLine.spinner
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                objectName: "sizeText"
                                text: grid.sizeLine.text
                                color: Look.secondaryText
                                font.pixelSize: Look.smallSize
                            }
                        }
                        Text {
                            objectName: "comparison"
                            visible: text.length > 0
                            text: grid.sizeLine.comparison.length > 0 ? "· " + grid.sizeLine.comparison : ""
                            color: grid.sizeLine.smaller ? ConverterStyle.green : Look.secondaryText
                            font.pixelSize: Look.smallSize
                        }
                    }
                }
            }
        }
    }
}
