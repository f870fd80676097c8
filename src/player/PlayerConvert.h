#pragma once

#include <QUrl>

#include <functional>

// Where the player's "Convert…" sends the file on show. The converter's window is
// opened by the wiring code, which sets the route at start-up; until then the item
// does nothing.
namespace PlayerConvert {

void setRoute(std::function<void(const QUrl &)> route);
bool available();
void send(const QUrl &url);

}  // namespace PlayerConvert
