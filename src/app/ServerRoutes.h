#pragma once

#include <functional>

// The servers' windows in the application: the Servers tab of the Settings window,
// the Connect to Server… command, and the editor and browser windows.
namespace ServerRoutes {

// `windowClosed` runs whenever an editor or browser window goes.
void setUp(std::function<void()> windowClosed);
bool windowsOpen();

}  // namespace ServerRoutes
