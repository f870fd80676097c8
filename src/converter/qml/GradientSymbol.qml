pragma ComponentBehavior: Bound
import QtQuick
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// A symbol filled with the converter's gradient: drawn in narrow upright slices,
// each in its own colour of the way from violet to pink.
Item {
    id: root
    property string symbol
    property real size: 50
    readonly property int slices: 16

    width: size
    height: size

    // The glow behind it.
    Rectangle {
        anchors.centerIn: parent
        width: root.size * 1.3
        height: width
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(ConverterStyle.violet.r, ConverterStyle.violet.g, ConverterStyle.violet.b, 0.0) }
            GradientStop { position: 0.5; color: Qt.rgba(ConverterStyle.violet.r, ConverterStyle.violet.g, ConverterStyle.violet.b, 0.25) }
            GradientStop { position: 1; color: Qt.rgba(ConverterStyle.violet.r, ConverterStyle.violet.g, ConverterStyle.violet.b, 0.0) }
        }
    }

    Repeater {
        model: root.slices
        delegate: Item {
            id: slice
            required property int index
            x: index * root.size / root.slices
            width: Math.ceil(root.size / root.slices)
            height: root.size
            clip: true
            SymbolImage {
                x: -slice.x
                symbol: root.symbol
                size: root.size
                tint: ConverterStyle.blend(slice.index / (root.slices - 1), 1)
            }
        }
    }
}
