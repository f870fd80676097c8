import QtQuick
import ZentrovaMedia.Controls

// A small turning symbol for work under way (Qt's own indicator draws nothing this small).
// It turns in steps from a timer, not by an animation: an animation redraws the whole
// window at the display's rate, which software OpenGL pays for in full.
Item {
    id: spinner
    property real size: 11
    readonly property int steps: 12
    implicitWidth: size
    implicitHeight: size
    SymbolImage {
        id: symbol
        anchors.centerIn: parent
        symbol: "arrow.triangle.2.circlepath"
        size: spinner.size
        tint: Look.secondaryText
    }
    Timer {
        // A turn in 1.2 s, as before.
        interval: 1200 / spinner.steps
        repeat: true
        running: spinner.visible
        onTriggered: symbol.rotation = (symbol.rotation + 360 / spinner.steps) % 360
    }
}
