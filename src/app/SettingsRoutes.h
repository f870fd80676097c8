#pragma once

#include <functional>

// The Settings window's Player and Updates tabs, Check for Updates… and the daily
// update check, wired to the stores and windows they use.
namespace SettingsRoutes {

// Plugs the sections into the Settings window and gives Check for Updates… its
// action. `windowClosed` runs when a window made here (the updates dialog) goes.
void install(std::function<void()> windowClosed);

// At launch: asks the package manager, then checks when the daily check is due.
void startUpdates();

// Whether a window made here is open.
bool hasWindows();

}  // namespace SettingsRoutes
