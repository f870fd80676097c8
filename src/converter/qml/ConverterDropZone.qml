import QtQuick
import QtQuick.Shapes
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// What an empty list shows: where to drop files, and buttons to choose them.
HomeGlass {
    id: zone
    required property ConverterController controller
    property bool highlighted: false
    signal chooseFiles()
    signal chooseFolder()

    radius: 14

    // The dashed edge: 1.5 wide, 7 on and 6 off.
    Shape {
        anchors.fill: parent
        anchors.margins: 6
        ShapePath {
            strokeWidth: 1.5
            strokeColor: zone.highlighted ? ConverterStyle.violet : Look.wash(0.22)
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [7 / 1.5, 6 / 1.5]
            readonly property real w: zone.width - 12
            readonly property real h: zone.height - 12
            readonly property real r: 14
            startX: r; startY: 0
            PathLine { x: zone.width - 12 - 14; y: 0 }
            PathArc { x: zone.width - 12; y: 14; radiusX: 14; radiusY: 14 }
            PathLine { x: zone.width - 12; y: zone.height - 12 - 14 }
            PathArc { x: zone.width - 12 - 14; y: zone.height - 12; radiusX: 14; radiusY: 14 }
            PathLine { x: 14; y: zone.height - 12 }
            PathArc { x: 0; y: zone.height - 12 - 14; radiusX: 14; radiusY: 14 }
            PathLine { x: 0; y: 14 }
            PathArc { x: 14; y: 0; radiusX: 14; radiusY: 14 }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 520)
        spacing: 14
        GradientSymbol {
            Layout.alignment: Qt.AlignHCenter
            symbol: "arrow.triangle.2.circlepath"
            size: 50
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Drop files here to convert them"
            color: Look.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Videos, music, pictures, PDFs and documents. Your originals are never changed."
            color: Look.secondaryText
            font.pixelSize: Look.bodySize + 1
        }
        ProminentButton {
            objectName: "chooseFiles"
            Layout.alignment: Qt.AlignHCenter
            large: true
            text: "Choose Files…"
            onClicked: zone.chooseFiles()
        }
        Button {
            objectName: "chooseFolder"
            Layout.alignment: Qt.AlignHCenter
            text: "Choose a Folder…"
            flat: true
            font.pixelSize: Look.bodySize
            onClicked: zone.chooseFolder()
        }
        RowLayout {
            objectName: "missingTools"
            Layout.alignment: Qt.AlignHCenter
            visible: zone.controller.missingTools.length > 0
            spacing: 6
            SymbolImage { symbol: "exclamationmark.triangle.fill"; size: 12; tint: ConverterStyle.orange }
            Text {
                text: zone.controller.missingTools
                color: ConverterStyle.orange
                font.pixelSize: Look.smallSize
            }
        }
    }
}
