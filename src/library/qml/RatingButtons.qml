pragma ComponentBehavior: Bound
import QtQuick
import ZentrovaMedia.Library

// The three ratings as round buttons; the current one filled. Choosing it again clears it.
Row {
    id: buttons
    required property LibraryController controller
    required property LibraryCardList list
    required property string key
    required property int rating
    property real size: 34
    spacing: buttons.size * 0.25

    Repeater {
        model: [-1, 1, 2]
        delegate: CircleIconButton {
            required property int modelData
            objectName: "rate" + modelData
            size: buttons.size
            active: buttons.rating === modelData
            symbol: buttons.controller.ratingSymbol(modelData, active)
            help: buttons.controller.ratingTitle(modelData)
            onActivated: buttons.controller.rate(buttons.list, buttons.key, modelData)
        }
    }
}
