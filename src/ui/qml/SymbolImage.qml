import QtQuick
import ZentrovaMedia.Controls

// A bundled symbol drawn in one colour at a point size.
Image {
    property string symbol
    property color tint: Look.text
    property real size: 13.5
    width: size
    height: size
    sourceSize.width: Math.ceil(size * 2)
    sourceSize.height: Math.ceil(size * 2)
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: symbol.length > 0 ? SymbolIcons.source(symbol, tint) : ""
}
