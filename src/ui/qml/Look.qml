pragma Singleton
import QtQuick
import ZentrovaMedia.Controls

// The colours and type sizes every window of the application shares, in the
// scheme the desktop asks for. Text colours read at 4.5:1 or better on window,
// base, menu and glass; white reads on the highlight.
QtObject {
    readonly property bool dark: Appearance.dark

    // The light accent is the palette's link colour: it reads at 5:1 even over the pink of the window's wash.
    readonly property color accent: dark ? "#4aa3ff" : "#0058bd"
    readonly property color highlight: "#0064d2"
    readonly property color highlightedText: "white"
    readonly property color star: dark ? "#ffd60a" : "#b07d00"
    readonly property color window: dark ? "#1e1e1e" : "#f2f2f5"
    readonly property color base: dark ? "#2a2a2a" : "#ffffff"
    readonly property color button: dark ? "#3a3a3c" : "#e4e4e8"
    readonly property color text: dark ? "white" : "#1d1d1f"
    readonly property color secondaryText: dark ? "#a5a5a5" : "#5f5f64"
    readonly property color disabledText: dark ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(0, 0, 0, 0.35)
    readonly property color menu: dark ? "#2b2b2e" : "#fbfbfd"
    readonly property color pressedTint: dark ? "#c8c8c8" : "#5f5f64"
    readonly property color glass: dark ? Qt.rgba(0.11, 0.11, 0.12, 0.88) : Qt.rgba(0.97, 0.97, 0.98, 0.92)
    readonly property color glassBorder: dark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.12)
    // A fill for tracks and wells that shows on either scheme's background.
    readonly property color well: dark ? Qt.rgba(1, 1, 1, 0.2) : Qt.rgba(0, 0, 0, 0.15)
    // Words that warn, and states that went well or wrong, readable on window and base.
    readonly property color warning: dark ? "#ff9f0a" : "#a34700"
    readonly property color success: dark ? "#32d74b" : "#1a7f37"
    readonly property color danger: dark ? "#ff6961" : "#c21d12"
    // The keyboard focus ring.
    readonly property color focus: dark ? "#4aa3ff" : "#0064d2"

    // A wash of the text colour over the window: hover, selection, dividers, wells.
    function wash(alpha: real): color {
        return dark ? Qt.rgba(1, 1, 1, alpha) : Qt.rgba(0, 0, 0, alpha)
    }

    readonly property int smallSize: 11
    readonly property int bodySize: 12
    readonly property int titleSize: 15
}
