import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// Asks for the signed-in user's password before private folders open. Shown while
// the lock wants a password; a wrong one asks again, saying so, with an empty field.
Popup {
    id: dialog
    required property PrivateFolderLock lock

    objectName: "passwordDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: parent
    width: 360
    padding: 20
    background: Rectangle {
        color: Look.menu
        radius: 12
        border.color: Look.glassBorder
    }
    onOpened: {
        field.text = ""
        field.forceActiveFocus()
    }
    onClosed: if (lock.passwordWanted) lock.cancel()
    Component.onCompleted: if (lock.passwordWanted) open()

    Connections {
        target: dialog.lock
        function onPasswordWantedChanged() {
            if (dialog.lock.passwordWanted)
                dialog.open()
            else
                dialog.close()
        }
        // A wrong answer: the question stays up, ready for the next try.
        function onCheckingChanged() {
            if (!dialog.lock.checking && dialog.lock.wrongPassword) {
                field.text = ""
                field.forceActiveFocus()
            }
        }
    }

    function submit() {
        if (field.text.length > 0 && !lock.checking)
            lock.answer(field.text)
    }

    ColumnLayout {
        width: parent.width
        spacing: 10
        RowLayout {
            spacing: 10
            SymbolImage {
                symbol: "lock.fill"
                size: 22
            }
            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: qsTr("Private Folders")
                color: Look.text
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        Text {
            objectName: "reason"
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: qsTr("Enter your password to %1.").arg(dialog.lock.reason)
            color: Look.secondaryText
            font.pixelSize: 13
        }
        TextField {
            id: field
            objectName: "password"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: qsTr("Password")
            enabled: !dialog.lock.checking
            color: Look.text
            placeholderTextColor: Look.disabledText
            background: Rectangle {
                radius: 6
                color: Look.base
                border.color: field.activeFocus ? Look.accent : Look.glassBorder
            }
            onAccepted: dialog.submit()
        }
        Text {
            objectName: "wrongPassword"
            visible: dialog.lock.wrongPassword
            Layout.fillWidth: true
            text: qsTr("Wrong password. Try again.")
            color: LibraryStyle.warning
            font.pixelSize: 12
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 6
            spacing: 8
            BusyIndicator {
                visible: dialog.lock.checking
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            Button {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: dialog.lock.cancel()
            }
            Button {
                objectName: "unlock"
                text: qsTr("Unlock")
                highlighted: true
                enabled: field.text.length > 0 && !dialog.lock.checking
                onClicked: dialog.submit()
            }
        }
    }
}
