#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusMessage;

// Desktop notifications with one action each. The notification server
// (org.freedesktop.Notifications) is asked first outside a sandbox: there it shows
// our name and icon, which the portal cannot give an unsandboxed application; the
// portal's Notification is asked inside one, and when no server answers. Calls are
// asynchronous with a time limit; main thread only.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    enum class Route { none, server, portal };
    Q_ENUM(Route)

    explicit DesktopNotifications(QObject *parent = nullptr);
    // For tests: the bus to use, and which service to ask first.
    DesktopNotifications(const QDBusConnection &session, Route first, QObject *parent = nullptr);

    // Shows a notification, replacing the one shown before under the same `key`;
    // `action` is the label of its one action (also taken by a click on it).
    void show(const QString &key, const QString &title, const QString &body, const QString &action);

    static constexpr int timeoutMs = 3000;

signals:
    // Said by the service that took it; none when neither did.
    void shown(const QString &key, DesktopNotifications::Route route);
    void actionInvoked(const QString &key);

private slots:
    void onServerAction(uint id, const QString &action);
    void onServerClosed(uint id, uint reason);
    void onPortalAction(const QString &id, const QString &action, const QVariantList &parameter);

private:
    struct Note
    {
        QString key, title, body, action;
    };
    void ask(Route route, const Note &note);
    void askServer(const Note &note);
    void askPortal(const Note &note);
    void failed(Route route, const Note &note);

    QDBusConnection m_bus;
    Route m_first;
    QHash<uint, QString> m_serverKeys;  // the server's ids of the notifications shown
};
