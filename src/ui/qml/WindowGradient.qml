pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes
import ZentrovaMedia.Controls

// A window's soft multi-colour background: a base, five radial blobs, and a scrim
// over them. The blobs keep their places as fractions of the window, their sizes as
// fractions of its longer side.
Item {
    id: root
    property bool dark: Look.dark

    component Blob: QtObject {
        required property color color
        required property real x  // fractions of the window
        required property real y
        required property real size  // a fraction of its longer side
    }

    readonly property list<Blob> blobs: [
        Blob { color: Qt.rgba(0.16, 0.62, 0.36, 1); x: 0.02; y: 0.05; size: 1.15 },
        Blob { color: Qt.rgba(0.10, 0.52, 0.58, 1); x: 0.10; y: 0.62; size: 0.95 },
        Blob { color: Qt.rgba(0.40, 0.28, 0.72, 1); x: 0.55; y: 0.42; size: 1.05 },
        Blob { color: Qt.rgba(0.34, 0.30, 0.82, 1); x: 0.98; y: 0.30; size: 0.85 },
        Blob { color: Qt.rgba(0.80, 0.20, 0.40, 1); x: 0.92; y: 0.98; size: 1.05 }
    ]

    clip: true

    Rectangle {
        objectName: "base"
        anchors.fill: parent
        color: root.dark ? Qt.rgba(0.08, 0.07, 0.12, 1) : Qt.rgba(0.95, 0.94, 0.97, 1)
    }

    Repeater {
        model: root.blobs
        delegate: Shape {
            id: blob
            required property Blob modelData
            readonly property real side: Math.max(root.width, root.height) * modelData.size
            function tint(opacity: real): color {
                return Qt.rgba(modelData.color.r, modelData.color.g, modelData.color.b, opacity)
            }
            width: side
            height: side
            x: modelData.x * root.width - side / 2
            y: modelData.y * root.height - side / 2
            ShapePath {
                strokeWidth: -1
                fillGradient: RadialGradient {
                    centerX: blob.side / 2
                    centerY: blob.side / 2
                    centerRadius: blob.side / 2
                    focalX: centerX
                    focalY: centerY
                    GradientStop { position: 0; color: blob.tint(0.95) }
                    GradientStop { position: 0.45; color: blob.tint(0.45) }
                    GradientStop { position: 1; color: blob.tint(0) }
                }
                startX: 0
                startY: 0
                PathLine { x: blob.side; y: 0 }
                PathLine { x: blob.side; y: blob.side }
                PathLine { x: 0; y: blob.side }
                PathLine { x: 0; y: 0 }
            }
        }
    }

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        color: root.dark ? Qt.rgba(0, 0, 0, 0.30) : Qt.rgba(1, 1, 1, 0.62)
    }
}
