pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Servers

// The server editor's form: kind, address (a pasted link is taken apart), port,
// share or path, user and password, name and the launch switch; any failure of
// Connect shows above the buttons.
Item {
    id: view
    required property NetworkServerEditor editor
    readonly property ServerDraft draft: editor.draft

    Component.onCompleted: view.editor.startBrowsing()

    component Label: Text {
        color: Look.text
        font.pixelSize: Look.bodySize
        Layout.preferredWidth: 62
        horizontalAlignment: Text.AlignRight
    }
    component Field: TextField {
        id: field
        Layout.fillWidth: true
        // Room for the longest prompt (the share's) in the window's fixed width.
        leftPadding: 6
        rightPadding: 6
        font.pixelSize: Look.bodySize
        color: Look.text
        placeholderTextColor: Look.disabledText
        selectByMouse: true
        background: Rectangle {
            radius: 5
            color: Look.button
            border.color: Look.glassBorder
            FocusRing { control: field }
        }
    }
    component Group: Rectangle {
        default property alias content: grid.data
        Layout.fillWidth: true
        implicitHeight: grid.implicitHeight + 20
        radius: 10
        color: Look.base
        border.color: Look.glassBorder
        GridLayout {
            id: grid
            anchors.fill: parent
            anchors.margins: 10
            columns: 2
            columnSpacing: 10
            rowSpacing: 8
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Group {
            Label { text: qsTr("Type") }
            ComboBox {
                id: kindBox
                objectName: "kind"
                Accessible.name: qsTr("Type")
                Layout.fillWidth: true
                model: view.editor.kindTitles
                currentIndex: view.editor.kindIndex
                onActivated: index => view.editor.kindIndex = index
                // Drawn as the fields beside it, its list as the app's menus.
                font.pixelSize: Look.bodySize
                palette.button: Look.button
                palette.buttonText: Look.text
                palette.dark: Look.secondaryText
                palette.window: Look.menu
                palette.text: Look.text
                palette.light: Look.button
                palette.midlight: Look.button
                background: Rectangle {
                    implicitHeight: 28
                    radius: 5
                    color: Look.button
                    border.color: kindBox.visualFocus ? Look.accent : Look.glassBorder
                }
            }
            Label { text: qsTr("Address") }
            RowLayout {
                Layout.fillWidth: true
                Field {
                    id: address
                    objectName: "address"
                    Accessible.name: qsTr("Address")
                    placeholderText: qsTr("192.168.1.20, nas.local, or paste smb://… or \\\\PC\\Share")
                    text: view.draft.address
                    onTextEdited: view.draft.editAddress(text)
                    onAccepted: view.draft.applyPastedAddress()
                }
                BarButton {
                    objectName: "suggestions"
                    visible: view.editor.suggestions.length > 0
                    symbol: "list.bullet"
                    help: qsTr("Computers on your network")
                    onActivated: suggestionMenu.popup()
                    Menu {
                        id: suggestionMenu
                        Repeater {
                            model: view.editor.suggestions
                            delegate: MenuItem {
                                required property int index
                                required property string modelData
                                text: modelData
                                onTriggered: view.editor.pickSuggestion(index)
                            }
                        }
                    }
                }
            }
            Label { text: qsTr("Port") }
            Field {
                objectName: "port"
                Accessible.name: qsTr("Port")
                placeholderText: view.editor.portPrompt
                text: view.draft.port
                onTextEdited: view.draft.editPort(text)
            }
            Label { text: view.editor.pathLabel }
            Field {
                objectName: "path"
                Accessible.name: view.editor.pathLabel
                placeholderText: view.editor.pathHint
                text: view.draft.path
                onTextEdited: view.draft.path = text
            }
        }
        Group {
            Label { text: qsTr("User name") }
            Field {
                objectName: "user"
                Accessible.name: qsTr("User name")
                placeholderText: view.editor.userPrompt
                text: view.draft.user
                onTextEdited: view.draft.user = text
            }
            Label { text: qsTr("Password") }
            Field {
                objectName: "password"
                Accessible.name: qsTr("Password")
                echoMode: TextInput.Password
                placeholderText: view.editor.passwordPrompt
                text: view.draft.password
                onTextEdited: view.draft.editPassword(text)
            }
        }
        Group {
            Label { text: qsTr("Name") }
            Field {
                objectName: "name"
                Accessible.name: qsTr("Name")
                placeholderText: view.editor.namePrompt
                text: view.draft.name
                onTextEdited: view.draft.name = text
            }
            Item { implicitWidth: 1 }
            ToolToggle {
                objectName: "reconnect"
                Layout.fillWidth: true
                title: view.editor.reconnectTitle
                symbol: "arrow.triangle.2.circlepath"
                on: view.draft.reconnect
                onToggled: on => view.draft.reconnect = on
            }
        }
        RowLayout {
            objectName: "message"
            visible: view.draft.message.length > 0
            Layout.fillWidth: true
            spacing: 6
            SymbolImage {
                symbol: "exclamationmark.triangle.fill"
                tint: Look.warning
                size: 14
                Layout.alignment: Qt.AlignTop
            }
            Text {
                objectName: "messageText"
                text: view.draft.message
                color: Look.warning
                font.pixelSize: Look.smallSize
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            BusyIndicator {
                objectName: "testing"
                visible: view.draft.testing
                running: view.draft.testing
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
                palette.dark: Look.text  // the dots' colour, dark by default
            }
            Item { Layout.fillWidth: true }
            ServerButton {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: view.editor.cancel()
            }
            ServerButton {
                objectName: "save"
                text: qsTr("Save")
                enabled: view.draft.valid
                onClicked: view.draft.save(false)
            }
            ServerButton {
                objectName: "connect"
                text: qsTr("Connect")
                prominent: true
                enabled: view.draft.valid && !view.draft.testing
                onClicked: view.draft.save(true)
            }
        }
    }
    Shortcut {
        sequence: "Escape"
        onActivated: view.editor.cancel()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: view.draft.valid && !view.draft.testing
        onActivated: {
            view.draft.applyPastedAddress()
            view.draft.save(true)
        }
    }
}
