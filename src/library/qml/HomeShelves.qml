pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// Home: the banner (or a word on how to start), then the rows that have cards.
Flickable {
    id: home
    required property LibraryController controller
    required property CardMenu menu

    contentHeight: column.implicitHeight + 30
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    Column {
        id: column
        width: home.width
        spacing: 26

        Column {
            objectName: "emptyHome"
            visible: home.controller.banner.count === 0
            width: parent.width
            topPadding: 34
            leftPadding: 28
            rightPadding: 28
            spacing: 8
            Text {
                text: qsTr("Home")
                color: Look.text
                font.pixelSize: 28
                font.weight: Font.Bold
            }
            Text {
                objectName: "emptyHomeText"
                width: Math.min(560, parent.width - 56)
                wrapMode: Text.WordWrap
                text: qsTr("Pick a folder on the left or connect a network share. What you watch shows up here so you can continue where you left off.")
                color: Look.secondaryText
                font.pixelSize: 14
            }
        }
        Repeater {
            model: home.controller.banner
            delegate: HeroBanner {
                objectName: "heroBanner"
                width: column.width
                controller: home.controller
                list: home.controller.banner
                label: home.controller.bannerLabel
            }
        }
        Row {
            objectName: "homeError"
            visible: home.controller.model.error.length > 0
            x: 28
            spacing: 6
            SymbolImage {
                symbol: "exclamationmark.triangle.fill"
                tint: LibraryStyle.warning
            }
            Text {
                width: column.width - 80
                wrapMode: Text.WordWrap
                text: home.controller.model.error
                textFormat: Text.PlainText
                color: LibraryStyle.warning
                font.pixelSize: 13
            }
        }
        Repeater {
            model: home.controller.shelves
            delegate: CardRow {
                required property LibraryCardList modelData
                width: column.width
                controller: home.controller
                cards: modelData
                menu: home.menu
            }
        }
    }
}
