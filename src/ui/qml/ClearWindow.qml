import QtQuick
import ZentrovaMedia.Controls

// Placed in a window: makes the window opaque in the solid colour, or clear so a
// background drawn by its content (WindowGradient) shows through.
Item {
    id: root
    property bool opaque: true
    property bool dark: Look.dark
    readonly property color solid: dark ? Qt.rgba(0.08, 0.07, 0.12, 1) : Qt.rgba(0.95, 0.94, 0.97, 1)

    function apply() {
        if (Window.window)
            Window.window.color = opaque ? solid : "transparent"
    }

    visible: false
    onOpaqueChanged: apply()
    onSolidChanged: apply()
    Window.onWindowChanged: apply()
    Component.onCompleted: apply()
}
