import QtQuick
import QtQuick.Window
import ZentrovaMedia.Controls
import ZentrovaMedia.Servers

// The Add Server / Edit Server window, fixed at 520 × 472.
Window {
    id: window
    required property NetworkServerEditor editor

    title: window.editor.title
    width: 520
    height: 472
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: 472
    maximumHeight: 472
    flags: Qt.Dialog
    color: Look.window

    ServerEditorView {
        anchors.fill: parent
        editor: window.editor
    }
}
