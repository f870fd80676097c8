#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;

// The desktop's light or dark wish, from the portal's Settings interface
// (org.freedesktop.appearance color-scheme), read once and then followed live.
// Asynchronous throughout: a portal that does not answer leaves the wish unknown.
class AppearancePortal : public QObject
{
    Q_OBJECT

public:
    // The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
    enum class Scheme { noPreference = 0, dark = 1, light = 2 };
    Q_ENUM(Scheme)

    explicit AppearancePortal(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Asks for the current value; `changed` follows when it arrives.
    void read();
    // The last value heard; noPreference before any answer.
    Scheme scheme() const { return m_scheme; }
    // Whether changes are followed (the bus took the signal's match rule).
    bool following() const { return m_following; }

signals:
    void changed(AppearancePortal::Scheme scheme);
    // The first read failed (no portal, no answer within the time limit).
    void unavailable();

private slots:
    void onSettingChanged(const QDBusMessage &message);

private:
    void take(const QVariant &value);

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::noPreference;
    bool m_following = false;
};
