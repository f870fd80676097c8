import QtQuick
import ZentrovaMedia.Controls

// A card's picture, or its symbol while there is none (no file, not made yet).
Item {
    id: picture
    property string source
    property string symbol
    property bool large
    // Device pixels per point of the screen shown on: pictures are asked for in
    // device pixels, so they stay sharp at a scale of 2.
    property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property bool hasPicture: image.status === Image.Ready

    clip: true
    Rectangle {
        anchors.fill: parent
        color: LibraryStyle.card
    }
    SymbolImage {
        objectName: "placeholder"
        anchors.centerIn: parent
        visible: !picture.hasPicture
        symbol: picture.symbol
        size: picture.large ? 60 : 28
        tint: Look.wash(0.25)
    }
    Image {
        id: image
        objectName: "picture"
        anchors.fill: parent
        source: picture.source
        // Made already when named (the lists name a picture once it exists).
        asynchronous: false
        fillMode: Image.PreserveAspectCrop
        // Only about the pixels drawn: the decoded copy and its texture stay near the
        // card's size. In steps, so resizing the window reloads a picture rarely.
        sourceSize.width: picture.width > 0 ? Math.ceil(picture.width * picture.pixelRatio / 64) * 64 : -1
        sourceSize.height: picture.height > 0 ? Math.ceil(picture.height * picture.pixelRatio / 64) * 64 : -1
        visible: picture.hasPicture
    }
}
