import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The converter's main button: white semibold text on a gradient capsule, grey
// when disabled.
Button {
    id: button
    property bool large: false

    font.pixelSize: large ? Look.titleSize - 1 : Look.bodySize
    font.weight: Font.DemiBold
    leftPadding: large ? 22 : 16
    rightPadding: leftPadding
    topPadding: large ? 10 : 6
    bottomPadding: topPadding
    opacity: down ? 0.8 : 1
    scale: down ? 0.98 : 1

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? "white" : Look.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {
        implicitHeight: button.large ? 40 : 28
        // The shadow: a violet haze two pixels below the capsule.
        Rectangle {
            visible: button.enabled
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -2
            radius: height / 2
            color: Qt.rgba(ConverterStyle.violet.r, ConverterStyle.violet.g, ConverterStyle.violet.b, 0.45)
            scale: 1.04
        }
        GradientFill {
            visible: button.enabled
            anchors.fill: parent
            radius: height / 2
        }
        Rectangle {
            visible: !button.enabled
            anchors.fill: parent
            radius: height / 2
            color: Look.wash(0.12)
        }
    }
}
