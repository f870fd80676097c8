#include "platform/ByteCount.h"

#include <glib.h>

#include <memory>

namespace ByteCount {

QString text(qint64 bytes)
{
    const std::unique_ptr<char, decltype(&g_free)> text(g_format_size(guint64(std::max<qint64>(bytes, 0))), &g_free);
    // GLib puts a no-break space before the unit; terminals and tests read a plain one.
    return QString::fromUtf8(text.get()).replace(QChar(0x00a0), QLatin1Char(' '));
}

}  // namespace ByteCount
