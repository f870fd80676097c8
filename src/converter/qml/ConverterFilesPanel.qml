import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The "Convert Files…" panel: files or folders to convert, chosen before the converter
// opens. The desktop's choosers take several files or several folders, never both at
// once: the files' chooser opens at once, and the panel behind it offers folders.
// It lives only while it is open.
Window {
    id: host
    required property string message
    required property ConverterChooser chooser
    signal finished()

    title: "Convert Files"
    width: 560
    height: 180
    minimumWidth: 420
    minimumHeight: 160
    color: Look.window
    visible: true

    function take(urls) {
        host.chooser.choose(urls)
        host.close()
    }
    function cancel() {
        host.close()
    }

    Shortcut { sequence: "Escape"; onActivated: host.cancel() }

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 18
        Text {
            objectName: "message"
            width: parent.width
            text: host.message
            color: Look.secondaryText
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            Button {
                objectName: "chooseFiles"
                text: "Choose Files…"
                onClicked: files.open()
            }
            Button {
                objectName: "chooseFolders"
                text: "Choose Folders…"
                onClicked: folders.open()
            }
            Button {
                objectName: "cancel"
                text: "Cancel"
                onClicked: host.cancel()
            }
        }
    }

    FileDialog {
        id: files
        title: host.title
        fileMode: FileDialog.OpenFiles
        currentFolder: Places.home
        onAccepted: host.take(selectedFiles)
    }
    FoldersDialog {
        id: folders
        title: host.title
        acceptLabel: "Convert"
        currentFolder: Places.home
        onAccepted: (urls) => host.take(urls)
    }
    // Every way out (a choice, Cancel, Escape, the window's close button) ends here.
    onClosing: host.finished()
    Component.onCompleted: { requestActivate(); files.open() }
}
