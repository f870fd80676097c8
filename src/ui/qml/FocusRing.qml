import QtQuick
import QtQuick.Templates as T
import ZentrovaMedia.Controls

// The ring around a control that has the keyboard focus: drawn only when the focus
// came from the keyboard, so a click leaves no ring behind.
Rectangle {
    property Item target: parent
    // Whose focus it shows: the target, or the control a background ring belongs to
    // (a ring can only be laid around its parent or a sibling).
    property Item control: target
    property real inset: -2

    anchors.fill: target
    anchors.margins: inset
    radius: 6
    color: "transparent"
    border.width: 2
    border.color: Look.focus
    visible: control && control.activeFocus && !byMouse()

    // Only controls know how their focus came; any other item shows its ring.
    function byMouse(): bool {
        const asControl = control as T.Control
        return asControl !== null && asControl.focusReason === Qt.MouseFocusReason
    }
}
