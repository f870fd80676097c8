pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The right-click menu of every card, one per window, opened for a card at a time.
Menu {
    id: root
    required property LibraryController controller
    property LibraryCardList list
    // The card's key, not its row: the list may be rebuilt while the menu is open.
    property string key
    // Convert… and Show in Files after a divider: cards of a folder's grid.
    property bool inGrid
    property int rating
    property bool hidden
    property int record
    property bool isLocal

    function openFor(list: LibraryCardList, index: int, inGrid: bool) {
        root.list = list
        root.key = list.value(index, "key")
        root.inGrid = inGrid
        root.rating = list.value(index, "rating")
        root.hidden = list.value(index, "hidden")
        root.record = list.value(index, "record")
        root.isLocal = list.value(index, "isLocal")
        root.popup()
    }

    objectName: "cardMenu"
    // The menu took the mouse: the card under it never heard it leave.
    onClosed: LibraryHover.key = ""
    padding: 6
    // The Rate row is made by the menu itself: drawn like the others, with its arrow.
    delegate: AppMenuItem {
        shortcutText: subMenu ? "›" : ""
    }
    background: Rectangle {
        implicitWidth: 240
        color: Look.menu
        radius: 8
        border.color: Look.glassBorder
    }

    AppMenuItem {
        objectName: "play"
        text: qsTr("Play")
        onTriggered: root.controller.play(root.list, root.key)
    }
    Menu {
        id: rateMenu
        title: qsTr("Rate")
        padding: 6
        background: Rectangle {
            implicitWidth: 200
            color: Look.menu
            radius: 8
            border.color: Look.glassBorder
        }
        // Each rating with its symbol, and a check on the current one.
        component RatingItem: AppMenuItem {
            id: ratingItem
            required property int rating
            objectName: "rate" + rating
            text: root.controller ? root.controller.ratingTitle(rating) : ""
            shortcutText: root.rating === rating ? "✓" : ""
            onTriggered: root.controller.rate(root.list, root.key, rating)
            contentItem: RowLayout {
                spacing: 8
                SymbolImage {
                    objectName: "ratingSymbol"
                    symbol: root.controller ? root.controller.ratingSymbol(ratingItem.rating, false) : ""
                    tint: Look.text
                    size: 14
                    // A layout sizes by the picture's own size unless told.
                    Layout.preferredWidth: size
                    Layout.preferredHeight: size
                }
                Text {
                    text: ratingItem.text
                    textFormat: Text.PlainText
                    color: Look.text
                    font.pixelSize: Look.bodySize
                    Layout.fillWidth: true
                }
                Text {
                    text: ratingItem.shortcutText
                    color: ratingItem.highlighted ? Look.text : Look.secondaryText
                    font.pixelSize: Look.bodySize
                }
            }
        }
        // Written out: items a Repeater makes in a submenu are not drawn.
        RatingItem { rating: -1 }
        RatingItem { rating: 1 }
        RatingItem { rating: 2 }
        MenuSeparator { visible: root.rating !== 0; height: visible ? implicitHeight : 0 }
        AppMenuItem {
            objectName: "clearRating"
            text: qsTr("Clear Rating")
            visible: root.rating !== 0
            height: visible ? implicitHeight : 0
            onTriggered: root.controller.rate(root.list, root.key, 0)
        }
    }
    AppMenuItem {
        objectName: "hide"
        text: root.hidden ? qsTr("Unhide") : qsTr("Hide from Home & Recents")
        onTriggered: root.controller.toggleHidden(root.list, root.key)
    }
    AppMenuItem {
        objectName: "removeRecord"
        visible: root.record !== 0
        height: visible ? implicitHeight : 0
        text: root.record === 1 ? qsTr("Remove from Continue Watching") : qsTr("Remove from Recently Played")
        onTriggered: root.controller.removeFromHistory(root.list, root.key)
    }
    MenuSeparator { visible: root.inGrid && root.isLocal; height: visible ? implicitHeight : 0 }
    AppMenuItem {
        objectName: "convert"
        visible: root.inGrid && root.isLocal && root.controller.canConvert
        height: visible ? implicitHeight : 0
        text: qsTr("Convert…")
        onTriggered: root.controller.convert(root.list, root.key)
    }
    AppMenuItem {
        objectName: "reveal"
        visible: root.isLocal
        height: visible ? implicitHeight : 0
        text: qsTr("Show in Files")
        onTriggered: root.controller.reveal(root.list, root.key)
    }
}
