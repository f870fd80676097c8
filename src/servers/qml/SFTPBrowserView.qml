pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Servers

// One folder of an SFTP server: back, the folder's name, refresh; the last failure;
// the items (double-click opens, a menu offers Download to Downloads); at the
// bottom the running transfer with its progress and Cancel, or the hint. Files
// dropped anywhere are uploaded into the folder shown.
Item {
    id: view
    required property SFTPBrowserModel browser

    Component.onCompleted: view.browser.refresh()

    DropArea {
        id: dropArea
        objectName: "drop"
        anchors.fill: parent
        enabled: !view.browser.removed
        onDropped: drop => {
            if (drop.hasUrls) {
                view.browser.upload(drop.urls)
                drop.acceptProposedAction()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            BarButton {
                objectName: "back"
                symbol: "chevron.left"
                help: qsTr("Back")
                enabled: view.browser.canGoUp && !view.browser.removed
                onActivated: view.browser.goUp()
            }
            Text {
                objectName: "folder"
                text: view.browser.folderTitle
                color: Look.text
                font.pixelSize: Look.titleSize
                font.weight: Font.DemiBold
                elide: Text.ElideLeft
                Layout.fillWidth: true
            }
            BusyIndicator {
                objectName: "loading"
                visible: view.browser.loading
                running: view.browser.loading
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
                palette.dark: Look.text  // the dots' colour, dark by default
            }
            BarButton {
                objectName: "refresh"
                symbol: "arrow.clockwise"
                help: qsTr("Refresh")
                enabled: !view.browser.removed
                onActivated: view.browser.refresh()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Look.glassBorder }
        RowLayout {
            objectName: "error"
            visible: view.browser.error.length > 0
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 6
            SymbolImage {
                symbol: "exclamationmark.triangle.fill"
                tint: Look.warning
                size: 14
            }
            Text {
                objectName: "errorText"
                text: view.browser.error
                color: Look.warning
                font.pixelSize: Look.bodySize
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        ListView {
            id: list
            objectName: "entries"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 8
            clip: true
            model: view.browser.entries
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: entry
                required property int index
                required property string name
                required property bool isFolder
                required property string size
                required property string symbol
                width: ListView.view.width
                height: 30
                radius: 5
                color: ListView.isCurrentItem ? Look.wash(0.08) : "transparent"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 8
                    SymbolImage {
                        symbol: entry.symbol
                        tint: entry.isFolder ? Look.accent : Look.secondaryText
                        size: 15
                    }
                    Text {
                        text: entry.name
                        color: Look.text
                        font.pixelSize: Look.bodySize
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                    Text {
                        text: entry.size
                        color: Look.secondaryText
                        font.pixelSize: Look.smallSize
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        list.currentIndex = entry.index
                        if (mouse.button === Qt.RightButton)
                            menu.popup()
                    }
                    onDoubleClicked: view.browser.activate(entry.index)
                }
                Menu {
                    id: menu
                    MenuItem {
                        text: qsTr("Open")
                        enabled: !view.browser.removed
                        onTriggered: view.browser.activate(entry.index)
                    }
                    MenuItem {
                        text: qsTr("Download to Downloads")
                        visible: !entry.isFolder
                        height: visible ? implicitHeight : 0
                        enabled: !view.browser.removed && !view.browser.transferring
                        onTriggered: view.browser.download(entry.index)
                    }
                }
            }
            Text {
                objectName: "emptyFolder"
                anchors.centerIn: parent
                visible: view.browser.loaded && view.browser.count === 0
                text: qsTr("This folder is empty.")
                color: Look.secondaryText
                font.pixelSize: Look.bodySize
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Look.glassBorder }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 8
            RowLayout {
                objectName: "transfer"
                visible: view.browser.transferring
                Layout.fillWidth: true
                ProgressBar {
                    objectName: "progress"
                    from: 0
                    to: 1
                    value: Math.max(0, view.browser.progress)
                    indeterminate: view.browser.progress < 0
                    Layout.preferredWidth: 120
                }
                Text {
                    objectName: "status"
                    text: view.browser.status
                    color: Look.text
                    font.pixelSize: Look.smallSize
                    elide: Text.ElideMiddle
                    Layout.fillWidth: true
                }
                ServerButton {
                    objectName: "cancelTransfer"
                    text: qsTr("Cancel")
                    onClicked: view.browser.cancelTransfer()
                }
            }
            Text {
                objectName: "hint"
                visible: !view.browser.transferring
                text: view.browser.hint
                color: Look.secondaryText
                font.pixelSize: Look.smallSize
                Layout.fillWidth: true
            }
        }
    }
}
