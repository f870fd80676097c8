import QtQuick
import ZentrovaMedia.Controls
import ZentrovaMedia.Library

// "Make Private" or "Make Not Private" for a folder's prefix; nothing inside a
// private folder. Making a folder not private asks for the password first.
AppMenuItem {
    id: item
    required property LibraryController controller
    property string prefix
    // Re-read when the private folders change.
    readonly property int privacy: controller.marks.privateFolders.length >= 0 ? controller.privacy(prefix) : 0

    objectName: "privacyButton"
    visible: privacy !== LibraryController.None
    height: visible ? implicitHeight : 0
    text: privacy === LibraryController.MakeNotPrivate ? qsTr("Make Not Private") : qsTr("Make Private")
    onTriggered: controller.setPrivate(prefix, privacy === LibraryController.MakePrivate)
}
