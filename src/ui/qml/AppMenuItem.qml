import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls

// A menu row: its title, its key on the right, the highlight behind it when
// highlighted; "&" is a plain character, never a mnemonic.
MenuItem {
    id: row
    property string shortcutText

    // A screen reader's "press" does what a click does, closing the menu.
    Accessible.onPressAction: {
        row.triggered()
        if (row.menu)
            row.menu.dismiss()
    }

    implicitWidth: Math.max(220, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: 28
    contentItem: RowLayout {
        spacing: 16
        // The current choice of a list of choices.
        Text {
            visible: row.checkable
            text: row.checked ? "✓" : ""
            color: !row.enabled ? Look.disabledText : row.highlighted ? Look.highlightedText : Look.text
            font.pixelSize: Look.bodySize
            Layout.preferredWidth: 10
            Layout.rightMargin: -8
        }
        Text {
            text: row.text
            textFormat: Text.PlainText
            color: !row.enabled ? Look.disabledText : row.highlighted ? Look.highlightedText : Look.text
            font.pixelSize: Look.bodySize
            Layout.fillWidth: true
        }
        Text {
            text: row.shortcutText
            visible: text.length > 0
            color: row.highlighted && row.enabled ? Look.highlightedText : Look.secondaryText
            font.pixelSize: Look.bodySize
        }
    }
    background: Rectangle {
        radius: 5
        color: row.highlighted && row.enabled ? Look.highlight : "transparent"
    }
}
