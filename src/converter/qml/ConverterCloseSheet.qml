import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// Asked when the window closes with files waiting and nothing converting: without
// an answer they would be gone with the window.
Popup {
    id: sheet
    required property ConverterController controller
    // Convert or Close Anyway: the window may close now.
    signal answered()

    function convert() {
        sheet.controller.convertAll()
        sheet.close()
        sheet.answered()
    }

    anchors.centerIn: parent
    width: Math.min(parent.width - 80, 440)
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // Opaque: the format grid must not show through the question.
    background: Rectangle {
        radius: 14
        color: Look.menu
        border.color: Look.glassBorder
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.visible
        onActivated: sheet.convert()
    }

    contentItem: ColumnLayout {
        spacing: 10
        Text {
            objectName: "closeQuestion"
            Layout.fillWidth: true
            text: sheet.controller.closeQuestion
            wrapMode: Text.WordWrap
            color: Look.text
            font.pixelSize: Look.titleSize - 1
            font.weight: Font.DemiBold
        }
        Text {
            Layout.fillWidth: true
            text: "If you close the window now, they are taken off the list."
            wrapMode: Text.WordWrap
            color: Look.secondaryText
            font.pixelSize: Look.bodySize
        }
        RowLayout {
            Layout.topMargin: 8
            spacing: 8
            Button {
                objectName: "closeCancel"
                text: "Cancel"
                font.pixelSize: Look.bodySize
                onClicked: sheet.close()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "closeAnyway"
                text: "Close Anyway"
                font.pixelSize: Look.bodySize
                onClicked: {
                    sheet.controller.discardWaiting()
                    sheet.close()
                    sheet.answered()
                }
            }
            ProminentButton {
                objectName: "closeConvert"
                text: "Convert"
                onClicked: sheet.convert()
            }
        }
    }
}
