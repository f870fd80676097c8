/*
 * Sends each notification to a first route and, on an error or timeout, tries the other route once
 * before reporting none. The first route is the server outside Flatpak or Snap and the portal
 * inside. m_serverKeys maps the server's numeric ids to our keys, so a later show under the same
 * key replaces the notification and server action signals turn back into keys; ids are dropped
 * when the server closes them. The portal takes our key as its own id, so its action signal
 * carries the key directly. shown() reports which route took each note, and actionInvoked() the
 * key whose action was chosen.
 */
#include "platform/DesktopNotifications.h"

#include "core/MediaApp.h"
#include "log/Log.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace {

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalNotification = QStringLiteral("org.freedesktop.portal.Notification");
const QString kPortalAction = QStringLiteral("app.act");

bool sandboxed()
{
    // /.flatpak-info exists inside Flatpak, and SNAP is set under Snap; either one counts as
    // sandboxed.
    return QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

}  // namespace

DesktopNotifications::DesktopNotifications(QObject *parent)
    : DesktopNotifications(QDBusConnection::sessionBus(), sandboxed() ? Route::portal : Route::server, parent)
{
}

DesktopNotifications::DesktopNotifications(const QDBusConnection &session, Route first, QObject *parent)
    : QObject(parent), m_bus(session), m_first(first)
{
    // Registered so the list of buttons marshals as an array of dictionaries.
    qDBusRegisterMetaType<QList<QVariantMap>>();  // the portal's buttons: aa{sv}
    // An empty service matches these signals from any sender on that path and interface.
    m_bus.connect(QString(), kServerPath, kServer, QStringLiteral("ActionInvoked"), this,
                  SLOT(onServerAction(uint, QString)));
    m_bus.connect(QString(), kServerPath, kServer, QStringLiteral("NotificationClosed"), this,
                  SLOT(onServerClosed(uint, uint)));
    m_bus.connect(QString(), kPortalPath, kPortalNotification, QStringLiteral("ActionInvoked"), this,
                  SLOT(onPortalAction(QString, QString, QVariantList)));
}

void DesktopNotifications::show(const QString &key, const QString &title, const QString &body, const QString &action)
{
    ask(m_first, {key, title, body, action});
}

void DesktopNotifications::ask(Route route, const Note &note)
{
    if (route == Route::server)
        askServer(note);
    else if (route == Route::portal)
        askPortal(note);
}

void DesktopNotifications::askServer(const Note &note)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kServer, kServerPath, kServer, QStringLiteral("Notify"));
    // key() searches by value and gives 0 when no shown notification has this key, and 0 asks the
    // server for a new one.
    const uint replaces = m_serverKeys.key(note.key, 0);
    // Pairs of action id and label: "default" is a click on the notification, "act" the button,
    // and both carry the action's label.
    const QStringList actions {QStringLiteral("default"), note.action, QStringLiteral("act"), note.action};
    const QVariantMap hints {{QStringLiteral("desktop-entry"), MediaApp::desktopEntry()}};
    call << MediaApp::name() << replaces << QString::fromLatin1(MediaApp::appID) << note.title << note.body
         << actions << hints << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, note, replaces] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            failed(Route::server, note);
            return;
        }
        // The old id is removed before the new one is inserted, since the server may answer a
        // replace with another id; when the ids are equal, one entry remains.
        m_serverKeys.remove(replaces);
        m_serverKeys.insert(reply.value(), note.key);
        emit shown(note.key, Route::server);
    });
}

void DesktopNotifications::askPortal(const Note &note)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortal, kPortalPath, kPortalNotification, QStringLiteral("AddNotification"));
    QVariantMap button {{QStringLiteral("label"), note.action}, {QStringLiteral("action"), kPortalAction}};
    const QVariantMap notification {{QStringLiteral("title"), note.title},
                                    {QStringLiteral("body"), note.body},
                                    {QStringLiteral("default-action"), kPortalAction},
                                    {QStringLiteral("buttons"), QVariant::fromValue(QList<QVariantMap> {button})}};
    call << note.key << notification;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, note] {
        watcher->deleteLater();
        if (watcher->isError()) {
            failed(Route::portal, note);
            return;
        }
        emit shown(note.key, Route::portal);
    });
}

void DesktopNotifications::failed(Route route, const Note &note)
{
    // Only the first route falls back, so each note is tried at most once on each route.
    if (route == m_first) {
        ask(route == Route::server ? Route::portal : Route::server, note);
        return;
    }
    Log::info(Log::Area::app, QStringLiteral("No notification service answered"));
    emit shown(note.key, Route::none);
}

void DesktopNotifications::onServerAction(uint id, const QString &action)
{
    const auto key = m_serverKeys.constFind(id);
    // Ids absent from the map, such as other applications' notifications, are ignored.
    if (key != m_serverKeys.constEnd() && (action == QLatin1String("default") || action == QLatin1String("act")))
        emit actionInvoked(*key);
}

void DesktopNotifications::onServerClosed(uint id, uint)
{
    m_serverKeys.remove(id);
}

void DesktopNotifications::onPortalAction(const QString &id, const QString &action, const QVariantList &)
{
    // The portal's id is the key given in askPortal, so it is emitted as it is.
    if (action == kPortalAction)
        emit actionInvoked(id);
}
