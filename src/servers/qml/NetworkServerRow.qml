pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import ZentrovaMedia.Controls
import ZentrovaMedia.Servers

// One saved server: its kind, name and state, the buttons its state offers, and
// the menu of Edit…, the launch switch, Copy Address and Remove.
RowLayout {
    id: row
    required property ServerListModel servers
    required property int index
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

    spacing: 10

    SymbolImage {
        symbol: row.symbol
        tint: Look.accent
        size: 16
        Layout.preferredWidth: 20
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "name"
            text: row.name
            color: Look.text
            font.pixelSize: Look.bodySize
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            objectName: "caption"
            text: row.caption
            color: row.tone === ServerListModel.Connected ? Look.success
                 : row.tone === ServerListModel.Failed ? Look.warning : Look.secondaryText
            font.pixelSize: Look.smallSize
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    BusyIndicator {
        objectName: "progress"
        visible: row.busy
        running: row.busy
        implicitWidth: 20
        implicitHeight: 20
        padding: 0
        palette.dark: Look.text  // the dots' colour, dark by default
    }
    ServerButton {
        objectName: "connect"
        visible: row.canConnect
        text: qsTr("Connect")
        onClicked: row.servers.connectServer(row.index)
    }
    ServerButton {
        objectName: "browse"
        visible: row.canBrowse
        text: qsTr("Browse")
        onClicked: row.servers.browse(row.index)
    }
    ServerButton {
        objectName: "open"
        visible: row.canOpen
        text: qsTr("Open")
        onClicked: row.servers.openInFileManager(row.index)
    }
    ServerButton {
        objectName: "library"
        visible: row.canOpen
        text: qsTr("Library")
        onClicked: row.servers.openInLibrary(row.index)
    }
    ServerButton {
        objectName: "disconnect"
        visible: row.canDisconnect
        text: qsTr("Disconnect")
        onClicked: row.servers.disconnectServer(row.index)
    }
    BarButton {
        objectName: "more"
        symbol: "ellipsis.circle"
        size: 15
        help: qsTr("More")
        onActivated: menu.popup()
        Menu {
            id: menu
            objectName: "menu"
            // As wide as its widest item, so "Connect When … Starts" is never cut.
            width: {
                let widest = 0
                for (let i = 0; i < menu.count; ++i)
                    widest = Math.max(widest, menu.itemAt(i).implicitWidth)
                return widest + menu.leftPadding + menu.rightPadding
            }
            MenuItem {
                objectName: "edit"
                text: qsTr("Edit…")
                onTriggered: row.servers.edit(row.index)
            }
            MenuItem {
                objectName: "reconnect"
                text: row.servers.reconnectTitle
                checkable: true
                checked: row.reconnect
                onTriggered: row.servers.setReconnect(row.index, !row.reconnect)
            }
            MenuItem {
                objectName: "copyAddress"
                text: qsTr("Copy Address")
                visible: row.canCopy
                height: visible ? implicitHeight : 0
                onTriggered: row.servers.copyAddress(row.index)
            }
            MenuSeparator {}
            MenuItem {
                objectName: "remove"
                text: qsTr("Remove…")
                palette.windowText: Look.danger
                onTriggered: confirm.open()
            }
        }
    }
    // Removing forgets the password too, so it is asked once more.
    Dialog {
        id: confirm
        objectName: "confirmRemove"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 16
        background: Rectangle { color: Look.menu; radius: 10; border.color: Look.glassBorder }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                text: qsTr("Remove “%1”?").arg(row.name)
                color: Look.text
                font.pixelSize: Look.bodySize
                font.weight: Font.DemiBold
            }
            Text {
                text: qsTr("Its saved password is removed from the keyring as well.")
                color: Look.secondaryText
                font.pixelSize: Look.smallSize
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                ServerButton {
                    text: qsTr("Cancel")
                    onClicked: confirm.close()
                }
                ServerButton {
                    objectName: "confirm"
                    text: qsTr("Remove")
                    prominent: true
                    onClicked: {
                        confirm.close()
                        row.servers.remove(row.index)
                    }
                }
            }
        }
    }
}
