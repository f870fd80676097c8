/*
 * Keeps one inhibition held through the desktop portal, falling back to the screen saver for idle
 * or logind for suspend. hold() and release() set the wanted state, and each ask takes a new
 * generation number. An asynchronous reply reaches answered() or failed(), which act only while
 * its generation is the latest and the hold is still wanted; otherwise a hold that was obtained is
 * let go at once. The portal's Response signal, subscribed in the constructor, reports refusals
 * either for the active hold, which starts the fallback, or for the pending request, remembered in
 * m_refused until its reply comes. setActive() is the one place m_active changes, and it emits
 * routeChanged when the route differs.
 */
#include "platform/DesktopInhibitor.h"

#include "core/MediaApp.h"
#include "log/Log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogin = QStringLiteral("org.freedesktop.login1");

// The portal's flags: logout 1, user switch 2, suspend 4, idle 8.
constexpr uint kIdleFlags = 8;
// Logout 1 plus suspend 4 gives 5, so a suspend inhibitor holds off both logout and suspend, but
// not user switching or idle.
constexpr uint kSuspendFlags = 1 | 4;

QString describe(DesktopInhibitor::What what)
{
    return what == DesktopInhibitor::What::idle ? QStringLiteral("idle") : QStringLiteral("suspend");
}

// The portal names its request object after our connection and the token we give,
// so the refusal signal can be listened for before the call is made.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService();
    // The unique name loses its leading colon and has its dots made underscores; e.g. ":1.42"
    // becomes "1_42", so token t gives .../request/1_42/t.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

DesktopInhibitor::DesktopInhibitor(What what, QObject *parent)
    : DesktopInhibitor(what, QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

DesktopInhibitor::DesktopInhibitor(What what, const QDBusConnection &session, const QDBusConnection &system,
                                   QObject *parent)
    : QObject(parent), m_what(what), m_session(session), m_system(system)
{
    // A refusal comes as the request's Response signal, possibly after the reply.
    m_session.connect(QString(), QString(), kRequest, QStringLiteral("Response"), this,
                      SLOT(onPortalResponse(uint, QVariantMap, QDBusMessage)));
}

DesktopInhibitor::~DesktopInhibitor()
{
    // Closes the portal request or uninhibits the screen saver; a logind hold ends when m_active's
    // descriptor goes with the object.
    let(m_active);
}

void DesktopInhibitor::hold(const QString &reason)
{
    // Asking again with the same reason does nothing; a new reason asks the portal again, while
    // m_active stays held until answered() swaps it.
    if (m_wanted && reason == m_reason)
        return;
    m_wanted = true;
    m_reason = reason;
    ask(Route::portal);
}

void DesktopInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    // The bump makes any reply still in flight stale, so answered() lets its hold go instead of
    // keeping it.
    ++m_generation;
    let(m_active);
    setActive({});
}

void DesktopInhibitor::ask(Route route)
{
    // Every ask, a fallback included, takes a fresh generation, so only replies to the newest
    // request are acted on.
    const quint64 generation = ++m_generation;
    switch (route) {
    case Route::portal:
        askPortal(generation);
        break;
    case Route::screenSaver:
        askScreenSaver(generation);
        break;
    case Route::login:
        askLogin(generation);
        break;
    case Route::none:
        break;
    }
}

void DesktopInhibitor::askPortal(quint64 generation)
{
    // The token joins this object's address and the generation, so separate inhibitors and
    // successive asks get distinct request paths; e.g. generation 3 ends in _3.
    const QString token = QStringLiteral("zm_inhibit_%1_%2").arg(quintptr(this)).arg(generation);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    const QVariantMap options {{QStringLiteral("reason"), m_reason}, {QStringLiteral("handle_token"), token}};
    // The empty string is the parent-window identifier.
    call << QString() << (m_what == What::idle ? kIdleFlags : kSuspendFlags) << options;
    // Recorded before the call, so a Response arriving ahead of the reply can be matched to it.
    m_pendingHandle = requestPath(m_session, token);
    auto *watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // remove() both tests and clears the mark, so an early refusal turns the reply into a
        // failure and does not linger in the set.
        if (reply.isError() || m_refused.remove(reply.value().path())) {
            failed(generation, Route::portal);
            return;
        }
        Hold hold;
        hold.route = Route::portal;
        hold.handle = reply.value().path();
        answered(generation, hold);
    });
}

void DesktopInhibitor::askScreenSaver(quint64 generation)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                       kScreenSaver, QStringLiteral("Inhibit"));
    call << MediaApp::name() << m_reason;
    auto *watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            failed(generation, Route::screenSaver);
            return;
        }
        Hold hold;
        hold.route = Route::screenSaver;
        hold.cookie = reply.value();
        answered(generation, hold);
    });
}

void DesktopInhibitor::askLogin(quint64 generation)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1"),
                                                       kLogin + QStringLiteral(".Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << MediaApp::name() << m_reason << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // An invalid descriptor means no inhibition was taken, and is handled like an error.
        if (reply.isError() || !reply.value().isValid()) {
            failed(generation, Route::login);
            return;
        }
        Hold hold;
        hold.route = Route::login;
        hold.fd = reply.value();
        answered(generation, hold);
    });
}

void DesktopInhibitor::answered(quint64 generation, const Hold &hold)
{
    // A reply to a superseded ask, or one that comes after release, is not kept; its hold is let
    // go so the service stops inhibiting.
    if (generation != m_generation || !m_wanted) {
        let(hold);  // released or superseded meanwhile
        return;
    }
    // The new hold becomes active before the old one is let go, so the inhibition never lapses
    // while the reason changes.
    const Hold old = m_active;
    setActive(hold);
    let(old);
}

void DesktopInhibitor::failed(quint64 generation, Route route)
{
    // Failures of stale asks are ignored; the newer ask decides.
    if (generation != m_generation || !m_wanted)
        return;
    if (route == Route::portal) {
        // Only the portal has a fallback; a failure of the screen saver or logind is logged and
        // nothing is held.
        ask(m_what == What::idle ? Route::screenSaver : Route::login);
        return;
    }
    Log::info(Log::Area::app, QStringLiteral("Nothing on this desktop holds off %1").arg(describe(m_what)));
}

void DesktopInhibitor::let(const Hold &hold)
{
    switch (hold.route) {
    case Route::portal:
        m_session.send(QDBusMessage::createMethodCall(kPortal, hold.handle, kRequest, QStringLiteral("Close")));
        break;
    case Route::screenSaver: {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                           kScreenSaver, QStringLiteral("UnInhibit"));
        call << hold.cookie;
        m_session.send(call);
        break;
    }
    case Route::login:  // the descriptor closes with the last copy of it
    case Route::none:
        break;
    }
}

void DesktopInhibitor::setActive(const Hold &hold)
{
    // Only a change of route is signalled; a new hold on the same route replaces m_active without
    // a signal.
    const bool changed = hold.route != m_active.route;
    m_active = hold;
    if (changed)
        emit routeChanged();
}

void DesktopInhibitor::onPortalResponse(uint code, const QVariantMap &, const QDBusMessage &message)
{
    // Response code 0 is success; any other code is taken as a refusal.
    if (code == 0)
        return;
    // The signal's object path names the request; it is compared with the active handle first,
    // then with the pending one.
    const QString path = message.path();
    if (m_active.route == Route::portal && path == m_active.handle) {
        // The portal took the request but its backend could not hold it.
        setActive({});
        if (m_wanted)
            ask(m_what == What::idle ? Route::screenSaver : Route::login);
    } else if (path == m_pendingHandle) {
        // It stays marked until the pending reply's handler removes it.
        m_refused.insert(path);
    }
}
