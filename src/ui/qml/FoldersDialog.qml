import QtQuick
import QtQuick.Dialogs
import ZentrovaMedia.Controls

// Chooses several folders at once with the desktop's own chooser; where no desktop
// portal answers, Qt's dialog, which takes one.
Item {
    id: dialog
    property string title
    property string acceptLabel
    property url currentFolder
    signal accepted(var folders)

    function open() {
        portal.chooseFolders(dialog.title, dialog.acceptLabel, dialog.currentFolder)
    }

    PortalChooser {
        id: portal
        onChosen: (urls) => {
            if (urls.length > 0)
                dialog.accepted(urls)
        }
        onUnavailable: fallback.open()
    }
    FolderDialog {
        id: fallback
        title: dialog.title
        currentFolder: dialog.currentFolder
        acceptLabel: dialog.acceptLabel
        onAccepted: dialog.accepted([selectedFolder])
    }
}
