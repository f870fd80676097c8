#pragma once

// What the application asks of the desktop beyond its windows: the screen kept on
// while a video plays, suspend held off while files convert, a notification when
// they end out of sight, their progress on the launcher icon. Set up once by the
// routes with windows.
namespace DesktopRoutes {

void setUp();

}  // namespace DesktopRoutes
