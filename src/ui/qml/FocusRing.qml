import QtQuick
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
    visible: target && target.activeFocus && target.focusReason !== Qt.MouseFocusReason
}
