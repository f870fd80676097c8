pragma ComponentBehavior: Bound
import QtQuick
import ZentrovaMedia.Controls

// The privacy notice and the terms as a compact pair of links.
Row {
    id: links
    required property AppCommands commands
    property bool brief: false

    spacing: 6

    component LegalLink: Text {
        required property int page
        text: links.commands.legalTitle(page, links.brief)
        color: area.containsMouse ? (Look.dark ? Qt.lighter(Look.accent, 1.3) : Qt.darker(Look.accent, 1.3)) : Look.accent
        font.pixelSize: Look.smallSize
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: links.commands.openLegal(page)
        Keys.onSpacePressed: links.commands.openLegal(page)
        Keys.onReturnPressed: links.commands.openLegal(page)
        FocusRing { radius: 3 }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: links.commands.openLegal(parent.page)
        }
    }

    LegalLink { objectName: "privacy"; page: AppCommands.Privacy }
    Text { text: "·"; color: Look.secondaryText; font.pixelSize: Look.smallSize }
    LegalLink { objectName: "terms"; page: AppCommands.Terms }
}
