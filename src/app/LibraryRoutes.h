#pragma once

#include <QString>

#include <functional>

class AppRoutes;

// The media library window's place in the application: what its cards hand to other
// windows, and whether it keeps the process alive.
namespace LibraryRoutes {

// `windowsChanged` runs whenever the library window is shown or hidden.
void setUp(AppRoutes &routes, std::function<void()> windowsChanged);
// Shows the window (made on first use) and brings it forward.
void show();
// A folder outside the library (a mounted share), shown without adding it.
void showFolder(const QString &folder);
void showHidden();
bool visible();

}  // namespace LibraryRoutes
