/*
 * Checks for a graphics device this user may use: any /dev/dri render node open for reading and
 * writing, else NVIDIA's control device.
 */
#include "platform/GraphicsDevice.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace GraphicsDevice {

bool present()
{
    const QDir dri(QStringLiteral("/dev/dri"));
    // QDir::System is needed to list device nodes, which are not regular files.
    for (const QString &node : dri.entryList({QStringLiteral("renderD*")}, QDir::System)) {
        if (::access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    }
    return ::access("/dev/nvidiactl", R_OK | W_OK) == 0;
}

}  // namespace GraphicsDevice
