import QtQuick
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// The picture near the pointed time above the seek bar, with that time under it.
// Without a picture yet (the strip is still being made) the time shows alone.
Item {
    id: popup
    required property SeekPreview preview
    readonly property bool hasPicture: preview.source !== ""
    readonly property real pictureWidth: 160

    width: hasPicture ? pictureWidth + 8 : timeLabel.implicitWidth + 16
    height: (hasPicture ? pictureWidth / preview.aspect + 8 : 0) + timeLabel.implicitHeight + 10
    Accessible.role: Accessible.Graphic
    Accessible.name: "Preview at " + PlayerViewText.clock(preview.time)

    HomeGlass {
        anchors.fill: parent
        radius: 10
    }
    Image {
        id: picture
        objectName: "seekPreviewPicture"
        visible: popup.hasPicture
        x: 4
        y: 4
        width: popup.pictureWidth
        height: popup.pictureWidth / popup.preview.aspect
        source: popup.preview.source
        cache: false
        asynchronous: false
        fillMode: Image.PreserveAspectCrop
        smooth: true
    }
    Text {
        id: timeLabel
        objectName: "seekPreviewTime"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        text: PlayerViewText.clock(popup.preview.time)
        color: Look.text
        font.pixelSize: Look.bodySize
        font.weight: Font.DemiBold
    }
}
