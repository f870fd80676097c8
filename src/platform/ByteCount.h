#pragma once

#include <QString>

// "120.4 MB", "1.2 GB", "900 bytes": sizes as the desktop writes them (GLib's form:
// powers of 1000, "kB", one decimal), the one form every window of the app uses.
namespace ByteCount {
QString text(qint64 bytes);
}
