import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// An empty state: a large symbol, a title, a description and an optional button.
Item {
    id: view
    property string title
    property string symbol
    property string description
    property string buttonText
    signal buttonClicked()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        spacing: 10
        SymbolImage {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: view.symbol
            size: 44
            tint: Look.secondaryText
        }
        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            color: Look.text
            font.pixelSize: 20
            font.weight: Font.Bold
        }
        Text {
            objectName: "description"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: view.description
            textFormat: Text.PlainText
            color: Look.secondaryText
            font.pixelSize: 13
        }
        Button {
            objectName: "button"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.buttonText.length > 0
            text: view.buttonText
            onClicked: view.buttonClicked()
        }
    }
}
