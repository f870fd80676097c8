import QtQuick
import QtQuick.Window
import QtQuick.Dialogs
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The "Convert Files…" panel: files to convert, chosen before the converter opens.
// It lives only while it is open.
Window {
    id: host
    required property string message
    required property ConverterChooser chooser
    signal finished()

    title: "Convert Files"
    width: 860
    height: 600
    minimumWidth: 640
    minimumHeight: 480
    color: Look.window
    visible: true

    Text {
        objectName: "message"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        text: host.message
        color: Look.secondaryText
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    FileDialog {
        id: dialog
        title: host.title
        fileMode: FileDialog.OpenFiles
        currentFolder: Places.home
        onAccepted: { host.close(); host.chooser.choose(selectedFiles); host.finished() }
        onRejected: { host.close(); host.finished() }
    }
    Component.onCompleted: { requestActivate(); dialog.open() }
}
