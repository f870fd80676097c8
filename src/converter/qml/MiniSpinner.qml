import QtQuick
import ZentrovaMedia.Controls

// A small turning symbol for work under way (Qt's own indicator draws nothing this small).
Item {
    id: spinner
    property real size: 11
    implicitWidth: size
    implicitHeight: size
    SymbolImage {
        anchors.centerIn: parent
        symbol: "arrow.triangle.2.circlepath"
        size: spinner.size
        tint: Look.secondaryText
        RotationAnimation on rotation {
            running: spinner.visible
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
        }
    }
}
