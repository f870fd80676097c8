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
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: footerRow.top
            anchors.margins: 12
            clip: true
            spacing: 12
            model: section.servers
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: delegate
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
                implicitHeight: found ? foundRow.implicitHeight : savedRow.implicitHeight

                NetworkServerRow {
                    id: savedRow
                    objectName: "savedRow"
                    visible: !delegate.found
                    width: parent.width
                    servers: section.servers
                    index: delegate.index
                    name: delegate.name
                    symbol: delegate.symbol
                    caption: delegate.caption
                    tone: delegate.tone
                    busy: delegate.busy
                    canConnect: delegate.canConnect
                    canBrowse: delegate.canBrowse
                    canOpen: delegate.canOpen
                    canDisconnect: delegate.canDisconnect
                    reconnect: delegate.reconnect
                    canCopy: delegate.canCopy
                }
                FoundServerRow {
                    id: foundRow
                    objectName: "foundRow"
                    visible: delegate.found
                    width: parent.width
                    name: delegate.name
                    symbol: delegate.symbol
                    caption: delegate.caption
                    onAdd: section.servers.addFound(delegate.index)
                }
            }
        }
        RowLayout {
            id: footerRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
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
    Text {
        objectName: "footer"
        text: section.servers.footer
        color: Look.secondaryText
        font.pixelSize: Look.smallSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
