import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// The confirmation before all watch history goes.
Popup {
    id: dialog
    required property LibraryController controller

    objectName: "clearHistoryDialog"
    modal: true
    anchors.centerIn: parent
    width: 380
    padding: 20
    background: Rectangle {
        color: Look.menu
        radius: 12
        border.color: Look.glassBorder
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        Text {
            objectName: "message"
            Layout.fillWidth: true
            text: qsTr("Clear all watch history?")
            color: Look.text
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Continue Watching and Recently Played are emptied and videos forget where you left off. Ratings, hidden items and private folders stay.")
            color: Look.secondaryText
            font.pixelSize: 13
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            Button {
                objectName: "clear"
                text: qsTr("Clear History")
                highlighted: true
                onClicked: {
                    dialog.controller.clearHistory(2)
                    dialog.close()
                }
            }
        }
    }
}
