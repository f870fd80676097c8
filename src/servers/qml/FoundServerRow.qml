import QtQuick
import QtQuick.Layouts
import ZentrovaMedia.Controls

// A server announced on the network and not saved yet, offered with "Add…".
RowLayout {
    id: row
    required property string name
    required property string symbol
    required property string caption
    signal add()

    spacing: 10

    SymbolImage {
        symbol: row.symbol
        tint: Look.secondaryText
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
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
    ServerButton {
        objectName: "add"
        text: qsTr("Add…")
        onClicked: row.add()
    }
}
