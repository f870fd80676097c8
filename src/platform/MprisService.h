#pragma once

#include "platform/MprisPlayer.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

// The application on the session bus as org.mpris.MediaPlayer2.zentrova_media, so
// media keys, panels and tools such as playerctl see and drive the active player.
// Requests that make no sense (a position past the end, a stale track id, a
// non-file address) are refused the way MPRIS says: ignored, or a D-Bus error.
// D-Bus sets the context of a call to an adaptor on the adaptor's parent: this.
class MprisService : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    static constexpr const char *serviceName = "org.mpris.MediaPlayer2.zentrova_media";

    struct Hooks
    {
        std::function<void(const QUrl &)> open;  // OpenUri with a local file
        std::function<void()> quit;
        std::function<void()> raise;  // Raise with no player
    };

    explicit MprisService(Hooks hooks, QObject *parent = nullptr);
    ~MprisService() override;

    // Registers the service; false (and nothing registered) when the bus refuses.
    bool start(QDBusConnection bus = QDBusConnection::sessionBus());

    // The player the service speaks for; null while no player window is open.
    void setPlayer(MprisPlayer *player);
    MprisPlayer *player() const { return m_player; }

    // The player's state changed: tells clients what differs since the last call.
    void refresh();
    // A jump in position (not the steady advance of playing).
    void seeked(qint64 position);

    // --- for the D-Bus adaptors ---
    QVariantMap playerProperties() const;
    QVariantMap metadata() const;
    qint64 position() const;
    QDBusObjectPath trackPath() const;
    void seekBy(qint64 offset);
    void setPosition(const QDBusObjectPath &track, qint64 position);
    // Anything but a local file's address gets a "not supported" error.
    void openUri(const QString &uri);
    void quit();
    void raise();

private:
    void emitChanged(const QString &interface, const QVariantMap &changed);

    Hooks m_hooks;
    MprisPlayer *m_player = nullptr;
    QDBusConnection m_bus;
    QVariantMap m_published;
    bool m_started = false;
};
