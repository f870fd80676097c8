pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// Tiles and posters in adaptive columns of 200 to 272 points. Only the delegates in
// view (and a screen's worth around them) exist, so only their pictures are asked for.
GridView {
    id: grid
    required property LibraryController controller
    required property LibraryCardList list
    required property CardMenu menu
    // Folder tiles' and files' menus: grids of a folder show Convert… too.
    property bool inFolder: true

    readonly property int side: 28
    // The last column's spacing reaches into the right margin, so columns fill the width.
    readonly property real available: width - 2 * side + LibraryStyle.columnSpacing
    readonly property int columns: Math.max(1, Math.floor(available / (LibraryStyle.gridMin + LibraryStyle.columnSpacing)))
    readonly property real tileWidth: Math.min(LibraryStyle.gridMax,
                                               Math.floor(available / columns) - LibraryStyle.columnSpacing)

    leftMargin: side
    rightMargin: side - LibraryStyle.columnSpacing
    topMargin: 20
    bottomMargin: 24
    clip: true
    model: list
    cellWidth: tileWidth + LibraryStyle.columnSpacing
    cellHeight: Math.round(tileWidth * 9 / 16) + 42 + LibraryStyle.rowSpacing
    cacheBuffer: cellHeight * 2
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    delegate: Item {
        id: cell
        required property int index
        // Every tile (LibraryCardList's roles).
        required property string key
        required property string title
        required property string subtitle
        required property string symbol
        required property bool isFolder
        // File cards only.
        required property string thumb
        required property url file
        required property real progress
        required property int rating
        required property bool hidden
        // Folder tiles only.
        required property string folderPrefix
        width: grid.cellWidth
        height: grid.cellHeight

        // Both kinds are cheap to make; only the one that fits shows.
        MediaTile {
            objectName: cell.isFolder ? "folderTile" : ""
            width: grid.tileWidth
            visible: cell.isFolder
            title: cell.title
            subtitle: cell.subtitle
            symbol: cell.symbol
            onActivated: grid.controller.activate(grid.list, cell.key)
            onMenuRequested: {
                folderMenu.prefix = cell.folderPrefix
                folderMenu.popup()
            }
        }
        PosterCard {
            objectName: cell.isFolder ? "" : "poster"
            width: grid.tileWidth
            visible: !cell.isFolder
            controller: grid.controller
            list: grid.list
            menu: grid.menu
            inGrid: grid.inFolder
            index: cell.index
            key: cell.key
            title: cell.title
            subtitle: cell.subtitle
            symbol: cell.symbol
            thumb: cell.isFolder ? "" : cell.thumb
            file: cell.file
            progress: cell.progress
            rating: cell.rating
            hidden: cell.hidden
        }
    }

    Menu {
        id: folderMenu
        property string prefix
        objectName: "folderMenu"
        padding: 6
        background: Rectangle {
            implicitWidth: 200
            color: Look.menu
            radius: 8
            border.color: Look.glassBorder
        }
        PrivacyButton {
            controller: grid.controller
            prefix: folderMenu.prefix
        }
    }
}
