pragma Singleton
import QtQuick

// The key of the card under the mouse, one for every poster of every row, so that
// only one poster shows its controls at a time.
QtObject {
    property string key
}
