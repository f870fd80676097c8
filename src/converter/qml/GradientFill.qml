import QtQuick
import ZentrovaMedia.Converter

// A rounded shape filled with the converter's gradient, leading edge to trailing.
Rectangle {
    property real strength: 1
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: ConverterStyle.blend(0, strength) }
        GradientStop { position: 1; color: ConverterStyle.blend(1, strength) }
    }
}
