import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A small slider for glass: thin track, filled part and knob in the text colour.
// Tab reaches it; the arrow keys move it; a screen reader reads its name and value.
Slider {
    id: control
    implicitHeight: 20
    padding: 0
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Slider
    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: Look.well
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? Look.text : Look.disabledText
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: 12
        height: 12
        radius: 6
        color: control.pressed ? Look.pressedTint : Look.text
        FocusRing { target: parent; radius: 8; visible: control.activeFocus && control.focusReason !== Qt.MouseFocusReason }
    }
}
