import QtQuick
import ZentrovaMedia.Converter

// A rounded shape filled with the converter's gradient, leading edge to trailing.
Rectangle {
    id: fill
    property real strength: 1
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: ConverterStyle.blend(0, fill.strength) }
        GradientStop { position: 1; color: ConverterStyle.blend(1, fill.strength) }
    }
}
