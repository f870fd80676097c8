/*
 * Tests NetworkServers on a fresh fixture store for each case: a temporary home, a preferences
 * file, in-memory passwords and fake mounts, made in init and dropped in cleanup. Cases drive the
 * store through save, connect, disconnect, remove and discovery, then read the outcome from its
 * states and signals, from the calls the fake mounts record, from the password store and from the
 * stored preferences. Some cases replace m_store or build a local store around their own password
 * store, browser or wake source. Connecting is asynchronous, so connectAndWait waits for the
 * connect callback before it reads the state.
 */
#include "StoreFixture.h"

#include "log/Log.h"
#include "platform/SystemWake.h"

#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <atomic>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Kind = NetworkServers::Kind;
using Server = NetworkServers::Server;
using State = NetworkServers::State;
using Phase = NetworkServers::State::Phase;

namespace {

// Each call makes a new id, so two calls with the same arguments still give two distinct servers.
// Every server it builds has no port set and has reconnect turned on.
Server server(Kind kind, const QString &host, const QString &user = {}, const QString &path = u"Media"_s)
{
    return Server {Server::newId(), u"Box"_s, kind, host, std::nullopt, path, user, true};
}

// A loopback port whose accept queue is full: connection attempts get no answer,
// as with a server behind a dropping firewall, without leaving the machine.
class SilentPort
{
public:
    // Listens on a loopback port the system picks (the zeroed address asks for port 0) and reads
    // the chosen port back with getsockname. It then opens three non-blocking connections that are
    // never accepted, more than a backlog of 0 takes. The pause lets those handshakes settle
    // before the port is used.
    SilentPort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int &filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        ::usleep(100000);
    }
    // Closes the fillers before the listener.
    ~SilentPort()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_fillers[3] = {-1, -1, -1};
    int m_port = 0;
};

}  // namespace

// Inherits the fixture privately, so its m_ members are used directly as the store and its
// collaborators.
class TestNetworkServers : public QObject, private StoreFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saveReplacesAndPersists();
    void passwordRules();
    void keyringTrouble_data();
    void keyringTrouble();
    void removeForgetsEverything();
    void removeTakesAnItemOfItsOwnList();
    void removeWhileConnecting_data();
    void removeWhileConnecting();
    void passwordAnswerSkipsAClosedWindow();
    void setReconnect();
    void loadsWhatAnotherProcessWrote();
    void connectOutcomes_data();
    void connectOutcomes();
    void probe_data();
    void probe();
    void guestAndCredentialsReachMount();
    void alreadyMounted();
    void existingMount_data();
    void existingMount();
    void disconnect();
    void unmountNoticeMakesIdle_data();
    void unmountNoticeMakesIdle();
    void reconnectSavedOnlyFlagged();
    void launchReadsDontQueue();
    void sftp();
    void comesBackAfterResume();
    void discovery();
    void nothingPersonalInLogOrPreferences();

private:
    // Connects and returns the state once the connect callback has run.
    State connectAndWait(const Server &server);
};

void TestNetworkServers::init()
{
    makeStore();
}

void TestNetworkServers::cleanup()
{
    dropStore();
}

State TestNetworkServers::connectAndWait(const Server &s)
{
    bool finished = false;
    m_store->connect(s, [&] { finished = true; });
    // On a timeout it only warns and returns the state as it stands, so the caller's comparison is
    // what fails.
    if (!QTest::qWaitFor([&] { return finished; }, 15000))
        qWarning("connect did not finish");
    return m_store->state(s);
}

void TestNetworkServers::saveReplacesAndPersists()
{
    // savedChanged fires once per save, a replacement included: three saves give 3.
    QSignalSpy changed(m_store.get(), &NetworkServers::savedChanged);
    Server a = server(Kind::smb, u"nas"_s);
    const Server b = server(Kind::ftp, u"ftp.lan"_s, {}, {});
    m_store->save(a, std::nullopt);
    m_store->save(b, std::nullopt);
    a.name = u"Renamed"_s;
    m_store->save(a, std::nullopt);
    // The renamed a keeps its id and so replaces its entry in place, staying ahead of b.
    QCOMPARE(m_store->saved(), (QList<Server> {a, b}));
    QCOMPARE(changed.count(), 3);
    const auto stored = m_preferences->data(NetworkServers::preferenceKey);
    QVERIFY(stored);
    QCOMPARE(*stored, NetworkShares::encodeServers({a, b}));
}

void TestNetworkServers::passwordRules()
{
    const Server s = server(Kind::smb, u"nas"_s, u"anna"_s);
    // The password argument has three meanings. Text stores it, std::nullopt keeps whatever is
    // stored, and an empty string deletes the stored password.
    m_store->save(s, u"pässwörd"_s);
    // Keyring writes are queued, so they are flushed before the password store is read.
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(s.id).password, std::optional(u"pässwörd"_s));
    m_store->save(s, std::nullopt);
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(s.id).password, std::optional(u"pässwörd"_s));
    m_store->save(s, u""_s);
    m_store->flushPasswords();
    QCOMPARE(m_passwords->get(s.id).password, std::nullopt);
}

// A keyring that refuses (locked, or none): a password typed is kept and used, the
// row says it wasn't saved; an account without its password is told why, not that
// its password is wrong; a guest connects regardless.
void TestNetworkServers::keyringTrouble_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("typed");  // a password typed in this session
    QTest::addColumn<QString>("outcome");  // "connected", or the failure

    const QString locked = u"The keyring is locked."_s;
    QTest::newRow("typed, not saved, still used") << u"anna"_s << true << u"connected"_s;
    QTest::newRow("account, nothing typed") << u"anna"_s << false << locked;
    QTest::newRow("guest") << u""_s << false << u"connected"_s;
}

void TestNetworkServers::keyringTrouble()
{
    QFETCH(QString, user);
    QFETCH(bool, typed);
    QFETCH(QString, outcome);
    // A problem text set on the memory store makes it refuse, as a locked keyring does.
    m_passwords->problem = u"The keyring is locked."_s;
    const Server s = server(Kind::smb, u"nas"_s, user);
    m_store->save(s, typed ? std::optional(u"typed-pw"_s) : std::nullopt);
    m_store->flushPasswords();
    // Lets the queued notice reach the store before it is read.
    QCoreApplication::processEvents();
    // The notice carries the keyring's own text only when there was a typed password it failed to
    // keep.
    QCOMPARE(m_store->notice(s), typed ? std::optional(*m_passwords->problem) : std::nullopt);

    const State state = connectAndWait(s);
    if (outcome != u"connected"_s) {
        QCOMPARE(state, State::failed(outcome));
        // With neither a stored nor a typed password, the account fails before any mount is tried.
        QVERIFY(m_mounts->calls.isEmpty());
        return;
    }
    QCOMPARE(state.phase, Phase::connected);
    QCOMPARE(m_mounts->calls.size(), 1);
    // The typed password reaches the mount although the keyring refused it; a guest mounts with
    // none.
    QCOMPARE(m_mounts->calls[0].password, typed ? std::optional(u"typed-pw"_s) : std::nullopt);
    // Once the keyring takes it, the notice goes.
    m_passwords->problem.reset();
    m_store->save(s, u"typed-pw"_s);
    m_store->flushPasswords();
    // Retried because the write lands through the queue.
    QTRY_COMPARE(m_passwords->get(s.id).password, std::optional(u"typed-pw"_s));
    QCOMPARE(m_store->notice(s), std::nullopt);
}

void TestNetworkServers::removeForgetsEverything()
{
    Server s = server(Kind::smb, u"nas"_s, u"anna"_s);
    m_store->save(s, u"pw"_s);
    QCOMPARE(connectAndWait(s).phase, Phase::connected);
    m_store->remove(s);
    // Removing a connected server unmounts the mount point its connect returned.
    QCOMPARE(m_mounts->unmountCalls, QStringList {u"/run/user/gvfs/share"_s});
    QVERIFY(m_store->saved().isEmpty());
    m_store->flushPasswords();
    QCOMPARE(m_passwords->count(), 0);
    QTest::qWait(20);  // the unmount completes after the removal
    QCOMPARE(m_store->state(s), State::idle());
    // The stored list is now the empty JSON array.
    QCOMPARE(*m_preferences->data(NetworkServers::preferenceKey), QByteArray("[]"));
}

void TestNetworkServers::removeTakesAnItemOfItsOwnList()
{
    // Made in place, so the store's list holds the only copy of each id.
    m_store->save(server(Kind::smb, u"nas"_s), u"one"_s);
    m_store->save(server(Kind::ftp, u"ftp.lan"_s), u"two"_s);
    m_store->flushPasswords();
    const Server kept = m_store->saved().last();
    // The argument is taken from the store's own list, which this very call changes.
    m_store->remove(m_store->saved().first());
    QCOMPARE(m_store->saved(), QList<Server> {kept});
    m_store->flushPasswords();
    // Only the removed server's password goes; the other keeps its own.
    QCOMPARE(m_passwords->count(), 1);
    QCOMPARE(m_passwords->get(kept.id).password, std::optional(u"two"_s));
    QCOMPARE(*m_preferences->data(NetworkServers::preferenceKey), NetworkShares::encodeServers({kept}));
}

void TestNetworkServers::removeWhileConnecting_data()
{
    // Each row leaves the connect waiting at a different step when the server is removed: in the
    // SFTP listing, in the probe, or in the mount.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("answer");  // "sftp", "probe" (unreachable) or "mount"
    QTest::addColumn<int>("code");
    QTest::newRow("sftp listed") << int(Kind::sftp) << u"sftp"_s << 0;
    QTest::newRow("sftp refused") << int(Kind::sftp) << u"sftp"_s << 13;
    QTest::newRow("probe found nothing") << int(Kind::smb) << u"probe"_s << 0;
    QTest::newRow("mounted") << int(Kind::smb) << u"mount"_s << 0;
    QTest::newRow("mount failed") << int(Kind::smb) << u"mount"_s << 13;
}

void TestNetworkServers::removeWhileConnecting()
{
    QFETCH(int, kind);
    QFETCH(QString, answer);
    QFETCH(int, code);
    FakeSftp sftp;
    // With hold set, the fake listing blocks until release() and raises held once it has been
    // reached.
    sftp.hold = true;
    if (code != 0)
        sftp.error = u"The server didn't accept the user name or password."_s;
    m_store->setSftpListing(&sftp);
    SilentPort silent;
    // A short probe timeout, so the silent port fails the probe quickly.
    m_store->setProbeTimeout(300);
    // Only the probe row uses a numeric address with the silent port. A bare name like "nas" is
    // not probed, as probe_data shows.
    Server s = server(Kind(kind), answer == u"probe"_s ? u"127.0.0.1"_s : u"nas"_s, u"anna"_s);
    if (answer == u"probe"_s)
        s.port = silent.port();
    m_store->save(s, u"pw"_s);
    m_mounts->next = {code, code == 0 ? u"/gvfs/s"_s : QString()};
    m_mounts->mountedList = {{QUrl(u"smb://nas/Media"_s), u"/gvfs/s"_s}};

    bool finished = false;
    m_store->connect(s, [&] { finished = true; });
    if (answer == u"sftp"_s)
        QVERIFY(QTest::qWaitFor([&] { return bool(sftp.held); }));
    else
        m_store->flushPasswords();  // past the keyring, now probing or mounting
    QCoreApplication::processEvents();
    // The server is removed while its connect is still under way.
    m_store->remove(s);
    // Made after the removal, so the spy counts only what the late outcome changes, and 0 is
    // expected.
    QSignalSpy states(m_store.get(), &NetworkServers::statesChanged);
    sftp.release();
    QVERIFY(QTest::qWaitFor([&] { return finished; }));
    // Gives the unmount of a late mount time to complete.
    QTest::qWait(20);
    QCOMPARE(m_store->state(s), State::idle());
    QCOMPARE(states.count(), 0);
    // A share mounted for the removed server goes again.
    const bool mounted = answer == u"mount"_s && code == 0;
    QCOMPARE(m_mounts->unmountCalls, mounted ? QStringList {u"/gvfs/s"_s} : QStringList {});
}

void TestNetworkServers::passwordAnswerSkipsAClosedWindow()
{
    // A keyring that answers only when let go, as one that asks to be unlocked.
    class HeldPasswords final : public PasswordStore
    {
    public:
        // get releases asked and then blocks on answer, which lets the test act while the keyring
        // is busy.
        QSemaphore asked, answer;
        PasswordRead get(const QString &) const override
        {
            // The casts are needed because get is const.
            const_cast<QSemaphore &>(asked).release();
            const_cast<QSemaphore &>(answer).acquire();
            return {u"pw"_s, std::nullopt};
        }
        std::optional<QString> set(const QString &, const QString &) override { return std::nullopt; }
        void remove(const QString &) override {}
    } passwords;
    NetworkServers store(*m_preferences, passwords, *m_mounts);
    auto window = std::make_unique<QObject>();
    QObject open;
    QStringList answered;
    // Two reads of the same id: the first is tied to a window that is deleted below, the second to
    // one that stays open.
    store.readPassword(u"id"_s, window.get(), [&](const std::optional<QString> &) { answered << u"closed"_s; });
    store.readPassword(u"id"_s, &open, [&](const std::optional<QString> &pw) { answered << pw.value_or(u"none"_s); });
    QVERIFY(passwords.asked.tryAcquire(1, 10000));
    window.reset();  // closed while the keyring is busy
    // Two answers are enough whether the store asks once or once per read.
    passwords.answer.release(2);
    store.flushPasswords();
    // Only the open window's callback runs.
    QTRY_COMPARE(answered, QStringList {u"pw"_s});
    // A later turn of the event loop brings no late callback from the closed window.
    QCoreApplication::processEvents();
    QCOMPARE(answered, QStringList {u"pw"_s});
}

void TestNetworkServers::setReconnect()
{
    const Server s = server(Kind::nfs, u"nas"_s);
    m_store->save(s, std::nullopt);
    // The flag is changed in the store's list and written to preferences at once.
    m_store->setReconnect(s, false);
    QVERIFY(!m_store->saved().first().reconnect);
    QVERIFY(!NetworkShares::decodeServers(*m_preferences->data(NetworkServers::preferenceKey))->first().reconnect);
    QSignalSpy changed(m_store.get(), &NetworkServers::savedChanged);
    m_store->setReconnect(server(Kind::nfs, u"other"_s), true);  // not saved: nothing
    m_store->setReconnect(s, false);  // no change: nothing
    QCOMPARE(changed.count(), 0);
}

void TestNetworkServers::loadsWhatAnotherProcessWrote()
{
    const Server s = server(Kind::afp, u"tc"_s);
    // A second Preferences on the same file stands in for another process writing it.
    Preferences other(m_preferences->filePath());
    other.setData(NetworkServers::preferenceKey, NetworkShares::encodeServers({s}));
    QSignalSpy changed(m_store.get(), &NetworkServers::savedChanged);
    // The reload makes the store take the new list, raising one savedChanged.
    m_preferences->reload();
    QCOMPARE(m_store->saved(), QList<Server> {s});
    QCOMPARE(changed.count(), 1);
    other.setData(NetworkServers::preferenceKey, "[{\"broken\":1}]");
    m_preferences->reload();
    QCOMPARE(m_store->saved(), QList<Server> {s});  // undecodable: left as it was
}

void TestNetworkServers::connectOutcomes_data()
{
    // The expected message depends on kind, user and code together. A guest on smb gets the
    // Windows hint for 80 or 13, while a guest on ftp or webdav gets the plain one for 13 or an
    // unknown 22. Codes 2, 65 and 61 give the same text with or without a user, and a user with an
    // unknown code sees the number itself.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");  // empty: connected

    const QString windows = u"This share needs a user name and password. For a Windows PC, use its Windows account "
                            "(the name and password you sign in to the PC with)."_s;
    const QString needs = u"This server needs a user name and password."_s;
    const QString missing = u"That share or folder doesn't exist on the server."_s;
    const QString unreachable =
        u"Couldn't reach the server. Check the address and that it's on the same network (or VPN)."_s;
    QTest::newRow("mounted") << int(Kind::smb) << u"anna"_s << 0 << u""_s;
    QTest::newRow("guest smb login refused") << int(Kind::smb) << u""_s << 80 << windows;
    QTest::newRow("guest smb permission") << int(Kind::smb) << u""_s << 13 << windows;
    QTest::newRow("guest ftp refused") << int(Kind::ftp) << u""_s << 13 << needs;
    QTest::newRow("guest webdav unknown code") << int(Kind::webdav) << u""_s << 22 << needs;
    QTest::newRow("guest missing share") << int(Kind::smb) << u""_s << 2 << missing;
    QTest::newRow("guest unreachable") << int(Kind::nfs) << u""_s << 65 << unreachable;
    QTest::newRow("guest refused port") << int(Kind::ftp) << u""_s << 61
                                        << u"The server refused the connection. Is file sharing turned on, "
                                           "and is the port right?"_s;
    QTest::newRow("user wrong password") << int(Kind::smb) << u"anna"_s << 13
                                         << u"The server didn't accept the user name or password."_s;
    QTest::newRow("user unknown code") << int(Kind::smb) << u"anna"_s << 22 << u"Couldn't connect (error 22)."_s;
    QTest::newRow("user cancelled") << int(Kind::afp) << u"anna"_s << -128 << u"The connection was cancelled."_s;
    QTest::newRow("user no mount point") << int(Kind::ftp) << u"anna"_s << -1 << u"Couldn't connect (error -1)."_s;
}

void TestNetworkServers::connectOutcomes()
{
    QFETCH(int, kind);
    QFETCH(QString, user);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Server s = server(Kind(kind), u"nas"_s, user);
    m_store->save(s, std::nullopt);
    // A mount point is given back only on success.
    m_mounts->next = {code, code == 0 ? u"/run/gvfs/smb-share:server=nas,share=media"_s : QString()};
    QSignalSpy states(m_store.get(), &NetworkServers::statesChanged);
    const State state = connectAndWait(s);
    QCOMPARE(states.count(), 2);  // connecting, then the outcome
    if (message.isEmpty()) {
        QCOMPARE(state, State::connected(u"/run/gvfs/smb-share:server=nas,share=media"_s));
        // mountPoint() agrees with the state's mount point, and is empty after a failure.
        QCOMPARE(m_store->mountPoint(s), state.mountPoint);
    } else {
        QCOMPARE(state, State::failed(message));
        QCOMPARE(m_store->mountPoint(s), std::nullopt);
    }
    // A failed connect leaves the server saved.
    QCOMPARE(m_store->saved(), QList<Server> {s});
}

void TestNetworkServers::probe_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");  // "open", "refused" or "silent"
    QTest::addColumn<bool>("mounted");

    // Bare host names skip the probe, so even the silent port mounts. Numeric addresses, IPv6 with
    // or without brackets, are probed: a listener or a refusal both count as reachable, and only
    // silence fails.
    QTest::newRow("bare name is not probed") << u"nas"_s << u"silent"_s << true;
    QTest::newRow("ipv4 listening") << u"127.0.0.1"_s << u"open"_s << true;
    QTest::newRow("ipv4 refused counts as reachable") << u"127.0.0.1"_s << u"refused"_s << true;
    QTest::newRow("ipv4 silent") << u"127.0.0.1"_s << u"silent"_s << false;
    QTest::newRow("ipv6 refused") << u"::1"_s << u"refused"_s << true;
    QTest::newRow("ipv6 bracketed refused") << u"[::1]"_s << u"refused"_s << true;
}

void TestNetworkServers::probe()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, mounted);
    QTcpServer open;
    QVERIFY(open.listen(QHostAddress::Any));
    SilentPort silent;
    int number = 0;
    if (port == u"open"_s) {
        number = open.serverPort();
    } else if (port == u"silent"_s) {
        number = silent.port();
    } else {
        // The closed server goes out of scope at the end of this block, so nothing listens on its
        // port by the time the connect runs.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::Any));
        number = closed.serverPort();
    }
    Server s = server(Kind::smb, host, u"anna"_s);
    s.port = number;
    m_store->save(s, std::nullopt);
    // The probe gets 700 ms before a silent port counts as unreachable.
    m_store->setProbeTimeout(700);
    const State state = connectAndWait(s);
    QCOMPARE(m_mounts->calls.size(), mounted ? 1 : 0);
    if (!mounted)
        QCOMPARE(state,
                 State::failed(u"Couldn't reach the server. Check the address and that it's on the same "
                               "network (or VPN)."_s));
}

void TestNetworkServers::guestAndCredentialsReachMount()
{
    const Server guest = server(Kind::smb, u"nas"_s, {}, u" Media/Movies "_s);
    m_store->save(guest, std::nullopt);
    connectAndWait(guest);
    Server user = server(Kind::ftp, u"nas"_s, u"anna"_s, {});
    user.port = 2121;
    m_store->save(user, u"s3cret"_s);
    connectAndWait(user);
    QCOMPARE(m_mounts->calls.size(), 2);
    QCOMPARE(m_mounts->calls[0].url, QUrl(u"smb://nas/Media/Movies"_s));
    QCOMPARE(m_mounts->calls[0].user, u""_s);
    QCOMPARE(m_mounts->calls[0].password, std::nullopt);
    QCOMPARE(m_mounts->calls[1].url, QUrl(u"ftp://nas:2121"_s));
    QCOMPARE(m_mounts->calls[1].user, u"anna"_s);
    QCOMPARE(m_mounts->calls[1].password, std::optional(u"s3cret"_s));
}

void TestNetworkServers::alreadyMounted()
{
    const Server s = server(Kind::smb, u"NAS"_s, u"anna"_s, u"media/x"_s);
    m_store->save(s, std::nullopt);
    // The mount itself fails with code 17 and gives no mount point.
    m_mounts->next = {17, {}};
    m_mounts->mountedList = {{QUrl(u"smb://nas/Media/"_s), u"/gvfs/smb-share:server=nas,share=media"_s}};
    QCOMPARE(connectAndWait(s), State::connected(u"/gvfs/smb-share:server=nas,share=media"_s));
    m_mounts->mountedList.clear();
    // With no existing mount, code 17 is reported as it is.
    QCOMPARE(connectAndWait(s), State::failed(u"Couldn't connect (error 17)."_s));
}

void TestNetworkServers::existingMount_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("mounted");
    QTest::addColumn<bool>("found");
    // Scheme, host, port and share must all match, with host and share compared case-insensitively
    // and folders below the share ignored. The default port written out matches an omitted one,
    // and a mounted root does not serve a share that is wanted.
    QTest::newRow("same share") << u"smb://nas/media"_s << u"smb://nas/media/"_s << true;
    QTest::newRow("host and share in other case") << u"smb://NAS/Media/Movies"_s << u"smb://nas/MEDIA/"_s << true;
    QTest::newRow("other share") << u"smb://nas/media"_s << u"smb://nas/photos/"_s << false;
    QTest::newRow("other host") << u"smb://nas/media"_s << u"smb://nas2/media/"_s << false;
    QTest::newRow("other scheme") << u"smb://nas/media"_s << u"afp://nas/media/"_s << false;
    QTest::newRow("ftp root") << u"ftp://127.0.0.1:2121"_s << u"ftp://127.0.0.1:2121/"_s << true;
    QTest::newRow("ftp other port") << u"ftp://127.0.0.1:2121"_s << u"ftp://127.0.0.1:2122/"_s << false;
    QTest::newRow("default port written out") << u"ftp://h"_s << u"ftp://h:21/"_s << true;
    QTest::newRow("share wanted, root mounted") << u"smb://nas/media"_s << u"smb://nas/"_s << false;
}

void TestNetworkServers::existingMount()
{
    QFETCH(QString, wanted);
    QFETCH(QString, mounted);
    QFETCH(bool, found);
    // A non-matching entry comes first, so the match must be found past it.
    const QList<QPair<QUrl, QString>> list {{QUrl(u"file:///elsewhere"_s), u"/x"_s}, {QUrl(mounted), u"/mnt/p"_s}};
    QCOMPARE(NetworkServers::existingMount(QUrl(wanted), list), found ? std::optional(u"/mnt/p"_s) : std::nullopt);
}

void TestNetworkServers::disconnect()
{
    const Server s = server(Kind::smb, u"nas"_s, u"anna"_s);
    m_store->save(s, std::nullopt);
    connectAndWait(s);
    // The fake unmount fails with this text, and the store adds a hint about an open file.
    m_mounts->unmountError = u"Device or resource busy"_s;
    m_store->disconnect(s);
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(s).phase == Phase::failed; }));
    QCOMPARE(m_store->state(s).message, u"Couldn't disconnect: Device or resource busy (a file may still be open)."_s);
    // Still mounted: Disconnect tries again without a Connect in between.
    m_mounts->unmountError.reset();
    m_mounts->unmountCalls.clear();
    m_store->disconnect(s);
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(s) == State::idle(); }));
    QCOMPARE(m_mounts->unmountCalls, QList<QString> {m_mounts->next.mountPoint});
    // A failed disconnect, then the file manager ejects it: nothing is left to undo.
    connectAndWait(s);
    m_mounts->unmountError = u"Device or resource busy"_s;
    m_store->disconnect(s);
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(s).phase == Phase::failed; }));
    // A notice that the mount went away turns the failed state idle.
    emit m_mounts->unmounted(m_mounts->next.mountPoint);
    QCOMPARE(m_store->state(s), State::idle());
    m_mounts->unmountError.reset();
    // Not connected: idle at once, nothing asked of the system.
    m_mounts->unmountCalls.clear();
    m_store->disconnect(s);
    QCOMPARE(m_store->state(s), State::idle());
    QVERIFY(m_mounts->unmountCalls.isEmpty());
}

void TestNetworkServers::unmountNoticeMakesIdle_data()
{
    QTest::addColumn<QString>("gone");  // the root of the share that went away
    QTest::addColumn<bool>("aIdle");
    QTest::addColumn<bool>("bIdle");
    // a is open at a folder of its share, b at the root of another.
    QTest::newRow("a's share") << u"/gvfs/a"_s << true << false;
    QTest::newRow("b's share") << u"/gvfs/ab"_s << false << true;
    // A notice for a folder below a's mount point leaves a connected. Only its share root, or
    // something above it, makes it idle.
    QTest::newRow("a folder of a's share only") << u"/gvfs/a/Media/Movies/Old"_s << false << false;
    QTest::newRow("another share") << u"/gvfs/c"_s << false << false;
}

void TestNetworkServers::unmountNoticeMakesIdle()
{
    QFETCH(QString, gone);
    QFETCH(bool, aIdle);
    QFETCH(bool, bIdle);
    const Server a = server(Kind::ftp, u"nas"_s, u"anna"_s, u"Media/Movies"_s);
    const Server b = server(Kind::smb, u"nas"_s, u"bob"_s, u"Other"_s);
    m_store->save(a, std::nullopt);
    m_store->save(b, std::nullopt);
    // a's mount point is a folder inside the share rooted at /gvfs/a.
    m_mounts->next = {0, u"/gvfs/a/Media/Movies"_s};
    connectAndWait(a);
    m_mounts->next = {0, u"/gvfs/ab"_s};
    connectAndWait(b);
    emit m_mounts->unmounted(gone);
    QCOMPARE(m_store->state(a), aIdle ? State::idle() : State::connected(u"/gvfs/a/Media/Movies"_s));
    QCOMPARE(m_store->state(b), bIdle ? State::idle() : State::connected(u"/gvfs/ab"_s));
}

void TestNetworkServers::reconnectSavedOnlyFlagged()
{
    Server on = server(Kind::smb, u"one"_s, u"u"_s);
    Server off = server(Kind::smb, u"two"_s, u"u"_s);
    off.reconnect = false;
    m_store->save(on, std::nullopt);
    m_store->save(off, std::nullopt);
    m_store->reconnectSaved();
    // reconnectSaved marks the flagged server as connecting before it returns.
    QCOMPARE(m_store->state(on).phase, Phase::connecting);
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(on).phase == Phase::connected; }));
    QCOMPARE(m_mounts->calls.size(), 1);
    QCOMPARE(m_mounts->calls[0].url.host(), u"one"_s);
    QCOMPARE(m_store->state(off), State::idle());
}

void TestNetworkServers::launchReadsDontQueue()
{
    // A locked keyring: every read waits until it is unlocked.
    class LockedPasswords final : public PasswordStore
    {
    public:
        // Each read counts itself and waits on the semaphore, then gives the permit back, so a
        // single release lets every waiting read through.
        PasswordRead get(const QString &) const override
        {
            ++waiting;
            unlocked.acquire();
            unlocked.release();
            return {u"pw"_s, std::nullopt};
        }
        std::optional<QString> set(const QString &, const QString &) override { return std::nullopt; }
        void remove(const QString &) override {}
        mutable std::atomic<int> waiting {0};
        mutable QSemaphore unlocked;
    } locked;
    auto store = std::make_unique<NetworkServers>(*m_preferences, locked, *m_mounts);
    QList<Server> servers;
    for (const QString &host : {u"one"_s, u"two"_s, u"three"_s}) {
        servers << server(Kind::smb, host, u"u"_s);
        store->save(servers.last(), std::nullopt);
    }
    store->reconnectSaved();
    // All three wait on the one unlock, not one after another.
    const bool together = QTest::qWaitFor([&] { return locked.waiting == 3; }, 5000);
    // Released before the verdict, so a failing case does not leave reads blocked.
    locked.unlocked.release();
    QVERIFY2(together, qPrintable(u"%1 read(s) waiting"_s.arg(locked.waiting.load())));
    QVERIFY(QTest::qWaitFor([&] {
        return std::all_of(servers.begin(), servers.end(),
                           [&](const Server &s) { return store->state(s).phase == Phase::connected; });
    }));
    QCOMPARE(m_mounts->calls.size(), 3);
    store.reset();
}

void TestNetworkServers::sftp()
{
    FakeSftp sftp;
    const Server s = server(Kind::sftp, u"box"_s, u"anna"_s, {});
    m_store->save(s, u"pw"_s);
    // Without a listing set, an SFTP connect fails at once.
    QCOMPARE(connectAndWait(s), State::failed(u"SFTP isn't available."_s));
    m_store->setSftpListing(&sftp);
    // SFTP connects by listing the top folder "." instead of mounting, so there is no mount point.
    QCOMPARE(connectAndWait(s), State::connected(std::nullopt));
    QCOMPARE(sftp.folders, QStringList {u"."_s});
    QCOMPARE(sftp.passwords.first(), std::optional(u"pw"_s));
    sftp.error = u"The server didn't accept the user name or password."_s;
    QCOMPARE(connectAndWait(s), State::failed(*sftp.error));
    // No SFTP connect ever reaches the mounts.
    QVERIFY(m_mounts->calls.isEmpty());
    m_store->disconnect(s);
    QCOMPARE(m_store->state(s), State::idle());
}

void TestNetworkServers::comesBackAfterResume()
{
    SystemWake wake(false);
    // Rebuilt with the wake source, which the fixture's store lacks.
    m_store = std::make_unique<NetworkServers>(*m_preferences, *m_passwords, *m_mounts, nullptr, &wake);
    Server ejected = server(Kind::smb, u"nas"_s, u"anna"_s);
    Server disconnected = server(Kind::smb, u"nas"_s, u"anna"_s, u"Other"_s);
    const Server atLaunch = server(Kind::smb, u"nas"_s, u"anna"_s, u"Third"_s);
    Server never = server(Kind::smb, u"nas"_s, u"anna"_s, u"Fourth"_s);
    // Only atLaunch is flagged to connect when the application opens.
    ejected.reconnect = disconnected.reconnect = never.reconnect = false;
    for (const Server &s : {ejected, disconnected, atLaunch, never})
        m_store->save(s, u"pw"_s);
    // The network isn't there yet at launch.
    m_mounts->next = {65, {}};
    m_store->reconnectSaved();
    // The flagged server fails because the mount answers 65.
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(atLaunch).phase == Phase::failed; }));
    m_mounts->next = {0, u"/gvfs/a"_s};
    connectAndWait(ejected);
    m_mounts->next = {0, u"/gvfs/b"_s};
    connectAndWait(disconnected);
    m_store->disconnect(disconnected);  // the user's own disconnect is kept
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(disconnected) == State::idle(); }));
    emit m_mounts->unmounted(u"/gvfs/a"_s);  // ejected in the file manager: kept too
    QCOMPARE(m_store->state(ejected), State::idle());

    m_mounts->calls.clear();
    m_mounts->next = {0, u"/gvfs/c"_s};
    // A resume retries only the flagged server that failed at launch, with its stored password.
    // The ejected and the user-disconnected servers stay idle, and never was never connected.
    emit wake.resumed();
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(atLaunch).phase == Phase::connected; }));
    QCOMPARE(m_mounts->calls.size(), 1);
    QCOMPARE(m_mounts->calls[0].url, *NetworkServers::url(atLaunch));
    QCOMPARE(m_mounts->calls[0].password, std::optional(u"pw"_s));
    for (const Server &s : {ejected, disconnected, never})
        QCOMPARE(m_store->state(s), State::idle());
    // Still connected: the network returning changes nothing.
    emit wake.networkReturned();
    QTest::qWait(50);
    QCOMPARE(m_mounts->calls.size(), 1);
    // The log gives only a count of shares, never a name.
    QVERIFY(Log::tail(20).join(u'\n').contains(u"Network server: reconnecting 1 share(s) after resume"_s));
    // Connected again by the user, the ejected share is wanted again.
    m_mounts->next = {0, u"/gvfs/a"_s};
    connectAndWait(ejected);
    m_mounts->next = {65, {}};
    connectAndWait(ejected);  // failed: dropped with the network
    m_mounts->next = {0, u"/gvfs/a"_s};
    // The ejected share was connected by the user again and then failed, so the network returning
    // connects it once more.
    emit wake.networkReturned();
    QVERIFY(QTest::qWaitFor([&] { return m_store->state(ejected).phase == Phase::connected; }));
}

void TestNetworkServers::discovery()
{
    FakeBrowser browser;
    m_store = std::make_unique<NetworkServers>(*m_preferences, *m_passwords, *m_mounts, &browser);
    // No discovery service yet: each showing of the list tries again until it starts.
    browser.available = false;
    m_store->startBrowsing();
    m_store->startBrowsing();
    // Each start while the service is unavailable counts, 2 so far. Once running, later calls no
    // longer start it: 3 in total.
    QCOMPARE(browser.starts, 2);
    browser.available = true;
    m_store->startBrowsing();
    m_store->startBrowsing();
    QCOMPARE(browser.starts, 3);
    // Seven service types are browsed, with smb first.
    QCOMPARE(browser.types.size(), 7);
    QCOMPARE(browser.types.first(), u"_smb._tcp"_s);
    QSignalSpy found(m_store.get(), &NetworkServers::foundChanged);
    emit browser.resolved({u"Zeta"_s, u"_smb._tcp"_s, u"10.0.0.9"_s, 445, false});
    emit browser.resolved({u"Alpha"_s, u"_sftp-ssh._tcp"_s, u"10.0.0.2"_s, 22, false});
    emit browser.resolved({u"Alpha"_s, u"_smb._tcp"_s, u"10.0.0.2"_s, 445, false});
    emit browser.resolved({u"Alpha"_s, u"_smb._tcp"_s, u"10.0.0.3"_s, 445, false});  // known id: kept first
    emit browser.resolved({u"Mine"_s, u"_smb._tcp"_s, u"10.0.0.1"_s, 445, true});  // this computer
    emit browser.resolved({u"Printer"_s, u"_ipp._tcp"_s, u"10.0.0.7"_s, 631, false});
    // Three entries are kept: Zeta and Alpha on smb, and Alpha on sftp. The local service and the
    // _ipp._tcp one are left out.
    QCOMPARE(found.count(), 3);
    QCOMPARE(m_store->found().size(), 3);

    // Saving the sftp server at Alpha's address hides sftp:Alpha from the offered list. The rest
    // is offered in name order.
    Server saved = server(Kind::sftp, u"10.0.0.2"_s);
    m_store->save(saved, std::nullopt);
    QStringList offered;
    for (const auto &f : m_store->unsavedFound())
        offered << f.id() + u'@' + f.host + u':' + QString::number(f.port);
    QCOMPARE(offered, (QStringList {u"smb:Alpha@10.0.0.2:445"_s, u"smb:Zeta@10.0.0.9:445"_s}));
    // One suggestion per name, in name order.
    const auto hosts = m_store->suggestedHosts();
    QCOMPARE(hosts.size(), 2);
    QCOMPARE(hosts[0], qMakePair(u"Alpha"_s, u"10.0.0.2"_s));
    QCOMPARE(hosts[1], qMakePair(u"Zeta"_s, u"10.0.0.9"_s));
}

void TestNetworkServers::nothingPersonalInLogOrPreferences()
{
    // The values are distinctive, so finding them in the log or the file cannot be a chance match.
    const QString host = u"privatehostname"_s, user = u"privateusername"_s, password = u"pw-7f3a9c"_s;
    Server s = server(Kind::smb, host, user);
    m_store->save(s, password);
    // The first connect fails with 13 and the second one succeeds, so both log lines are produced.
    m_mounts->next = {13, {}};
    connectAndWait(s);
    m_mounts->next = {0, u"/gvfs/x"_s};
    connectAndWait(s);
    const QString log = Log::tail(50).join(u'\n');
    QVERIFY(
        log.contains(u"Network server: SMB connect failed (The server didn't accept the user name or password.)"_s));
    QVERIFY(log.contains(u"Network server: connected a SMB server"_s));
    for (const QString &personal : {host, user, password})
        QVERIFY2(!log.contains(personal), qPrintable(personal));
    // Preferences are written behind; the flush puts them in the file before it is read.
    QVERIFY(m_preferences->flush());  // written behind
    QFile file(m_preferences->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(!stored.contains(password.toUtf8()));
    // The password must not appear in the file in base64 either.
    QVERIFY(!stored.contains(QByteArray(password.toUtf8()).toBase64()));
}

QTEST_GUILESS_MAIN(TestNetworkServers)
#include "tst_networkservers.moc"
