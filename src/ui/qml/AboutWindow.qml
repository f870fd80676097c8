import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import ZentrovaMedia.Controls

// About the application: its icon and name, the version with its build, the
// licence, and the links to the maker's site and the legal pages.
Window {
    id: about
    required property AppCommands commands
    required property string appName
    required property string version
    required property url icon
    required property url site

    title: qsTr("About %1").arg(appName)
    width: 380
    height: column.implicitHeight + 48
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog
    color: Look.window

    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: about.close()
    }

    component Link: Text {
        id: link
        property url target
        signal activated()
        color: Look.accent
        font.pixelSize: Look.bodySize
        font.underline: area.containsMouse || activeFocus
        activeFocusOnTab: true
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: link.activated()
        Keys.onSpacePressed: link.activated()
        Keys.onReturnPressed: link.activated()
        onActivated: if (String(target).length > 0) Qt.openUrlExternally(target)
        FocusRing { radius: 3 }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: link.activated()
        }
    }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 8

        Image {
            source: about.icon
            sourceSize.width: 96
            sourceSize.height: 96
            Layout.alignment: Qt.AlignHCenter
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("%1 icon").arg(about.appName)
        }
        Text {
            objectName: "name"
            text: about.appName
            color: Look.text
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "version"
            text: qsTr("Version %1").arg(about.version)
            color: Look.secondaryText
            font.pixelSize: Look.bodySize
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "licence"
            text: qsTr("Licensed under the Terms of Service. Open-source parts keep their own licences, listed in the Acknowledgements.")
            color: Look.secondaryText
            font.pixelSize: Look.smallSize
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 6
        }
        Flow {
            spacing: 12
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            Link {
                objectName: "site"
                text: String(about.site).replace(/^https?:\/\//, "").replace(/\/$/, "")
                target: about.site
            }
            Link {
                objectName: "terms"
                text: about.commands.legalTitle(AppCommands.Terms)
                onActivated: about.commands.openLegal(AppCommands.Terms)
            }
            Link {
                objectName: "acknowledgements"
                text: about.commands.legalTitle(AppCommands.Acknowledgements)
                onActivated: about.commands.openLegal(AppCommands.Acknowledgements)
            }
        }
    }
}
