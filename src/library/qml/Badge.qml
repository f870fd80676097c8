import QtQuick
import ZentrovaMedia.Controls

// A small round symbol on a poster (its rating, hidden).
Rectangle {
    property string symbol
    width: 18
    height: 18
    radius: 9
    color: Qt.rgba(0, 0, 0, 0.75)
    SymbolImage {
        anchors.centerIn: parent
        symbol: parent.symbol
        size: 10
    }
}
