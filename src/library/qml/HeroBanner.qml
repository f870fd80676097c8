import QtQuick
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The banner at the top of home: the card's large picture under dark gradients, its
// title, progress, and Resume or Play, the ratings and hide.
Item {
    id: banner
    required property LibraryController controller
    required property LibraryCardList list
    required property string key
    required property string label
    required property string title
    required property string subtitle
    required property string symbol
    required property string largeThumb
    required property url file
    required property real progress
    required property int rating

    implicitHeight: 420
    Component.onCompleted: list.want(file, true)
    Component.onDestruction: if (list) list.leave(file)

    ThumbPicture {
        anchors.fill: parent
        source: banner.largeThumb
        symbol: banner.symbol
        large: true
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.85) }
            GradientStop { position: 0.6; color: Qt.rgba(0, 0, 0, 0.25) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.45; color: "transparent" }
            GradientStop { position: 1; color: LibraryStyle.background }
        }
    }
    Column {
        anchors { left: parent.left; bottom: parent.bottom; leftMargin: 28; bottomMargin: 34 }
        width: Math.min(560, parent.width - 56)
        spacing: 10
        Text {
            objectName: "bannerLabel"
            text: banner.label
            textFormat: Text.PlainText
            // As the title: in light the fade below makes this part of the banner pale.
            color: Look.text
            font.pixelSize: Look.smallSize
            font.weight: Font.Bold
            font.capitalization: Font.AllUppercase
        }
        Text {
            objectName: "bannerTitle"
            width: parent.width
            text: banner.title
            textFormat: Text.PlainText
            color: Look.text
            font.pixelSize: 38
            font.weight: Font.Black
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Row {
            visible: banner.progress >= 0
            spacing: 10
            WatchProgressBar {
                anchors.verticalCenter: parent.verticalCenter
                width: 220
                height: 4
                progress: banner.progress
            }
            Text {
                text: banner.subtitle
                textFormat: Text.PlainText
                color: Look.text
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
        Row {
            spacing: 10
            Rectangle {
                objectName: "bannerPlay"
                Accessible.role: Accessible.Button
                Accessible.name: playText.text
                Accessible.onPressAction: banner.controller.play(banner.list, 0)
                width: playRow.implicitWidth + 36
                height: 34
                radius: 8
                color: playArea.pressed ? Look.pressedTint : "white"
                Row {
                    id: playRow
                    anchors.centerIn: parent
                    spacing: 7
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "play.fill"
                        tint: "black"
                        size: 13
                    }
                    Text {
                        id: playText
                        objectName: "bannerPlayText"
                        text: banner.progress >= 0 ? qsTr("Resume") : qsTr("Play")
                        color: "black"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    id: playArea
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: banner.controller.play(banner.list, banner.key)
                }
            }
            RatingButtons {
                controller: banner.controller
                list: banner.list
                key: banner.key
                rating: banner.rating
                size: 34
            }
            CircleIconButton {
                objectName: "bannerHide"
                size: 34
                symbol: "eye.slash"
                help: qsTr("Hide from Home & Recents")
                onActivated: banner.controller.toggleHidden(banner.list, banner.key)
            }
        }
    }
}
