pragma Singleton
import QtQuick
import ZentrovaMedia.Controls

// The converter's own looks: its two colours and the gradient between them.
QtObject {
    readonly property color violet: Qt.rgba(0.59, 0.43, 1.0, 1)
    readonly property color pink: Qt.rgba(1.0, 0.35, 0.63, 1)
    readonly property color green: Look.success
    readonly property color orange: Look.warning

    // The colour `f` of the way from violet (0) to pink (1), at `alpha`.
    function blend(f: real, alpha: real): color {
        return Qt.rgba(violet.r + (pink.r - violet.r) * f, violet.g + (pink.g - violet.g) * f,
                       violet.b + (pink.b - violet.b) * f, alpha)
    }
}
