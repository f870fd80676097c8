pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// What Home's search field found in the whole library: one row per kind, each card
// with its folder, played and opened like any other.
Item {
    id: results
    required property LibraryController controller
    required property CardMenu menu
    readonly property LibrarySearch search: controller.search

    UnavailableView {
        objectName: "noResults"
        anchors.fill: parent
        visible: results.search.count === 0 && !results.search.searching
        title: qsTr("No matches")
        symbol: "film.stack"
        description: results.search.indexing ? qsTr("Still looking through your folders. Try again in a moment.")
                                             : qsTr("Try another name.")
    }
    Flickable {
        id: flick
        anchors.fill: parent
        visible: results.search.count > 0
        contentHeight: column.implicitHeight + 30
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: flick.width
            spacing: 22
            topPadding: 18

            Text {
                objectName: "searchSummary"
                x: 28
                width: column.width - 56
                wrapMode: Text.WordWrap
                text: results.search.summary
                textFormat: Text.PlainText
                color: Look.secondaryText
                font.pixelSize: 13
            }
            Repeater {
                model: results.search.groups
                delegate: CardRow {
                    required property LibraryCardList modelData
                    objectName: "searchGroup"
                    visible: modelData.count > 0
                    width: column.width
                    controller: results.controller
                    cards: modelData
                    menu: results.menu
                }
            }
        }
    }
}
