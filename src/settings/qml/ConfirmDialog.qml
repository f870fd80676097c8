import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import ZentrovaMedia.Controls

// A modal question over the window: the message, its explanation, the action
// button (first, and the default) and Cancel.
Popup {
    id: dialog
    property string title
    property string message
    property string acceptText
    signal accepted

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    background: Rectangle {
        radius: 12
        color: Look.menu
        border.width: 1
        border.color: Look.glassBorder
    }

    contentItem: ColumnLayout {
        spacing: 10
        Text {
            objectName: "title"
            text: dialog.title
            color: Look.text
            font.pixelSize: Look.bodySize + 1
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "message"
            text: dialog.message
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 8
            SettingsButton {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            SettingsButton {
                objectName: "accept"
                text: dialog.acceptText
                prominent: true
                focus: true
                onClicked: {
                    dialog.close()
                    dialog.accepted()
                }
            }
        }
    }
}
