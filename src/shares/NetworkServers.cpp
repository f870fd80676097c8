/*
 * Keeps the user's saved network servers, each one's connection state and the servers discovered
 * nearby, and drives each connect from password read to mount. The saved list is loaded from
 * preferences and written back to them. Passwords live in a PasswordStore that is only touched on
 * worker pools, and the results come back to the main thread through queued calls. A connect reads
 * the password, taking a typed one from m_unsaved first, then either lists a folder (SFTP) or
 * probes the host and mounts the share. Late callbacks are matched against m_attempts so that a
 * removed server gets no state, and m_wanted decides what comes back after resume or the network's
 * return.
 */
#include "shares/NetworkServers.h"

#include "core/Preferences.h"
#include "log/Log.h"
#include "platform/AvahiBrowser.h"
#include "platform/GioShareMounts.h"
#include "platform/ServiceBrowser.h"
#include "platform/ShareMounts.h"
#include "platform/SystemWake.h"
#include "shares/KeychainStore.h"
#include "shares/SftpClientListing.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>

using namespace Qt::StringLiterals;

const QString NetworkServers::preferenceKey = u"fx.networkServers"_s;
const QString NetworkServers::keychainService = u"Moxtrel Network Servers"_s;

namespace {

// Returns the first path segment, lower-cased: "/Media/Films" gives "media", and an empty or "/"
// path gives an empty string. It serves as the share name when mounts are compared.
QString firstComponent(const QUrl &url)
{
    const QStringList parts = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first().toLower();
}

// An explicit port wins; otherwise the default port of the kind whose scheme matches, compared
// case-insensitively; otherwise -1. Two port-less URLs of an unknown scheme therefore still
// compare equal.
int portOf(const QUrl &url)
{
    if (url.port() >= 0)
        return url.port();
    for (NetworkShares::Kind kind : NetworkShares::allKinds())
        if (NetworkShares::scheme(kind) == url.scheme().toLower())
            return NetworkShares::defaultPort(kind);
    return -1;
}

// The codes whose own message says more than "needs a user name and password".
bool explainsItself(qint32 code)
{
    static const QList<qint32> codes {2, 51, 60, 61, 64, 65, -6600, -6602, -5023};
    return codes.contains(code);
}

}  // namespace

// Loads the saved list at once, and again whenever that preference changes, so edits made through
// Preferences elsewhere show up here.
NetworkServers::NetworkServers(Preferences &preferences, PasswordStore &passwords, ShareMounts &mounts,
                               ServiceBrowser *browser, SystemWake *wake, QObject *parent)
    : QObject(parent), m_preferences(preferences), m_passwords(passwords), m_mounts(mounts), m_browser(browser)
{
    // A single thread runs keyring writes, removals and reads in the order they were asked, so a
    // connect queued after a save reads the new password.
    m_keyring.setMaxThreadCount(1);
    m_keyring.setObjectName(u"Moxtrel.servers.keyring"_s);
    // Only reconnectSaved uses this pool, and then only when no keyring work is under way.
    m_launchReads.setMaxThreadCount(8);
    m_launchReads.setObjectName(u"Moxtrel.servers.launch"_s);
    load();
    // load() returns early when the decoded list equals m_saved, so a change notice carrying the
    // list persist() just wrote emits no second savedChanged.
    QObject::connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == preferenceKey)
            load();
    });
    QObject::connect(&m_mounts, &ShareMounts::unmounted, this, &NetworkServers::onUnmounted);
    if (m_browser)
        QObject::connect(m_browser, &ServiceBrowser::resolved, this, [this](const ServiceBrowser::Service &service) {
            // A resolved service is matched to kinds by its service type; a type matching no kind
            // is dropped.
            for (Kind kind : NetworkShares::allKinds())
                if (NetworkShares::serviceType(kind) == service.type)
                    onFound(Found {service.name, kind, service.address, service.port}, service.local);
        });
    if (wake) {
        QObject::connect(wake, &SystemWake::resumed, this, [this] { comeBack(u"resume"_s); });
        QObject::connect(wake, &SystemWake::networkReturned, this, [this] { comeBack(u"network return"_s); });
    }
}

// The lambda runs once, on the first call. The keychain and the SFTP listing are function-local
// statics, while the other collaborators are parented to qApp, so the application object must
// exist before this is first called.
NetworkServers &NetworkServers::shared()
{
    // Lives as long as the application; its collaborators go with it.
    static NetworkServers *instance = [] {
        static KeychainStore keychain(keychainService);
        auto *mounts = new GioShareMounts(qApp);
        auto *browser = new AvahiBrowser(qApp);
        auto *wake = new SystemWake(true, qApp);
        static SftpClientListing sftp;
        auto *store = new NetworkServers(Preferences::media(), keychain, *mounts, browser, wake, qApp);
        store->setSftpListing(&sftp);
        return store;
    }();
    return *instance;
}

// Both pools' tasks capture this, so they must finish before the members they use go away.
NetworkServers::~NetworkServers()
{
    flushPasswords();
    m_launchReads.waitForDone();
}

// All tasks go through m_keyring, whose single thread runs them one at a time in the order queued.
void NetworkServers::onKeyringThread(std::function<void()> task)
{
    m_keyring.start([task = std::move(task)] {
        // The OS name only: the QThread object belongs to the main thread, and setting
        // its name from here races with the main thread's property bindings.
        pthread_setname_np(pthread_self(), "Moxtrel.servers");
        task();
    });
}

void NetworkServers::flushPasswords()
{
    // Only the worker tasks are awaited: the passwordStored calls they post back still wait for
    // the event loop, so m_unsaved keeps the passwords until then.
    m_keyring.waitForDone();
}

// Absent or undecodable data leaves the current list in place.
void NetworkServers::load()
{
    const auto data = m_preferences.data(preferenceKey);
    if (!data)
        return;
    const auto servers = NetworkShares::decodeServers(*data);
    if (!servers || *servers == m_saved)
        return;
    m_saved = *servers;
    emit savedChanged();
}

void NetworkServers::persist()
{
    m_preferences.setData(preferenceKey, NetworkShares::encodeServers(m_saved));
}

// An id without an entry is treated as idle, so setting idle on it neither inserts an entry nor
// emits.
void NetworkServers::setState(const QString &id, const State &state)
{
    const auto it = m_states.constFind(id);
    if (it != m_states.constEnd() ? *it == state : state == State::idle())
        return;
    m_states.insert(id, state);
    emit statesChanged();
}

std::optional<QString> NetworkServers::mountPoint(const Server &server) const
{
    const State current = state(server);
    // A still-mounted state left by a failed disconnect also carries a mount point, but only
    // connected counts here.
    return current.phase == State::Phase::connected ? current.mountPoint : std::nullopt;
}

void NetworkServers::save(const Server &server, const std::optional<QString> &password)
{
    // An existing id is replaced in place, keeping its position in the list; a new id is appended.
    const auto it = std::find_if(m_saved.begin(), m_saved.end(), [&](const Server &s) { return s.id == server.id; });
    if (it != m_saved.end())
        *it = server;
    else
        m_saved << server;
    if (password) {
        // Kept here until the keyring has it: a connect started meanwhile, or after a
        // keyring that refused it, still has the password typed.
        if (m_notices.remove(server.id))
            emit statesChanged();
        // An empty password is dropped from memory here; the keyring task then removes the item,
        // and passwordStored finds nothing left to clear.
        if (password->isEmpty())
            m_unsaved.remove(server.id);
        else
            m_unsaved.insert(server.id, *password);
        // The keyring may prompt to unlock: never wait for it here.
        onKeyringThread([this, id = server.id, password = *password] {
            std::optional<QString> problem;
            if (password.isEmpty())
                m_passwords.remove(id);
            else
                problem = m_passwords.set(password, id);
            // Posted back so that m_unsaved and m_notices are only ever touched on the main
            // thread.
            QMetaObject::invokeMethod(
                this, [this, id, password, problem] { passwordStored(id, password, problem); }, Qt::QueuedConnection);
        });
    }
    persist();
    emit savedChanged();
}

// An answer about an older password is ignored. Saving "a" and then "b" before the first write
// ends: the answer for "a" finds "b" and returns, and the answer for "b" clears it. On failure the
// password stays in m_unsaved, so connects still use it, and the notice says why.
void NetworkServers::passwordStored(const QString &id, const QString &password,
                                    const std::optional<QString> &problem)
{
    if (m_unsaved.value(id) != password)
        return;  // typed again since, or removed
    if (!problem) {
        m_unsaved.remove(id);
        return;
    }
    Log::warning(Log::Area::app, u"Network server: "_s + *problem);
    m_notices.insert(id, *problem);
    emit statesChanged();
}

std::optional<QString> NetworkServers::notice(const Server &server) const
{
    const auto it = m_notices.constFind(server.id);
    return it == m_notices.constEnd() ? std::nullopt : std::optional(*it);
}

void NetworkServers::remove(const Server &server)
{
    // `server` may be an item of m_saved itself, gone once erased below.
    const QString id = server.id;
    m_unsaved.remove(id);
    m_notices.remove(id);
    // Called before the state is removed, because it needs the current mount point; its unmount
    // answer later finds no state and does nothing.
    disconnect(server);
    // Queued behind any write still pending for this id, so that write cannot bring the item back
    // after the removal.
    onKeyringThread([this, id] { m_passwords.remove(id); });
    m_saved.removeIf([&](const Server &s) { return s.id == id; });
    // Bumping the attempt makes every read, probe or mount already under way for this id drop its
    // result; a mount that succeeds meanwhile is released through dropUnused.
    m_attempts[id]++;
    if (m_states.remove(id))
        emit statesChanged();
    persist();
    emit savedChanged();
}

// Leaving m_wanted first keeps comeBack from remounting the share. Without a mount point the state
// goes idle at once; otherwise it waits for the unmount's answer.
void NetworkServers::disconnect(const Server &server)
{
    m_wanted.remove(server.id);
    // Connected, or still mounted after a disconnect that failed: either unmounts.
    const std::optional<QString> point = state(server).mountPoint;
    if (!point) {
        setState(server.id, State::idle());
        return;
    }
    const QString id = server.id;
    m_mounts.unmount(*point, [this, self = QPointer(this), id, point](const std::optional<QString> &error) {
        // A server removed meanwhile keeps no state.
        if (!self || !m_states.contains(id))
            return;
        const QString message = u"Couldn't disconnect: "_s + error.value_or(QString()) + u" (a file may still be open)."_s;
        // On error the mount point is kept in the state, so another disconnect can try the unmount
        // again.
        if (error)
            setState(id, State::stillMounted(message, *point));
        else
            setState(id, State::idle());
    });
}

// An unknown id is ignored, and an unchanged value neither persists nor emits.
void NetworkServers::setReconnect(const Server &server, bool on)
{
    for (Server &saved : m_saved) {
        if (saved.id != server.id)
            continue;
        if (saved.reconnect != on) {
            saved.reconnect = on;
            persist();
            emit savedChanged();
        }
        return;
    }
}

void NetworkServers::reconnectSaved()
{
    // Wanted even when this try fails (no network yet at launch): the network's
    // return tries again.
    // Each reads its password on a thread of its own: a locked keyring, asked to
    // unlock once, answers them all, instead of one after another. Writes still
    // under way come first, in the keyring's own order.
    QThreadPool &readers = m_keyring.activeThreadCount() > 0 ? m_keyring : m_launchReads;
    for (const Server &server : m_saved)
        if (server.reconnect) {
            m_wanted.insert(server.id);
            connectReading(readers, server, {});
        }
}

// Reads through the serial keyring pool, so a connect asked for after a save waits for that save's
// write.
void NetworkServers::connect(const Server &server, std::function<void()> finished)
{
    connectReading(m_keyring, server, std::move(finished));
}

// The state turns to connecting at once. The attempt number and any typed password are captured
// now, on the main thread, because the worker must not touch the hashes.
void NetworkServers::connectReading(QThreadPool &readers, const Server &server, std::function<void()> finished)
{
    setState(server.id, State::connecting());
    const int attempt = m_attempts.value(server.id);
    const auto typed = m_unsaved.constFind(server.id);
    const std::optional<QString> known = typed != m_unsaved.constEnd() ? std::optional(*typed) : std::nullopt;
    // The keyring may take seconds to answer: read it off the main thread.
    readers.start([this, self = QPointer(this), server, attempt, known, finished = std::move(finished)]() mutable {
        pthread_setname_np(pthread_self(), "Moxtrel.servers");
        // A typed password skips the keyring entirely.
        const PasswordRead read = known ? PasswordRead {known, std::nullopt} : m_passwords.get(server.id);
        QMetaObject::invokeMethod(
            self,
            [this, self, server, attempt, read, finished = std::move(finished)] {
                if (!self)
                    return;
                // The server was removed while its password was read. finished still runs, so a
                // caller waiting on it is not left hanging.
                if (m_attempts.value(server.id) != attempt) {
                    if (finished)
                        finished();
                    return;
                }
                // Without its password an account's connect fails with words that
                // blame the password; the keyring's own trouble is the true reason.
                if (!read.password && read.problem && !server.user.isEmpty()) {
                    setState(server.id, State::failed(*read.problem));
                    if (finished)
                        finished();
                    return;
                }
                connectWithPassword(server, read.password, finished);
            },
            Qt::QueuedConnection);
    });
}

// A typed password answers without the keyring but is still posted, so done never runs inside this
// call. The shared_ptr lets the worker and the posted call share one copy of the wrapped callback.
void NetworkServers::readPassword(const QString &id, QObject *context, std::function<void(std::optional<QString>)> done)
{
    // The answer goes by way of the store, which outlives every keyring task: posting
    // to `context` from the keyring thread would race with its deletion on the main
    // thread (a window closed while the keyring answers).
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(
        [target = QPointer<QObject>(context), done = std::move(done)](std::optional<QString> password) {
            if (target)
                done(std::move(password));
        });
    if (const auto typed = m_unsaved.constFind(id); typed != m_unsaved.constEnd()) {
        QMetaObject::invokeMethod(
            this, [answer, password = *typed] { (*answer)(password); }, Qt::QueuedConnection);
        return;
    }
    onKeyringThread([this, id, answer] {
        // Any keyring problem yields none here: this caller cannot tell a locked keyring from a
        // missing item.
        std::optional<QString> password = m_passwords.get(id).password;
        QMetaObject::invokeMethod(
            this, [answer, password = std::move(password)] { (*answer)(password); }, Qt::QueuedConnection);
    });
}

// There are three routes. SFTP lists a folder. A bare host name mounts straight away. A dotted
// name or an address is probed first, and one that does not answer fails without a mount attempt.
void NetworkServers::connectWithPassword(const Server &server, const std::optional<QString> &password,
                                         std::function<void()> finished)
{
    // Every ending checks the attempt: a server removed meanwhile gets no state.
    const int attempt = m_attempts.value(server.id);
    // finished runs even when the attempt is stale; only the state update is skipped.
    const auto done = [this, server, attempt, finished](const State &state) {
        if (m_attempts.value(server.id) == attempt) {
            setState(server.id, state);
            // Only the SFTP and early-failure endings come through here; mounts end in
            // finishMount, which marks the server wanted itself.
            if (state.phase == State::Phase::connected)
                m_wanted.insert(server.id);
        }
        if (finished)
            finished();
    };
    if (server.kind == Kind::sftp) {
        if (!m_sftp) {
            done(State::failed(u"SFTP isn't available."_s));
            return;
        }
        // An empty path lists the login folder.
        const QString folder = server.path.isEmpty() ? u"."_s : server.path;
        m_sftp->list(server, password, folder, [self = QPointer(this), done](std::optional<QString> error) {
            // The listing may answer on any thread, so the result is posted back to the store
            // before any state is touched.
            QMetaObject::invokeMethod(
                self,
                [self, done, error] {
                    if (self)
                        done(error ? State::failed(*error) : State::connected(std::nullopt));
                },
                Qt::QueuedConnection);
        });
        return;
    }
    const auto address = url(server);
    if (!address) {
        done(State::failed(u"The address isn't valid."_s));
        return;
    }
    // A bare name may only resolve through the share's own discovery (NetBIOS, mDNS),
    // which a TCP probe would not use: probe only dotted names and addresses.
    if (!server.host.contains(u'.') && !server.host.contains(u':')) {
        mountShare(server, *address, password, finished);
        return;
    }
    reachable(server.host, server.effectivePort(), m_probeMs, this,
              [this, server, address, password, finished, done](bool ok) {
                  if (ok)
                      mountShare(server, *address, password, finished);
                  else
                      done(State::failed(MountError {NetworkShares::unreachableCode}.message()));
              });
}

void NetworkServers::mountShare(const Server &server, const QUrl &address, const std::optional<QString> &password,
                                std::function<void()> finished)
{
    // The attempt is read again here, because a probe's answer may arrive after a removal that
    // happened during the probe.
    const int attempt = m_attempts.value(server.id);
    mount(address, server.user, password, [this, server, attempt, finished](qint32 code, const QString &point) {
        if (m_attempts.value(server.id) == attempt)
            finishMount(server, code, point);
        else if (code == 0)
            dropUnused(point);  // removed while it mounted
        if (finished)
            finished();
    });
}

void NetworkServers::finishMount(const Server &server, qint32 code, const QString &mountPoint)
{
    const QString kind = NetworkShares::shortName(server.kind);
    if (code == 0) {
        // Marked wanted so that resume or the network's return mounts it again.
        m_wanted.insert(server.id);
        setState(server.id, State::connected(mountPoint));
        Log::info(Log::Area::app, u"Network server: connected a "_s + kind + u" server"_s);
        return;
    }
    setState(server.id, State::failed(failureMessage(server, code)));
    Log::info(Log::Area::app,
              u"Network server: "_s + kind + u" connect failed ("_s + MountError {code}.message() + u')');
}

// An SMB server with no user name, failing with a code outside the explainsItself list, gets the
// Windows-account hint. With a user name set, the code's own message is used.
QString NetworkServers::failureMessage(const Server &server, qint32 code)
{
    if (!server.user.isEmpty() || explainsItself(code))
        return MountError {code}.message();
    if (server.kind == Kind::smb)
        return u"This share needs a user name and password. For a Windows PC, use its Windows account "
               "(the name and password you sign in to the PC with)."_s;
    return u"This server needs a user name and password."_s;
}

// Code 0 without a mount point becomes -1, so callers never see success without a folder. Code 17
// counts as success only when a matching mount turns up in the current list; otherwise the code is
// passed on as it came.
void NetworkServers::mount(const QUrl &url, const QString &user, const std::optional<QString> &password,
                           std::function<void(qint32, const QString &)> done)
{
    m_mounts.mount(url, user, password, [this, self = QPointer(this), url, done](const ShareMounts::Outcome &outcome) {
        if (!self)
            return;
        if (outcome.code == 0 && !outcome.mountPoint.isEmpty()) {
            done(0, outcome.mountPoint);
            return;
        }
        if (outcome.code == 17) {
            if (const auto existing = existingMount(url)) {
                done(0, *existing);
                return;
            }
        }
        done(outcome.code == 0 ? -1 : outcome.code, QString());
    });
}

// Adapts the current mount list to the pair form that the static overload matches against.
std::optional<QString> NetworkServers::existingMount(const QUrl &url) const
{
    QList<QPair<QUrl, QString>> list;
    for (const ShareMounts::Mounted &mounted : m_mounts.mounted())
        list << qMakePair(mounted.remountUrl, mounted.mountPoint);
    return existingMount(url, list);
}

std::optional<QString> NetworkServers::existingMount(const QUrl &url, const QList<QPair<QUrl, QString>> &mounted)
{
    const QString share = firstComponent(url);
    for (const auto &[remount, point] : mounted) {
        if (!remount.isValid() || point.isEmpty())
            continue;
        // The port as well: two servers on one host are two different shares.
        if (remount.scheme().toLower() == url.scheme().toLower()
            && remount.host().compare(url.host(), Qt::CaseInsensitive) == 0 && portOf(remount) == portOf(url)
            && firstComponent(remount) == share)
            return point;
    }
    return std::nullopt;
}

void NetworkServers::reachable(const QString &host, int port, int timeoutMs, QObject *context,
                               std::function<void(bool)> answer)
{
    // The refusal is still posted through context, so answer never runs inside this call.
    if (port < 0 || port > 65535 || host.isEmpty()) {
        QMetaObject::invokeMethod(
            context, [answer] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    QString target = host;
    // IPv6 literals come bracketed, as in "[fe80::1]", which becomes "fe80::1" for the socket.
    if (target.startsWith(u'[') && target.endsWith(u']'))
        target = target.mid(1, target.size() - 2);
    // The socket is parented to context, so if context is deleted first, the socket and its timer
    // go with it and answer never runs.
    auto *socket = new QTcpSocket(context);
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    // The socket goes with the first answer, so a late signal cannot answer twice.
    auto give = [socket, answer](bool ok) {
        if (socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        socket->abort();
        socket->deleteLater();
        answer(ok);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [give] { give(true); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [give](QAbstractSocket::SocketError error) {
        // A refusal means the host answered, so it counts as reachable; any other error does not.
        give(error == QAbstractSocket::ConnectionRefusedError);
    });
    QObject::connect(timer, &QTimer::timeout, socket, [give] { give(false); });
    timer->start(timeoutMs);
    socket->connectToHost(target, quint16(port));
}

// Only the first mount holding the folder is considered. It is unmounted unless a connected
// server's mount point lies within it, and an unmount error is ignored.
void NetworkServers::dropUnused(const QString &folder)
{
    // Another saved server may use the same share, at the same or another folder.
    for (const ShareMounts::Mounted &mounted : m_mounts.mounted()) {
        if (!ShareMounts::holds(mounted.mountPoint, folder))
            continue;
        const bool used = std::any_of(m_states.begin(), m_states.end(), [&](const State &state) {
            return state.phase == State::Phase::connected && state.mountPoint
                && ShareMounts::holds(mounted.mountPoint, *state.mountPoint);
        });
        if (!used)
            m_mounts.unmount(mounted.mountPoint, [](const std::optional<QString> &) {});
        return;
    }
}

void NetworkServers::onUnmounted(const QString &mountPoint)
{
    bool changed = false;
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        // Servers still connecting are skipped. Connected and still-mounted states whose point
        // lies inside the unmounted folder go idle, and one statesChanged covers them all.
        if (it->phase != State::Phase::connecting && it->mountPoint
            && ShareMounts::holds(mountPoint, *it->mountPoint)) {
            *it = State::idle();
            // Ejected elsewhere (or by our own disconnect): not wanted back until the
            // user connects it again.
            m_wanted.remove(it.key());
            changed = true;
        }
    }
    if (changed)
        emit statesChanged();
}

void NetworkServers::startBrowsing()
{
    if (m_browsing || !m_browser)
        return;
    // m_browsing only turns true when the browser starts, so later calls retry until it does.
    QStringList types;
    for (Kind kind : NetworkShares::allKinds())
        types << NetworkShares::serviceType(kind);
    // Not started (no system bus yet): the next showing of the list tries again.
    m_browsing = m_browser->start(types);
}

void NetworkServers::onFound(const Found &found, bool local)
{
    // This computer's own services are never worth offering.
    if (local || m_found.contains(found.id()))
        return;
    m_found.insert(found.id(), found);
    emit foundChanged();
}

QList<NetworkServers::Found> NetworkServers::unsavedFound() const
{
    QList<Found> list;
    for (const Found &found : m_found) {
        const bool saved = std::any_of(m_saved.begin(), m_saved.end(), [&](const Server &server) {
            // A found service counts as saved when a saved server has the same kind and host; the
            // port is not compared.
            return server.kind == found.kind && server.host == found.host;
        });
        if (!saved)
            list << found;
    }
    std::sort(list.begin(), list.end(), [](const Found &a, const Found &b) {
        return a.name != b.name ? a.name < b.name : NetworkShares::kindId(a.kind) < NetworkShares::kindId(b.kind);
    });
    return list;
}

QList<QPair<QString, QString>> NetworkServers::suggestedHosts() const
{
    QList<Found> list = m_found.values();
    // Sorted by name, then by kind, so a host seen under several services is named after its first
    // one in that order.
    std::stable_sort(list.begin(), list.end(), [](const Found &a, const Found &b) {
        return a.name != b.name ? a.name < b.name : NetworkShares::kindId(a.kind) < NetworkShares::kindId(b.kind);
    });
    QList<QPair<QString, QString>> hosts;
    QSet<QString> seen;
    for (const Found &found : list)
        if (!seen.contains(found.host)) {
            seen.insert(found.host);
            hosts << qMakePair(found.name, found.host);
        }
    return hosts;
}

// Servers already connected or connecting are skipped, so resume and network-return signals
// arriving close together do not start a second connect.
void NetworkServers::comeBack(const QString &why)
{
    // Only shares the user had connected and that have since dropped; the password
    // comes from the keyring as at any connect, and nothing ever asks for one.
    int count = 0;
    for (const Server &server : m_saved) {
        if (!m_wanted.contains(server.id))
            continue;
        const State::Phase phase = state(server).phase;
        if (phase == State::Phase::connected || phase == State::Phase::connecting)
            continue;
        connect(server);
        ++count;
    }
    if (count > 0)
        Log::info(Log::Area::app, u"Network server: reconnecting %1 share(s) after %2"_s.arg(count).arg(why));
}
