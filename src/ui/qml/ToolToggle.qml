import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls

// A settings row for an on/off option: the symbol in the accent colour, the title
// with its detail below, the switch on the right. Flipping the switch only asks:
// `toggled` carries the wish, and `on` follows the store that took it.
RowLayout {
    id: row
    property string title
    property string detail
    property string symbol
    property bool on
    signal toggled(bool on)

    spacing: 8

    SymbolImage {
        symbol: row.symbol
        tint: Look.accent
        size: 15
        Layout.preferredWidth: 20
        Layout.alignment: Qt.AlignTop
    }
    ColumnLayout {
        spacing: 1
        Layout.fillWidth: true
        Text {
            objectName: "title"
            text: row.title
            color: Look.text
            font.pixelSize: Look.bodySize + 1
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "detail"
            text: row.detail
            visible: text.length > 0
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    SlimSwitch {
        objectName: "switch"
        Accessible.name: row.title
        Accessible.description: row.detail
        checked: row.on
        onToggled: {
            const wanted = checked
            checked = Qt.binding(() => row.on)
            row.toggled(wanted)
        }
    }
}
