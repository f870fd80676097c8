import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The converter window: the gradient background under the content, the panels it
// asks for files and folders with, and a sheet for a failure's details.
Window {
    id: window
    required property ConverterController controller
    required property ConverterRows rows
    required property AppCommands commands

    title: "Converter"
    minimumWidth: 600
    minimumHeight: 420


    ClearWindow { opaque: false }
    WindowGradient {
        anchors.fill: parent
        // Drawn once into a texture: its five blended gradients cost software OpenGL a
        // good part of every frame otherwise.
        layer.enabled: true
    }
    AppShortcuts { commands: window.commands }
    Shortcut {
        sequence: "Ctrl+W"
        onActivated: window.close()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: window.controller.waiting > 0 && !details.visible && !content.asking
        onActivated: window.controller.convertAll()
    }

    onClosing: (close) => { close.accepted = content.mayClose() }

    ConverterContent {
        id: content
        anchors.fill: parent
        controller: window.controller
        rows: window.rows
        commands: window.commands
        onChooseFiles: files.open()
        onChooseFolder: addFolder.open()
        onChangeFolder: folder.open()
        onCloseAnswered: window.close()
        onDetailsRequested: (name, text) => {
            details.title = name
            details.text = text
            details.open()
        }
    }

    FileChooser {
        id: files
        title: "Add Files"
        mode: FileChooser.FilesAndFolders
        folder: Places.home
        onAccepted: (urls) => window.controller.add(urls)
    }
    FileChooser {
        id: addFolder
        title: "Add Folder"
        mode: FileChooser.Folders
        folder: Places.home
        acceptLabel: "Add"
        onAccepted: (urls) => window.controller.addFolders(urls)
    }
    FileChooser {
        id: folder
        title: "Save Here"
        mode: FileChooser.OneFolder
        folder: Places.home
        acceptLabel: "Save Here"
        onAccepted: (urls) => window.controller.setFolder(urls[0])
    }
    Dialog {
        id: details
        objectName: "details"
        property string text
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 620)
        modal: true
        standardButtons: Dialog.Close
        contentItem: ScrollView {
            implicitHeight: 300
            TextArea {
                text: details.text
                readOnly: true
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: Look.smallSize
                color: Look.text
                background: null
            }
        }
    }
}
