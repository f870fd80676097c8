import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// A popup menu in the shared look: the menu colour, a thin border, rounded; its
// rows are AppMenuItems.
Menu {
    padding: 6
    background: Rectangle {
        implicitWidth: 200
        color: Look.menu
        radius: 8
        border.color: Look.glassBorder
    }
}
