import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A switch for either scheme: accent track when on, white knob; a ring when the
// keyboard has it.
Switch {
    id: control
    spacing: 8
    Accessible.name: text
    indicator: Rectangle {
        x: control.leftPadding
        y: (control.height - height) / 2
        width: 30
        height: 18
        radius: 9
        color: control.checked ? Look.highlight : Look.well
        FocusRing { target: parent; radius: 11; visible: control.activeFocus && control.focusReason !== Qt.MouseFocusReason }
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 14
            height: 14
            radius: 7
            color: "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        color: control.enabled ? Look.text : Look.disabledText
        verticalAlignment: Text.AlignVCenter
    }
}
