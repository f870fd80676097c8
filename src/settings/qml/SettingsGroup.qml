import QtQuick
import QtQuick.Layouts
import ZentrovaMedia.Controls

// A rounded group of settings rows, as the system's own settings draw them.
Rectangle {
    id: group
    default property alias rows: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: Look.base
    border.width: 1
    border.color: Look.glassBorder

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
    }
}
