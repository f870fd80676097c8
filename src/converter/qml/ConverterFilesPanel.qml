import QtQuick
import ZentrovaMedia.Controls
import ZentrovaMedia.Converter

// The "Convert Files…" panel: files and folders to convert, chosen before the
// converter opens. It lives only while it is open.
FileChooser {
    id: host
    required property ConverterChooser chooser
    signal finished()

    title: "Convert Files"
    mode: FileChooser.FilesAndFolders
    folder: Places.home
    onAccepted: (urls) => { host.chooser.choose(urls); host.finished() }
    onRejected: host.finished()
    Component.onCompleted: open()
}
