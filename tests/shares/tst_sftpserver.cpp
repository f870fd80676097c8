/*
 * Tests the SFTP client against a real sshd on loopback. initTestCase fills the server's home with
 * awkwardly named files and folders, a symlink and a folder of a thousand files, which the tests
 * then list, download and upload. Each test gets a job from the client, and usually runs it
 * through finished(), which owns it, starts it and hands it back only if `finished` came exactly
 * once. If the server can't start, m_skip holds the reason and REQUIRE_SERVER turns every test
 * into a skip. Failure tests aim the client at a closed port or a SilentServer, and scan /proc for
 * the port number to watch the tool and its ssh come and go.
 */
#include "shares/SFTPClient.h"
#include "shares/SFTPTestData.h"
#include "support/SshServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;
using namespace SFTPTestData;
using Entry = SFTPClient::Entry;
using Outcome = SFTPJob::Outcome;

namespace {

// Processes whose /proc/PID/`what` (NUL-separated) holds `needle`.
QStringList processesWith(const QString &what, const QByteArray &needle)
{
    // Every directory under /proc is tried, not only numeric ones; a process that has exited or
    // whose file can't be opened is simply left out.
    QStringList found;
    const QStringList pids = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile file(u"/proc/"_s + pid + u'/' + what);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found << pid;
    }
    return found;
}

// Processes whose command line carries `marker` (a port number): the tool and its ssh.
int processesMentioning(const QString &marker)
{
    // Counts matching processes rather than naming them; with no match the count is 0, which is
    // what the tests wait for once the tool has stopped.
    return int(processesWith(u"cmdline"_s, marker.toUtf8()).size());
}

}  // namespace

// The client against a real sshd on loopback with a throwaway user (root only).
class TestSFTPServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listsAFolder();
    void listsAFolderWithAwkwardName();
    void namesStartingWithADash();
    void listsAThousandEntries();
    void downloads();
    void uploads();
    void serverFailures_data();
    void serverFailures();
    void silentServerTimesOut();
    void timeLimitStopsTheTool();
    void cancelStopsTheTool();
    void runsSideBySideAndOnAWorkerThread();
    // Qt runs the slots in the order declared, so this one goes last and no earlier test sees the
    // new key.
    void changedHostKeyIsRefused();  // last: it changes the server's key

private:
    // With no arguments the client logs in with the test password on the server's own port;
    // passing std::nullopt for the password or another port sets up the failure cases.
    SFTPClient client(std::optional<QString> pass = password, std::optional<int> port = {}) const;
    std::unique_ptr<SFTPJob> finished(SFTPJob *job);

    // Null until initTestCase, and released in cleanupTestCase.
    std::unique_ptr<SshServer> m_server;
    // Empty once the server is running; otherwise it holds the reason every test is skipped.
    QString m_skip;
    // Local side of downloads and uploads; it must be valid before any of them runs.
    QTemporaryDir m_local;
};

// The do/while(false) wrapper lets the macro stand as one statement; QSKIP returns from the
// calling test.
#define REQUIRE_SERVER()                                                                                               \
    do {                                                                                                               \
        if (!m_skip.isEmpty())                                                                                         \
            QSKIP(qPrintable(m_skip));                                                                                 \
    } while (false)

void TestSFTPServer::initTestCase()
{
    QVERIFY(m_local.isValid());
    m_server = std::make_unique<SshServer>();
    m_skip = m_server->start(password);
    // A server that won't start is reported once and skipped, not failed, so the run still passes
    // where sshd can't be used.
    if (!m_skip.isEmpty()) {
        qWarning("SFTP server tests skipped: %s", qPrintable(m_skip));
        return;
    }
    // The same pattern(200000, 7) call in downloads() gives the bytes the fetched file must match.
    const QByteArray clip = pattern(200000, 7);
    QVERIFY(m_server->put(u"plain.txt"_s, "hello\n"));
    QVERIFY(m_server->put(u"with space.mkv"_s, "x"));
    QVERIFY(m_server->put(u"q\"uote.mp4"_s, clip));
    QVERIFY(m_server->put(u"back\\slash.avi"_s, "12345"));
    QVERIFY(m_server->put(u"line\nbreak.mkv"_s, "y"));
    // A name with '*' next to one the star would match as a wildcard, for the literal-name check
    // in downloads().
    QVERIFY(m_server->put(u"star*.mp3"_s, "z"));
    QVERIFY(m_server->put(u"starX.mp3"_s, "other"));
    // "10" and "9" are used to check ordering: listsAFolder expects 9 before 10, and "Folder 9"
    // before "Folder 10".
    QVERIFY(m_server->put(u"10.mkv"_s, ""));
    QVERIFY(m_server->put(u"9.mkv"_s, ""));
    QVERIFY(m_server->put(u".hidden"_s, "h"));
    // Puts "inner 1.txt" inside a folder whose name holds a space, quotes and a trailing
    // backslash.
    QVERIFY(m_server->put(u"a dir \"x\" \\/inner 1.txt"_s, "inner"));
    QVERIFY(m_server->makeFolder(u"Folder 10"_s));
    QVERIFY(m_server->makeFolder(u"Folder 9"_s));
    QVERIFY(m_server->makeFolder(u"uploads"_s));
    QVERIFY(m_server->put(u"-rf.mkv"_s, "dash"));
    QVERIFY(m_server->put(u"-dash/-in.mkv"_s, "in"));
    // A relative symlink to plain.txt; the listing reports it as a file, not a folder.
    QVERIFY(QFile::link(u"plain.txt"_s, m_server->home() + u"/link.mp4"_s));
    // Zero-padded to four digits, so i = 7 gives "clip 0007.mkv" and the first and last entries
    // are 0000 and 0999.
    for (int i = 0; i < 1000; ++i)
        QVERIFY(m_server->put(u"many/clip %1.mkv"_s.arg(i, 4, 10, QChar(u'0')), {}));
}

void TestSFTPServer::cleanupTestCase()
{
    m_server.reset();
}

SFTPClient TestSFTPServer::client(std::optional<QString> pass, std::optional<int> port) const
{
    // A port given by the caller wins; otherwise the running server's port is used.
    return SFTPClient({u"127.0.0.1"_s, port ? port : std::optional<int>(m_server->port()), m_server->user()},
                      std::move(pass));
}

// Starts the job and waits for its one `finished` (bounded by the job's own limit).
std::unique_ptr<SFTPJob> TestSFTPServer::finished(SFTPJob *job)
{
    // Owned at once, so the job is deleted even when nullptr is returned.
    std::unique_ptr<SFTPJob> owned(job);
    QSignalSpy spy(job, &SFTPJob::finished);
    job->start();
    // The wait is the job's own limit plus a 5 s margin, so a job that hangs still fails the test
    // rather than blocking it.
    spy.wait(int(job->timeLimit().count()) + 5000);
    QTest::qWait(50);  // a second signal would show here
    if (spy.count() != 1)
        qWarning("finished came %d times", int(spy.count()));
    // A missing or repeated signal gives nullptr, which the callers' QVERIFY(job) turns into a
    // failure.
    return spy.count() == 1 ? std::move(owned) : nullptr;
}

void TestSFTPServer::listsAFolder()
{
    REQUIRE_SERVER();
    const auto job = finished(client().list(u"."_s));
    QVERIFY(job);
    // value_or supplies an empty error so the message can be printed even when no error was set.
    QVERIFY2(job->outcome() == Outcome::succeeded, qPrintable(job->error().value_or(SFTPClient::SFTPError {}).message));
    QVERIFY(job->launched());
    // No hidden items; "line\nbreak.mkv" is listed cut short by sftp, so it is left out.
    const QStringList folders {u"-dash"_s, u"a dir \"x\" \\"_s, u"Folder 9"_s, u"Folder 10"_s, u"many"_s, u"uploads"_s};
    const QStringList files {u"-rf.mkv"_s,   u"9.mkv"_s,         u"10.mkv"_s,      u"back\\slash.avi"_s,
                             u"link.mp4"_s,  u"plain.txt"_s,     u"q\"uote.mp4"_s, u"star*.mp3"_s,
                             u"starX.mp3"_s, u"with space.mkv"_s};
    const QStringList expected = folders + files;
    QCOMPARE(names(job->entries()), expected);
    const QList<Entry> entries = job->entries();
    // A listing of "." gives the bare name as the path; the folder's size is taken from the entry
    // itself, so it is not checked.
    QCOMPARE(entries.at(1), (Entry {u"a dir \"x\" \\"_s, u"a dir \"x\" \\"_s, true, entries.at(1).size}));
    const auto find = [&](const QString &name) {
        return *std::find_if(entries.cbegin(), entries.cend(), [&](const Entry &e) { return e.name == name; });
    };
    // The exact byte count from initTestCase comes back as the size.
    QCOMPARE(find(u"q\"uote.mp4"_s), (Entry {u"q\"uote.mp4"_s, u"q\"uote.mp4"_s, false, 200000}));
    QCOMPARE(find(u"link.mp4"_s).isFolder, false);
    QCOMPARE(find(u"back\\slash.avi"_s).size, 5);
}

void TestSFTPServer::listsAFolderWithAwkwardName()
{
    REQUIRE_SERVER();
    const QString folder = m_server->home() + u"/a dir \"x\" \\"_s;  // an absolute path this time
    const auto job = finished(client().list(folder));
    QVERIFY(job);
    QCOMPARE(job->outcome(), Outcome::succeeded);
    // With an absolute folder the entry's path is that folder joined to the name.
    QCOMPARE(job->entries(), (QList<Entry> {{u"inner 1.txt"_s, folder + u"/inner 1.txt"_s, false, 5}}));
}

void TestSFTPServer::namesStartingWithADash()
{
    REQUIRE_SERVER();
    // Quoted or not, sftp would take these for its commands' flags.
    const auto listed = finished(client().list(u"-dash"_s));
    QVERIFY(listed);
    QVERIFY2(listed->outcome() == Outcome::succeeded,
             qPrintable(listed->error().value_or(SFTPClient::SFTPError {}).message));
    // The path is the requested folder, dash included, joined to the name.
    QCOMPARE(listed->entries(), (QList<Entry> {{u"-in.mkv"_s, u"-dash/-in.mkv"_s, false, 2}}));
    const auto fetched = finished(client().download(u"-rf.mkv"_s, m_local.path() + u"/-rf.mkv"_s));
    QVERIFY(fetched);
    QCOMPARE(fetched->outcome(), Outcome::succeeded);
    QCOMPARE(readFile(m_local.path() + u"/-rf.mkv"_s), QByteArray("dash"));
}

void TestSFTPServer::listsAThousandEntries()
{
    REQUIRE_SERVER();
    // Far more output than a pipe holds: only a reader that keeps draining gets it all.
    const auto job = finished(client().list(u"many"_s));
    QVERIFY(job);
    QCOMPARE(job->outcome(), Outcome::succeeded);
    const QList<Entry> entries = job->entries();
    // Sizes are 0 because each file was put with no content.
    QCOMPARE(entries.size(), 1000);
    QCOMPARE(entries.first(), (Entry {u"clip 0000.mkv"_s, u"many/clip 0000.mkv"_s, false, 0}));
    QCOMPARE(entries.last().path, u"many/clip 0999.mkv"_s);
}

void TestSFTPServer::downloads()
{
    REQUIRE_SERVER();
    // The target sits in folders that don't exist yet; the test expects the download to create
    // them.
    const QString target = m_local.path() + u"/deep/er \"dl\" \\/got.mp4"_s;
    const auto job = finished(client().download(u"q\"uote.mp4"_s, target));
    QVERIFY(job);
    QCOMPARE(job->outcome(), Outcome::succeeded);
    QCOMPARE(job->localPath(), target);
    QCOMPARE(readFile(target), pattern(200000, 7));

    // A quoted name is taken literally: "star*" is not a pattern for "starX".
    const QString star = m_local.path() + u"/star.mp3"_s;
    const auto literal = finished(client().download(u"star*.mp3"_s, star));
    QVERIFY(literal);
    QCOMPARE(literal->outcome(), Outcome::succeeded);
    QCOMPARE(readFile(star), QByteArray("z"));
}

void TestSFTPServer::uploads()
{
    REQUIRE_SERVER();
    // A local name with quotes, a backslash and a star, which the upload must carry over as it is.
    const QString local = m_local.path() + u"/up \"load\" \\ x*.bin"_s;
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pattern(50000, 3));
    file.close();
    const auto job = finished(client().upload(local, u"a dir \"x\" \\"_s));
    QVERIFY(job);
    QVERIFY2(job->outcome() == Outcome::succeeded, qPrintable(job->error().value_or(SFTPClient::SFTPError {}).message));
    // The uploaded file keeps its local name inside the remote folder.
    QCOMPARE(readFile(m_server->home() + u"/a dir \"x\" \\/up \"load\" \\ x*.bin"_s), pattern(50000, 3));
}

void TestSFTPServer::serverFailures_data()
{
    // A remote starting with "get:" makes the row a download instead of a listing.
    QTest::addColumn<std::optional<QString>>("pass");
    QTest::addColumn<bool>("closed");  // a port nothing listens on
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << std::optional<QString>(u"wrong"_s) << false << u"."_s << refusedLogin;
    QTest::newRow("no password and no key") << std::optional<QString>() << false << u"."_s << refusedLogin;
    QTest::newRow("missing folder") << std::optional<QString>(password) << false << u"no such folder"_s << missing;
    QTest::newRow("missing file") << std::optional<QString>(password) << false << u"get:nope.mkv"_s << missing;
    QTest::newRow("refused port") << std::optional<QString>(password) << true << u"."_s << refusedPort;
}

void TestSFTPServer::serverFailures()
{
    REQUIRE_SERVER();
    QFETCH(std::optional<QString>, pass);
    QFETCH(bool, closed);
    QFETCH(QString, remote);
    QFETCH(QString, message);
    const SFTPClient sftp = client(pass, closed ? std::optional<int>(closedPort()) : std::nullopt);
    SFTPJob *job = remote.startsWith("get:"_L1)
        ? sftp.download(remote.mid(4), m_local.path() + u"/failed/"_s + remote.mid(4))
        : sftp.list(remote);
    const auto done = finished(job);
    QVERIFY(done);
    QCOMPARE(done->outcome(), Outcome::failed);
    QCOMPARE(done->error()->message, message);
}

void TestSFTPServer::silentServerTimesOut()
{
    REQUIRE_SERVER();
    SilentServer silent;
    // A port of 0 would mean nothing is listening for the client to reach.
    QVERIFY(silent.port() != 0);
    // ssh's own ConnectTimeout=10 covers a server that never sends its greeting.
    const auto job = finished(client(password, silent.port()).list(u"."_s));
    QVERIFY(job);
    QCOMPARE(job->outcome(), Outcome::failed);
    QCOMPARE(job->error()->message, unreachable);
}

void TestSFTPServer::timeLimitStopsTheTool()
{
    REQUIRE_SERVER();
    SilentServer silent;
    const QString port = QString::number(silent.port());
    // Started by hand rather than through finished(), so the processes can be inspected while they
    // run.
    std::unique_ptr<SFTPJob> job(client(password, silent.port()).list(u"."_s));
    // Long enough for both tools to be seen running first on a busy machine.
    job->setTimeLimit(std::chrono::milliseconds(8000));
    QSignalSpy spy(job.get(), &SFTPJob::finished);
    job->start();
    // The port appears on the command line of sftp and of the ssh it starts; two of them show both
    // are up.
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(port) >= 2, 7000);  // sftp and its ssh

    // While they run: the password is in no command line, and in the environment
    // only of the tool's own processes (never of this one).
    QCOMPARE(processesWith(u"cmdline"_s, password.toUtf8()), QStringList());
    // The password is looked for as a full MOXTREL_ASKPASS= entry, so it counts only when passed
    // under that name.
    const QStringList holders = processesWith(u"environ"_s, "MOXTREL_ASKPASS=" + password.toUtf8());
    const QStringList tool = processesWith(u"cmdline"_s, port.toUtf8());
    QVERIFY(!holders.contains(QString::number(QCoreApplication::applicationPid())));
    // Both lists come from scans of /proc in the same order, so the password must be held by
    // exactly the processes carrying the port.
    QCOMPARE(holders, tool);

    QVERIFY(spy.wait(20000));
    // The job's own limit ends it as timedOut, yet the message shown is the same as for an
    // unreachable server.
    QCOMPARE(job->outcome(), Outcome::timedOut);
    QCOMPARE(job->error()->message, unreachable);
    QTRY_COMPARE_WITH_TIMEOUT(processesMentioning(port), 0, 5000);
}

void TestSFTPServer::cancelStopsTheTool()
{
    REQUIRE_SERVER();
    SilentServer silent;
    const QString port = QString::number(silent.port());
    std::unique_ptr<SFTPJob> job(client(password, silent.port()).list(u"."_s));
    QSignalSpy spy(job.get(), &SFTPJob::finished);
    job->start();
    QTRY_VERIFY_WITH_TIMEOUT(processesMentioning(port) >= 2, 5000);
    // cancel() is called from a thread other than the one that started the job.
    std::unique_ptr<QThread> other(QThread::create([&] { job->cancel(); }));  // from another thread
    other->start();
    QVERIFY(other->wait(5000));
    QVERIFY(spy.wait(5000));
    QCOMPARE(job->outcome(), Outcome::cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(processesMentioning(port), 0, 5000);
    // The short wait gives a second `finished` time to show before the count is checked.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
}

void TestSFTPServer::runsSideBySideAndOnAWorkerThread()
{
    REQUIRE_SERVER();
    const SFTPClient sftp = client();
    // Three jobs from one client run at once to check they don't interfere.
    std::unique_ptr<SFTPJob> a(sftp.list(u"many"_s)), b(sftp.list(u"Folder 9"_s)),
        c(sftp.download(u"plain.txt"_s, m_local.path() + u"/side.txt"_s));
    QSignalSpy spyA(a.get(), &SFTPJob::finished), spyB(b.get(), &SFTPJob::finished), spyC(c.get(), &SFTPJob::finished);
    a->start();
    b->start();
    c->start();
    QTRY_VERIFY_WITH_TIMEOUT(spyA.count() == 1 && spyB.count() == 1 && spyC.count() == 1, 60000);
    QCOMPARE(a->entries().size(), 1000);
    QCOMPARE(b->outcome(), Outcome::succeeded);
    // "Folder 9" was made empty, so success with no entries is the expected result.
    QCOMPARE(b->entries(), QList<Entry> {});
    QCOMPARE(readFile(m_local.path() + u"/side.txt"_s), QByteArray("hello\n"));

    bool ok = false;
    QStringList listed;
    // Jobs created and waited on inside the worker use wait(), which blocks until the job is done,
    // instead of the test thread's event loop.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        std::unique_ptr<SFTPJob> job(sftp.list(u"Folder 10"_s));
        ok = job->wait();
        std::unique_ptr<SFTPJob> root(sftp.list(u"."_s));
        ok = ok && root->wait();
        listed = names(root->entries());
    }));
    worker->start();
    QVERIFY(worker->wait(60000));
    QVERIFY(ok);
    QVERIFY(listed.contains(u"plain.txt"_s));
}

void TestSFTPServer::changedHostKeyIsRefused()
{
    REQUIRE_SERVER();
    // An empty string means the server came back up with its new key.
    const QString problem = m_server->restartWithNewKey();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const auto job = finished(client().list(u"."_s));
    QVERIFY(job);
    QCOMPARE(job->outcome(), Outcome::failed);
    QVERIFY2(job->error()->message.startsWith(u"The server's identity changed since last time"_s),
             qPrintable(job->error()->message));
    // Once the old key is forgotten the new one is accepted.
    m_server->forgetHostKey();
    // A different folder from the first attempt, listed after the old host key has been forgotten.
    const auto again = finished(client().list(u"Folder 9"_s));
    QVERIFY(again);
    QCOMPARE(again->outcome(), Outcome::succeeded);
}

QTEST_GUILESS_MAIN(TestSFTPServer)
#include "tst_sftpserver.moc"
