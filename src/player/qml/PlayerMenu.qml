import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls

// The player's menus on the same dark glass as the application menu; its rows and
// those of its submenus are AppMenuItems.
Menu {
    padding: 6
    overlap: 4
    delegate: AppMenuItem {}
    background: Rectangle {
        implicitWidth: 240
        color: Look.menu
        radius: 8
        border.color: Look.glassBorder
    }
}
