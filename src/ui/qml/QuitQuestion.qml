import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import ZentrovaMedia.Controls

// Asked before quitting while conversions run or wait: the converter's question,
// what quitting does to them, Cancel and Quit. Return quits; Escape cancels.
Window {
    id: question
    required property string message
    required property string detail
    // Set when Quit was chosen, before the window closes.
    property bool quitChosen: false

    title: qsTr("Quit")
    width: 420
    height: column.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    color: Look.window

    function choose() {
        question.quitChosen = true
        question.close()
    }

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: question.close()
    }
    Shortcut {
        sequences: ["Return", "Enter", "Ctrl+Q"]
        onActivated: question.choose()
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 10
        Text {
            objectName: "message"
            text: question.message
            color: Look.text
            font.pixelSize: Look.titleSize - 1
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Text {
            objectName: "detail"
            text: question.detail
            color: Look.secondaryText
            font.pixelSize: Look.bodySize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.topMargin: 8
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                font.pixelSize: Look.bodySize
                onClicked: question.close()
            }
            Button {
                objectName: "quit"
                text: qsTr("Quit")
                font.pixelSize: Look.bodySize
                highlighted: true
                focus: true
                onClicked: question.choose()
            }
        }
    }
}
