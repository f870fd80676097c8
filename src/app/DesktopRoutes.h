#pragma once

#include <functional>

// What the application asks of the desktop beyond its windows: the screen kept on
// while a video plays, suspend held off while files convert, a notification when
// they end out of sight, their progress on the launcher icon and, with no window
// open, in a tray icon. Set up once by the routes with windows; `windowsOpen` says
// whether any window is shown.
namespace DesktopRoutes {

void setUp(std::function<bool()> windowsOpen);

}  // namespace DesktopRoutes
