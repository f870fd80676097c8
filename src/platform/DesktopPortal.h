#pragma once

#include <string>

// The desktop portal (org.freedesktop.portal.Desktop): its file chooser is the
// desktop's own, whatever toolkit the desktop is built with.
namespace DesktopPortal {

// Whether the portal on the session bus at `address` (the user's session bus when
// empty) offers a file chooser. Asks the bus directly, so it can run before any Qt
// application exists; a bus or portal that does not answer within a second counts
// as none. Blocks the calling thread meanwhile.
bool fileChooserAvailable(const std::string &address = {});

}  // namespace DesktopPortal
