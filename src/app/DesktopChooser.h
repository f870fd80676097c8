#pragma once

// Where the desktop's portal offers a file chooser, Qt's file dialogs use it (the
// desktop's own chooser); otherwise Qt draws its own. Call before the Qt
// application is made: the platform theme is settled when it starts. A theme the
// user chose (QT_QPA_PLATFORMTHEME) stands.
void useDesktopFileChooser();
