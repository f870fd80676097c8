import QtQuick
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// One equalizer band: drag up or down (±12 dB), double-click for 0.
Item {
    id: band
    property real value: 0        // dB
    property bool dimmed: false
    property real bandHeight: 96
    signal valueSet(real value)
    // The drag (or double-click) that set the value is over.
    signal valueCommitted()

    width: 20
    height: bandHeight

    readonly property real fraction: Math.max(-1, Math.min(1, value / 12))
    readonly property real travel: height / 2 - 6
    readonly property real knobY: height / 2 - fraction * travel

    Rectangle {  // track
        anchors.horizontalCenter: parent.horizontalCenter
        width: 4; height: parent.height; radius: 2
        color: Look.wash(0.12)
    }
    Rectangle {  // centre line
        anchors.centerIn: parent
        width: 10; height: 1
        color: Look.wash(0.25)
    }
    Rectangle {  // fill from the centre to the value
        anchors.horizontalCenter: parent.horizontalCenter
        width: 4; radius: 2
        y: Math.min(band.knobY, band.height / 2)
        height: Math.abs(band.knobY - band.height / 2)
        color: Look.accent
        opacity: band.dimmed ? 0.35 : 1
    }
    Rectangle {  // knob
        width: 11; height: 11; radius: 5.5
        x: (band.width - width) / 2
        y: band.knobY - height / 2
        color: Look.text
        opacity: band.dimmed ? 0.5 : 1
    }
    MouseArea {
        anchors.fill: parent
        preventStealing: true
        onPressed: (mouse) => band.valueSet(PlayerViewText.bandValue(mouse.y, band.height))
        onPositionChanged: (mouse) => { if (pressed) band.valueSet(PlayerViewText.bandValue(mouse.y, band.height)) }
        onReleased: band.valueCommitted()
        onCanceled: band.valueCommitted()
        onDoubleClicked: {
            band.valueSet(0);
            band.valueCommitted();
        }
    }
}
