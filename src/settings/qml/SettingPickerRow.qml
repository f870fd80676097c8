pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Settings

// A picker row bound to one window setting: symbol, title, and its choices.
RowLayout {
    id: row
    required property SettingPicker picker
    spacing: 8
    Layout.fillWidth: true

    SymbolImage {
        symbol: row.picker.symbol
        tint: Look.accent
        size: 15
        Layout.preferredWidth: 20
    }
    Text {
        objectName: "title"
        text: row.picker.title
        color: Look.text
        font.pixelSize: Look.bodySize + 1
        Layout.fillWidth: true
        elide: Text.ElideRight
    }
    ComboBox {
        id: box
        objectName: "choices"
        model: row.picker.labels
        currentIndex: row.picker.index
        onActivated: index => row.picker.choose(index)
        implicitWidth: 230
        implicitHeight: 26
        font.pixelSize: Look.bodySize
        delegate: ItemDelegate {
            id: choice
            required property int index
            required property string modelData
            width: box.width
            highlighted: box.highlightedIndex === choice.index
            contentItem: Text {
                text: choice.modelData
                font: box.font
                color: choice.highlighted ? Look.highlightedText : Look.text
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: choice.highlighted ? Look.highlight : (box.currentIndex === choice.index ? Look.button : Look.menu)
            }
        }
        background: Rectangle {
            radius: 6
            color: Look.button
            border.width: 1
            border.color: Look.glassBorder
        }
        contentItem: Text {
            leftPadding: 10
            text: box.displayText
            font: box.font
            color: Look.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
