/*
 * Shows a file in the desktop's file manager, first by a ShowItems call on the FileManager1 D-Bus
 * service when it is running or can be started, and otherwise by opening the file's folder through
 * QDesktopServices.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace FileManager {

namespace {
const QString kService = QStringLiteral("org.freedesktop.FileManager1");

bool showOverDBus(const QString &path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A service that is only activatable is not registered yet, but still answers.
    const auto activatable = bus.interface()->activatableServiceNames();
    // value() waits for the reply listing the activatable services before testing it.
    if (!bus.interface()->isServiceRegistered(kService) && !activatable.value().contains(kService))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       kService, QStringLiteral("ShowItems"));
    call << QStringList {QUrl::fromLocalFile(path).toString()} << QString();
    // send() does not wait for an answer, so true means only that the message was queued, not that
    // a window opened.
    return bus.send(call);
}
}  // namespace

bool showItem(const QString &path)
{
    if (showOverDBus(path))
        return true;
    // absolutePath is the containing folder; e.g. /home/u/a.mp4 gives /home/u.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace FileManager
