import QtQuick
import ZentrovaMedia.Controls
import ZentrovaMedia.Player

// The Open Media panel: one video, song or picture, with the message above the
// chooser. It lives only while it is open.
FileChooser {
    id: host
    required property OpenMediaChoices choices
    signal chosen(url file)
    signal finished()

    objectName: "dialog"
    title: "Open Media"
    mode: FileChooser.OneFile
    nameFilters: host.choices.filters
    onAccepted: (urls) => { if (urls.length > 0) host.chosen(urls[0]); host.finished() }
    onRejected: host.finished()
    Component.onCompleted: open()
}
