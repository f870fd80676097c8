pragma Singleton
import QtQuick

// The colours and type sizes every window of the application shares.
QtObject {
    readonly property color accent: "#0a84ff"
    readonly property color star: "#ffd60a"
    readonly property color window: "#1e1e1e"
    readonly property color base: "#2a2a2a"
    readonly property color button: "#2f2f2f"
    readonly property color text: "white"
    readonly property color secondaryText: Qt.rgba(1, 1, 1, 0.6)
    readonly property color disabledText: Qt.rgba(1, 1, 1, 0.35)
    readonly property color menu: "#2b2b2e"
    readonly property color pressedTint: "#c8c8c8"
    readonly property color glass: Qt.rgba(0.11, 0.11, 0.12, 0.78)
    readonly property color glassBorder: Qt.rgba(1, 1, 1, 0.12)

    readonly property int smallSize: 11
    readonly property int bodySize: 12
    readonly property int titleSize: 15
}
