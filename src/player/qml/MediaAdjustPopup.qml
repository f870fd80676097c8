import QtQuick
import QtQuick.Controls.Basic
import ZentrovaMedia.Player
import ZentrovaMedia.Controls

// The adjust panel over the bar's button, shown while the model asks for it.
Popup {
    id: popup
    required property MediaPlayerModel model
    required property MediaPlayerController controller
    // The bar's button it opens over.
    required property Item button

    objectName: "adjustPopup"
    // From the panel's own size: where the window is too short Qt fits the
    // popup in, and a place following the fitted size moved it again, each
    // frame (a polish loop).
    y: -implicitHeight - 8
    x: Math.min(0, (popup.button.width - implicitWidth) / 2)
    margins: 8
    padding: 0
    visible: popup.model.showAdjust
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    background: HomeGlass { radius: 14 }
    // The panel's controls took the keys; they go back to the stage.
    onClosed: {
        popup.model.showAdjust = false
        popup.controller.showControls()
        popup.controller.refocus()
    }
    contentItem: MediaAdjustPanel {
        model: popup.model
        controller: popup.controller
    }
}
