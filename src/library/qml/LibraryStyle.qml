pragma Singleton
import QtQuick
import ZentrovaMedia.Controls

// The library's own colours, on top of the shared Look.
QtObject {
    readonly property color background: Look.dark ? "#141416" : "#f5f5f7"
    readonly property color sidebar: Look.dark ? "#1c1c1f" : "#e8e8ed"
    readonly property color selection: Look.wash(0.12)
    readonly property color card: Look.dark ? "#26262a" : "#ffffff"
    readonly property color divider: Look.wash(0.08)
    readonly property color progress: "#ff453a"
    readonly property color warning: Look.warning
    readonly property int gridMin: 200
    readonly property int gridMax: 272
    readonly property int columnSpacing: 18
    readonly property int rowSpacing: 22
}
