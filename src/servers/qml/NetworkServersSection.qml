pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Servers

// The Servers tab: the saved servers with their state and actions, the servers
// found on the network, then the Media Library and Add Server buttons. Looking for
// servers starts when the tab is first shown.
ColumnLayout {
    id: section
    required property ServerListModel servers

    spacing: 10
    onVisibleChanged: if (visible) section.servers.startBrowsing()
    Component.onCompleted: if (visible) section.servers.startBrowsing()

    Text {
        objectName: "header"
        text: qsTr("Network Servers")
        color: Look.text
        font.pixelSize: Look.titleSize
        font.weight: Font.DemiBold
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        radius: 10
        color: Look.base
        border.color: Look.glassBorder

        ListView {
            id: list
            objectName: "rows"
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            spacing: 12
            model: section.servers
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Loader {
                id: rowLoader
                required property int index
                required property bool found
                required property string name
                required property string symbol
                required property string caption
                required property int tone
                required property bool busy
                required property bool canConnect
                required property bool canBrowse
                required property bool canOpen
                required property bool canDisconnect
                required property bool reconnect
                required property bool canCopy
                width: ListView.view.width
                sourceComponent: found ? foundRow : savedRow

                Component {
                    id: savedRow
                    NetworkServerRow {
                        servers: section.servers
                        index: rowLoader.index
                        name: rowLoader.name
                        symbol: rowLoader.symbol
                        caption: rowLoader.caption
                        tone: rowLoader.tone
                        busy: rowLoader.busy
                        canConnect: rowLoader.canConnect
                        canBrowse: rowLoader.canBrowse
                        canOpen: rowLoader.canOpen
                        canDisconnect: rowLoader.canDisconnect
                        reconnect: rowLoader.reconnect
                        canCopy: rowLoader.canCopy
                    }
                }
                Component {
                    id: foundRow
                    FoundServerRow {
                        name: rowLoader.name
                        symbol: rowLoader.symbol
                        caption: rowLoader.caption
                        onAdd: section.servers.addFound(rowLoader.index)
                    }
                }
            }
            footer: Item {
                width: ListView.view.width
                height: footerRow.implicitHeight + 12
                RowLayout {
                    id: footerRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    Text {
                        objectName: "noServers"
                        visible: section.servers.empty
                        text: qsTr("No servers yet.")
                        color: Look.secondaryText
                        font.pixelSize: Look.bodySize
                    }
                    Item { Layout.fillWidth: true }
                    ServerButton {
                        objectName: "mediaLibrary"
                        text: qsTr("Media Library")
                        onClicked: section.servers.showLibrary()
                    }
                    ServerButton {
                        objectName: "addServer"
                        text: qsTr("Add Server…")
                        onClicked: section.servers.addServer()
                    }
                }
            }
        }
    }
    Text {
        objectName: "footer"
        text: section.servers.footer
        color: Look.secondaryText
        font.pixelSize: Look.smallSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
