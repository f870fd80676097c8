pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// The application's own file and folder chooser, where the desktop offers none: its
// places, the path to the folder shown, the folder's entries and the filter, in
// the shared look. Keys: arrows move (Shift extends, Ctrl moves alone), Space
// selects, Return opens a folder or takes a file, Backspace goes up, Ctrl+A selects
// all, Escape cancels.
Window {
    id: window
    required property FileChooser chooser

    title: chooser.title
    width: 820
    height: 560
    minimumWidth: 560
    minimumHeight: 400
    color: Look.window

    readonly property bool canAccept: window.listing.selectedCount > 0 || window.chooser.foldersOnly
    readonly property string acceptText: window.chooser.acceptLabel.length > 0 ? window.chooser.acceptLabel
                                         : window.chooser.foldersOnly ? "Choose" : "Open"

    function accept() { window.chooser.acceptChosen() }
    // A folder opens; a file is taken alone.
    function activate(row: int) {
        if (window.listing.isFolder(row)) {
            window.listing.folder = window.listing.urlAt(row)
        } else if (window.listing.selectable(row)) {
            window.listing.choose(row)
            accept()
        }
    }

    onClosing: chooser.reject()

    readonly property ChooserFolder listing: window.chooser.listing

    Shortcut { sequence: "Escape"; onActivated: window.chooser.reject() }
    Shortcut { sequences: ["Alt+Up", "Backspace"]; enabled: !window.listing.atTop
               onActivated: window.listing.folder = window.listing.parentFolder }
    Shortcut { sequence: "Ctrl+A"; enabled: window.chooser.multiple; onActivated: window.listing.selectAll() }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        Text {
            objectName: "message"
            Layout.fillWidth: true
            visible: text.length > 0
            text: window.chooser.message
            color: Look.secondaryText
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }

        // The way to the folder shown, from the top.
        RowLayout {
            Layout.fillWidth: true
            spacing: 2
            Button {
                objectName: "upButton"
                text: "Up"
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                enabled: !window.listing.atTop
                Accessible.name: "Up one folder"
                onClicked: window.listing.folder = window.listing.parentFolder
            }
            Flickable {
                id: pathBar
                Layout.fillWidth: true
                Layout.preferredHeight: crumbRow.height
                contentWidth: crumbRow.width
                clip: true
                interactive: contentWidth > width
                onContentWidthChanged: contentX = Math.max(0, contentWidth - width)
                Row {
                    id: crumbRow
                    spacing: 0
                    Repeater {
                        model: window.listing.crumbs
                        delegate: Row {
                            id: crumb
                            required property chooserPlace modelData
                            required property int index
                            Text {
                                visible: crumb.index > 1
                                text: "›"
                                color: Look.secondaryText
                                font.pixelSize: Look.titleSize
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Button {
                                objectName: "crumb"
                                flat: true
                                text: crumb.modelData.name
                                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                                font.bold: crumb.index === window.listing.crumbs.length - 1
                                Accessible.name: crumb.modelData.name
                                palette.buttonText: Look.text
                                onClicked: window.listing.folder = crumb.modelData.url
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 10

            ListView {
                id: placeList
                objectName: "places"
                Layout.preferredWidth: 170
                Layout.fillHeight: true
                clip: true
                model: window.chooser.places
                activeFocusOnTab: true
                keyNavigationEnabled: true
                Accessible.role: Accessible.List
                Accessible.name: "Places"
                Keys.onReturnPressed: window.listing.folder = window.chooser.places[placeList.currentIndex].url
                Keys.onSpacePressed: window.listing.folder = window.chooser.places[placeList.currentIndex].url
                delegate: Rectangle {
                    id: place
                    required property chooserPlace modelData
                    required property int index
                    readonly property bool here: String(place.modelData.url) === String(window.listing.folder)
                    width: ListView.view.width
                    height: 30
                    radius: 6
                    color: here ? Look.wash(0.12) : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: place.modelData.name
                    Accessible.onPressAction: window.listing.folder = place.modelData.url
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 8
                        SymbolImage { symbol: place.modelData.symbol; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: place.modelData.name; color: Look.text; font.pixelSize: Look.bodySize }
                    }
                    FocusRing { visible: placeList.activeFocus && placeList.currentIndex === place.index; inset: 1 }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { placeList.currentIndex = place.index; window.listing.folder = place.modelData.url }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Look.base
                radius: 6
                border.color: Look.wash(0.15)

                ListView {
                    id: files
                    objectName: "files"
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    focus: true
                    activeFocusOnTab: true
                    model: window.listing
                    // A new folder starts with nothing current.
                    readonly property url shown: window.listing.folder
                    onShownChanged: currentIndex = -1
                    currentIndex: -1
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Accessible.role: Accessible.List
                    Accessible.name: window.chooser.foldersOnly ? "Folders" : "Files"

                    function step(by: int, modifiers: int) {
                        if (count === 0)
                            return
                        const row = Math.max(0, Math.min(count - 1, currentIndex + by))
                        currentIndex = row
                        if (!(modifiers & Qt.ControlModifier))
                            window.listing.choose(row, false, modifiers & Qt.ShiftModifier)
                    }
                    Keys.onUpPressed: (event) => step(-1, event.modifiers)
                    Keys.onDownPressed: (event) => step(1, event.modifiers)
                    Keys.onSpacePressed: (event) => { if (currentIndex >= 0) window.listing.choose(currentIndex, true) }
                    Keys.onReturnPressed: (event) => {
                        if (event.modifiers & Qt.ControlModifier) window.accept()
                        else if (currentIndex >= 0) window.activate(currentIndex)
                        else window.accept()
                    }
                    Keys.onEnterPressed: (event) => Keys.returnPressed(event)

                    Text {
                        anchors.centerIn: parent
                        visible: files.count === 0 && !window.listing.loading
                        text: window.chooser.foldersOnly ? "No folders here" : "Nothing here to choose"
                        color: Look.secondaryText
                        font.pixelSize: Look.bodySize
                    }

                    delegate: Rectangle {
                        id: row
                        required property int index
                        required property string name
                        required property bool isFolder
                        required property string size
                        required property string modified
                        required property bool selected
                        readonly property color ink: row.selected ? Look.highlightedText : Look.text
                        objectName: "row"
                        width: ListView.view.width
                        height: 28
                        color: row.selected ? Look.highlight : row.index % 2 ? Look.wash(0.04) : "transparent"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: row.name
                        Accessible.selected: row.selected
                        Accessible.selectable: window.listing.selectable(row.index)
                        Accessible.onPressAction: window.listing.choose(row.index)

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 8
                            SymbolImage { symbol: row.isFolder ? "folder" : "doc"; tint: row.ink }
                            Text {
                                Layout.fillWidth: true
                                text: row.name
                                color: row.ink
                                elide: Text.ElideMiddle
                                font.pixelSize: Look.bodySize
                            }
                            Text {
                                Layout.preferredWidth: 80
                                horizontalAlignment: Text.AlignRight
                                text: row.size
                                color: row.selected ? Look.highlightedText : Look.secondaryText
                                font.pixelSize: Look.smallSize
                            }
                            Text {
                                Layout.preferredWidth: 130
                                horizontalAlignment: Text.AlignRight
                                text: row.modified
                                color: row.selected ? Look.highlightedText : Look.secondaryText
                                font.pixelSize: Look.smallSize
                            }
                        }
                        FocusRing { visible: files.activeFocus && files.currentIndex === row.index; inset: 1 }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: (mouse) => {
                                files.currentIndex = row.index
                                files.forceActiveFocus()
                                window.listing.choose(row.index, mouse.modifiers & Qt.ControlModifier,
                                              mouse.modifiers & Qt.ShiftModifier)
                            }
                            onDoubleClicked: window.activate(row.index)
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                visible: filter.visible
                text: "Show"
                color: Look.text
                font.pixelSize: Look.bodySize
            }
            ComboBox {
                id: filter
                objectName: "filter"
                visible: window.chooser.filterTitles.length > 0
                Layout.preferredWidth: 260
                model: window.chooser.filterTitles
                Accessible.name: "Show"
                onCurrentIndexChanged: window.listing.patterns = window.chooser.filterPatterns(currentIndex)
            }
            Text {
                objectName: "summary"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignRight
                text: window.listing.selectedCount > 1 ? window.listing.selectedCount + " selected" : ""
                color: Look.secondaryText
                font.pixelSize: Look.bodySize
            }
            Button {
                objectName: "cancel"
                text: "Cancel"
                onClicked: window.chooser.reject()
            }
            Button {
                objectName: "accept"
                text: window.acceptText
                enabled: window.canAccept
                onClicked: window.accept()
            }
        }
    }
}
