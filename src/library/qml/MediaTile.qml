import QtQuick
import ZentrovaMedia.Controls

// A folder in a grid: its symbol on a card, its name and what it is under it.
Item {
    id: tile
    property string title
    property string subtitle
    property string symbol
    property string thumb
    property real progress: -1
    signal activated()
    signal menuRequested()

    implicitWidth: 250
    implicitHeight: picture.height + 42
    Accessible.role: Accessible.Button
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title
    Accessible.onPressAction: tile.activated()
    activeFocusOnTab: true
    Keys.onSpacePressed: tile.activated()
    Keys.onReturnPressed: tile.activated()
    Keys.onMenuPressed: tile.menuRequested()

    ThumbPicture {
        id: picture
        width: parent.width
        height: Math.round(width * 9 / 16)
        source: tile.thumb
        symbol: tile.symbol
        Rectangle {
            anchors.fill: parent
            color: "white"
            opacity: area.containsMouse ? 0.06 : 0
        }
        WatchProgressBar {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            visible: tile.progress >= 0
            progress: tile.progress
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        onClicked: (mouse) => mouse.button === Qt.RightButton ? tile.menuRequested() : tile.activated()
    }
    Column {
        anchors { left: parent.left; right: parent.right; top: picture.bottom; topMargin: 7 }
        spacing: 2
        Text {
            objectName: "title"
            width: parent.width
            text: tile.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Look.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "subtitle"
            width: parent.width
            text: tile.subtitle
            textFormat: Text.PlainText
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
        }
    }
}
