#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

// Asks the desktop to hold off something while the application works: the screen
// going idle (blanking, locking) while a video plays, or suspend and logout while
// files convert. The desktop portal is asked first; where none answers or it
// refuses, the older service: the screen saver for idle, logind for suspend.
// Every call is asynchronous with a time limit; main thread only.
class DesktopInhibitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Route route READ route NOTIFY routeChanged)

public:
    enum class What { idle, suspend };
    // Which service holds the inhibition now; none while nothing is held (or asked).
    enum class Route { none, portal, screenSaver, login };
    Q_ENUM(Route)

    explicit DesktopInhibitor(What what, QObject *parent = nullptr);
    // For tests: the buses to ask instead of the user's session and the system bus.
    DesktopInhibitor(What what, const QDBusConnection &session, const QDBusConnection &system,
                     QObject *parent = nullptr);
    ~DesktopInhibitor() override;

    // Holds the inhibition, saying `reason`; a new reason replaces the held one (the
    // new one is taken before the old one is let go). Nothing when already held for it.
    void hold(const QString &reason);
    void release();

    bool held() const { return m_wanted; }
    QString reason() const { return m_wanted ? m_reason : QString(); }
    Route route() const { return m_active.route; }

    static constexpr int timeoutMs = 3000;

signals:
    void routeChanged();

private slots:
    void onPortalResponse(uint code, const QVariantMap &results, const QDBusMessage &message);

private:
    struct Hold
    {
        Route route = Route::none;
        QString handle;  // portal: the request to close
        uint cookie = 0;  // screen saver
        QDBusUnixFileDescriptor fd;  // logind: closing it ends the inhibition
    };

    void ask(Route route);
    void askPortal(quint64 generation);
    void askScreenSaver(quint64 generation);
    void askLogin(quint64 generation);
    void answered(quint64 generation, const Hold &hold);
    void failed(quint64 generation, Route route);
    void let(const Hold &hold);
    void setActive(const Hold &hold);

    What m_what;
    QDBusConnection m_session;
    QDBusConnection m_system;
    bool m_wanted = false;
    QString m_reason;
    quint64 m_generation = 0;  // of the latest ask; answers to older ones are let go
    Hold m_active;
    QString m_pendingHandle;  // the portal request last asked for
    QSet<QString> m_refused;  // of those, refused before their reply came
};
