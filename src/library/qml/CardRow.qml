pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// One titled row of posters, scrolled sideways; posters are made as they come into view.
Column {
    id: row
    required property LibraryController controller
    required property LibraryCardList cards
    required property CardMenu menu
    spacing: 10

    Text {
        objectName: "rowTitle"
        leftPadding: 28
        text: row.cards ? row.cards.title : ""
        textFormat: Text.PlainText
        color: Look.text
        font.pixelSize: 19
        font.weight: Font.Bold
    }
    ListView {
        id: posters
        objectName: "posters"
        width: row.width
        // The posters, then a strip of their own for the scroll bar: over the
        // posters it would hide their "Added …" lines.
        readonly property int posterHeight: Math.round(250 * 9 / 16) + 42
        height: posterHeight + 12
        orientation: ListView.Horizontal
        spacing: 12
        leftMargin: 28
        rightMargin: 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: row.cards
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: PosterCard {
            objectName: "poster"
            width: 250
            height: posters.posterHeight
            controller: row.controller
            list: row.cards
            menu: row.menu
        }
    }
}
