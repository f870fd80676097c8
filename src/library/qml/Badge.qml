import QtQuick
import ZentrovaMedia.Controls

// A small round symbol on a poster (its rating, hidden): white on a dark disc in
// either scheme, since it sits on the picture.
Rectangle {
    property string symbol
    width: 18
    height: 18
    radius: 9
    color: Qt.rgba(0, 0, 0, 0.75)
    SymbolImage {
        objectName: "badgeSymbol"
        anchors.centerIn: parent
        symbol: parent.symbol
        tint: "white"
        size: 10
    }
}
