import QtQuick

// A thin bar of how far a video was watched.
Rectangle {
    id: bar
    property real progress
    implicitHeight: 3
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.25)
    Rectangle {
        width: parent.width * Math.max(0, Math.min(1, bar.progress))
        height: parent.height
        radius: parent.radius
        color: LibraryStyle.progress
    }
}
