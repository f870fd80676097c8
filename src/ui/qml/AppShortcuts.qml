pragma ComponentBehavior: Bound
import QtQuick
import ZentrovaMedia.Controls

// The application commands' keys, for one window: every window has these, so the
// keys work wherever the keyboard is.
Item {
    id: root
    required property AppCommands commands

    Repeater {
        model: [AppCommands.ShowLibrary, AppCommands.OpenMedia, AppCommands.ConnectToServer,
                AppCommands.ConvertFiles, AppCommands.ShowSettings, AppCommands.Quit]
        delegate: Item {
            id: entry
            required property int modelData
            Shortcut {
                sequence: root.commands.shortcut(entry.modelData)
                enabled: root.commands.revision >= 0 && root.commands.can(entry.modelData)
                onActivated: root.commands.run(entry.modelData)
            }
        }
    }
}
