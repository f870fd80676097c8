import QtQuick
import ZentrovaMedia.Controls

// The glassy rounded card behind the player's bar, arrows, toast and cards (and
// later the library's panels and the converter's cards): translucent, in the
// scheme's glass colour, with a one-pixel inner border.
Rectangle {
    id: glass
    radius: 18
    color: Look.glass
    antialiasing: true

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.width: 1
        border.color: Look.glassBorder
        antialiasing: true
    }
}
