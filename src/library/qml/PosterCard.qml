import QtQuick
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// One poster: its picture, rating and hidden badges, watch progress, and while the
// mouse is over it a play button, the ratings and hide. Right-click: the card menu.
Item {
    id: card
    required property LibraryController controller
    required property LibraryCardList list
    required property CardMenu menu
    required property int index
    required property string key
    required property string title
    required property string subtitle
    required property string symbol
    required property string thumb
    required property url file
    required property real progress
    required property int rating
    required property bool hidden
    property bool showsTitle: true
    property bool inGrid

    readonly property bool hovered: LibraryHover.key === key && key.length > 0

    Accessible.role: Accessible.Button
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title
    Accessible.onPressAction: card.controller.play(card.list, card.index)

    implicitWidth: 250
    // Only posters that exist ask for their pictures: those in view and a little around.
    Component.onCompleted: list.want(file, false)
    Component.onDestruction: if (list) list.leave(file)
    implicitHeight: picture.height + (showsTitle ? 42 : 0)

    ThumbPicture {
        id: picture
        width: parent.width
        height: Math.round(width * 9 / 16)
        source: card.thumb
        symbol: card.symbol
        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: card.hovered ? 0.55 : 0
            Behavior on opacity { NumberAnimation { duration: 120 } }
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: Look.wash(0.08)
        }
        Row {
            anchors { top: parent.top; right: parent.right; margins: 8 }
            spacing: 4
            Badge {
                objectName: "ratingBadge"
                visible: card.rating !== 0
                symbol: card.controller.ratingSymbol(card.rating, true)
            }
            Badge {
                objectName: "hiddenBadge"
                visible: card.hidden
                symbol: "eye.slash"
            }
        }
        WatchProgressBar {
            objectName: "progress"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 3
            radius: 0
            visible: card.progress >= 0
            progress: card.progress
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: Qt.PointingHandCursor
            onEntered: LibraryHover.key = card.key
            onExited: if (LibraryHover.key === card.key) LibraryHover.key = ""
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton)
                    card.menu.openFor(card.list, card.index, card.inGrid)
                else
                    card.controller.play(card.list, card.key)
            }
        }
        CircleIconButton {
            objectName: "playButton"
            anchors.centerIn: parent
            visible: card.hovered
            size: 40
            symbol: "play.fill"
            help: qsTr("Play")
            onActivated: card.controller.play(card.list, card.key)
        }
        Row {
            anchors { left: parent.left; bottom: parent.bottom; margins: 8; bottomMargin: 10 }
            spacing: 6
            visible: card.hovered
            RatingButtons {
                controller: card.controller
                list: card.list
                key: card.key
                rating: card.rating
                size: 24
            }
            CircleIconButton {
                objectName: "hideButton"
                size: 24
                symbol: card.hidden ? "eye" : "eye.slash"
                help: card.hidden ? qsTr("Unhide") : qsTr("Hide from Home & Recents")
                onActivated: card.controller.toggleHidden(card.list, card.key)
            }
        }
    }
    Column {
        visible: card.showsTitle
        anchors { left: parent.left; right: parent.right; top: picture.bottom; topMargin: 7 }
        spacing: 2
        Text {
            objectName: "title"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Look.text
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            width: parent.width
            text: card.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
        }
    }
}
