import QtQuick
import QtQuick.Templates as T
import ZentrovaMedia.Controls

// The ring around a control that has the keyboard focus: drawn only when the focus
// came from the keyboard, so a click leaves no ring behind.
Rectangle {
    property Item target: parent
    property real inset: -2

    anchors.fill: target
    anchors.margins: inset
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Look.focus
    visible: target && target.activeFocus && !byMouse()

    // Only controls know how their focus came; any other item shows its ring.
    function byMouse(): bool {
        const control = target as T.Control
        return control !== null && control.focusReason === Qt.MouseFocusReason
    }
}
