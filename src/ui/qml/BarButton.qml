import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A control-bar button: the symbol in a frame (size + 13) wide and 32 tall that takes
// clicks throughout, with its tooltip; the stage gets the keys back afterwards.
// Tab reaches it and Space or Return presses it; a screen reader reads `name`.
AbstractButton {
    id: button
    property string symbol
    property real size: 13.5
    property string help
    // What a screen reader says; the tooltip without its keys unless set.
    property string name: help.replace(/\s*\(.*\)\s*$/, "")
    property bool enabledState: true
    // Off while what the button opened lies where its tooltip would show.
    property bool showsTip: true
    signal activated()

    implicitWidth: size + 13
    implicitHeight: 32
    opacity: enabled ? 1 : 0.4
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: true

    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: help
    Accessible.onPressAction: button.activated()

    contentItem: Item {
        SymbolImage {
            anchors.centerIn: parent
            symbol: button.symbol
            size: button.size
            tint: button.pressed ? Look.pressedTint : Look.text
        }
    }
    background: FocusRing { target: button }
    onClicked: activated()
    ToolTip.visible: help.length > 0 && hovered && enabled && showsTip
    ToolTip.delay: 700
    ToolTip.text: help
}
