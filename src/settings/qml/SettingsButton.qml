import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A push button of the Settings window: grey on the dark window, dimmed when off.
Button {
    id: control
    property bool prominent: false
    implicitHeight: 26
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: Look.bodySize
    background: Rectangle {
        radius: 6
        color: control.prominent ? Look.accent : Look.button
        opacity: control.enabled ? (control.down ? 0.75 : 1) : 0.5
        border.width: 1
        border.color: Look.glassBorder
        FocusRing { control: parent.parent }
    }
    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? Look.text : Look.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
