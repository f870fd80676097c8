pragma Singleton
import QtQuick

// The library's own colours, on top of the shared Look.
QtObject {
    readonly property color background: "#141416"
    readonly property color sidebar: "#1c1c1f"
    readonly property color selection: Qt.rgba(1, 1, 1, 0.12)
    readonly property color card: "#26262a"
    readonly property color divider: Qt.rgba(1, 1, 1, 0.08)
    readonly property color progress: "#ff453a"
    readonly property color warning: "#ff9f0a"
    readonly property int gridMin: 200
    readonly property int gridMax: 272
    readonly property int columnSpacing: 18
    readonly property int rowSpacing: 22
}
