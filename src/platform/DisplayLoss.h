#pragma once

// The X server going away (a logout, a killed Xvfb) while the application runs.
// Xlib ends the process with exit() on whichever thread meets the broken connection
// first, and Qt's main thread, seeing the same connection broken, calls exit() too:
// two exit() at once run the exit handlers twice, side by side, and crash. After
// this, only the main thread ends the process with exit(); any other thread waits
// for it and, should it never come (the main thread waiting on that very thread),
// ends the process without exit handlers.
namespace DisplayLoss {

// Once a QGuiApplication on the X11 platform exists; elsewhere it does nothing.
void endOnMainThreadOnly();

}  // namespace DisplayLoss
