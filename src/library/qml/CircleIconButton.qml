import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A round button with a symbol of 0.42 times its size, and its help as a tooltip.
Rectangle {
    id: button
    property string symbol
    property real size: 34
    property string help
    property bool active
    signal activated()

    width: size
    height: size
    radius: size / 2
    color: area.pressed ? Qt.rgba(1, 1, 1, 0.35) : button.active ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(0.15, 0.15, 0.17, 0.8)
    border.color: Qt.rgba(1, 1, 1, 0.18)
    border.width: 1
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: button.activated()

    SymbolImage {
        anchors.centerIn: parent
        symbol: button.symbol
        size: button.size * 0.42
        tint: button.active ? Look.star : "white"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.activated()
    }
    ToolTip.visible: help.length > 0 && area.containsMouse && area.enabled
    ToolTip.delay: 700
    ToolTip.text: help
}
