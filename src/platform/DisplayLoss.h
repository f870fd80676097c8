#pragma once

#include <functional>

// The X server going away (a logout, a killed Xvfb) while the application runs.
// Xlib ends the process with exit() on whichever thread meets the broken connection
// first, and Qt's main thread, seeing the same connection broken, calls exit() too.
// exit() then runs the exit handlers and static destructors while the render,
// media and I/O threads still run (two exit() at once, or one beside busy threads,
// crashed). After this, only the main thread ends the process: it does the work
// given to atLoss() and ends without exit handlers; any other thread waits for it
// and, should it never come (the main thread waiting on that very thread), ends the
// process the same way without that work.
namespace DisplayLoss {

// Once a QGuiApplication on the X11 platform exists; elsewhere it does nothing.
void endOnMainThreadOnly();
// Work that must be done before the process ends for a lost display, on the main
// thread, the last given first (as exit handlers): stopping what writes files, then
// writing what is queued.
void atLoss(std::function<void()> work);

}  // namespace DisplayLoss
