import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A push button in the window's dark look; `prominent` fills it with the accent.
Button {
    id: button
    property bool prominent: false

    implicitHeight: 26
    leftPadding: 12
    rightPadding: 12
    font.pixelSize: Look.bodySize
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? Look.text : Look.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 6
        color: button.prominent && button.enabled ? (button.down ? Qt.darker(Look.accent, 1.2) : Look.accent)
                                                  : (button.down ? Qt.lighter(Look.button, 1.4) : Look.button)
        border.color: Look.glassBorder
        FocusRing { control: button }
    }
}
