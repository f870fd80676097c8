/*
 * Checks the SFTP browser model end to end against a real sshd on loopback, with a preloaded home
 * folder of odd names and many files. The server is started once in initTestCase, and a failed
 * start turns every test into a skip through REQUIRE_SERVER. Before each test, init makes a fresh
 * store holding one saved server with its password. A test builds a model through model(),
 * refreshes it and waits on listed(), then lists, opens, downloads or uploads and inspects the
 * recorded file actions and both disks. A umask interposer counts every call the process makes,
 * and SmallFolder mounts tmpfs to give full or read-only targets.
 */
#include "servers/SFTPBrowserModel.h"
#include "servers/ServerFakes.h"
#include "shares/StoreFixture.h"
#include "support/SshServer.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

#include <dlfcn.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using NetworkShares::Kind;
using NetworkShares::Server;

namespace {
// Atomic because umask can be called from any thread of the process, while the test reads the
// count from the main thread.
std::atomic<int> umaskCalls {0};
}  // namespace

// Every umask() of this process comes here first: a download must never change the
// mask, not even for a moment (a file another thread makes then gets a wrong mode).
extern "C" mode_t umask(mode_t mask) noexcept
{
    // Counted before forwarding; the test zeroes the count after its own umask call, so only calls
    // made during the download remain.
    ++umaskCalls;
    using Real = mode_t (*)(mode_t);
    // RTLD_NEXT finds the next umask in symbol lookup order, past this one; being static, the
    // lookup runs once.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "umask"));
    // Forwarding keeps the mask behaving as usual and returns the previous mask, as the caller
    // expects.
    return real(mask);
}

namespace {

// A space, a non-ASCII letter and a double quote, so the login only works if the password reaches
// the sshd byte for byte.
const QString password = u"pw ü\"1"_s;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, so a missing file and an empty one compare the
    // same.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder on a small file system of its own: full after `size`, or read-only.
class SmallFolder
{
public:
    // On a temporary folder of its own, or on the folder `at`.
    SmallFolder(const QString &options, const QString &at = {}) : m_path(at.isEmpty() ? m_dir.path() : at)
    {
        // m_ok is true only when the temporary folder exists and mount exits with 0; options such
        // as "size=64k" make it full after 64 KiB, "ro,size=64k" read-only.
        m_ok = m_dir.isValid()
            && TestSupport::run(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, options, u"tmpfs"_s, m_path}) == 0;
    }
    // Unmounts only what was mounted; this runs before m_dir is destroyed, so the folder is
    // unmounted before QTemporaryDir removes it.
    ~SmallFolder()
    {
        if (m_ok)
            TestSupport::run(u"umount"_s, {m_path});
    }
    bool ok() const { return m_ok; }
    QString path() const { return m_path; }

private:
    // Declared before m_path on purpose: members are set up in declaration order, and m_path's
    // initializer reads m_dir.path().
    QTemporaryDir m_dir;
    QString m_path;
    bool m_ok = false;
};

// Everything in `folder`, hidden items included.
QStringList contents(const QString &folder)
{
    // Sorted by name, so callers can rely on first(); in a folder that was empty before, first()
    // is the one new item.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// The browser's model against a real sshd on loopback with a throwaway user
// (root only): listing, moving about, opening, downloading and uploading, and how
// each failure ends.
class TestSFTPBrowser : public QObject, private StoreFixture
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase once, then init and cleanup around each test; each _data slot
    // supplies the rows its test runs once per row.
    void initTestCase();
    void init();
    void cleanup();
    void parentOf_data();
    void parentOf();
    void startsAtHomeAndMovesAbout();
    void failedFolderKeepsTheList();
    void listsTwentyThousandEntries();
    void opensMediaInThePlayerAndOtherFilesOutside();
    void downloadsUnderAFreeName();
    void downloadFailures_data();
    void downloadFailures();
    void uploadsInOrderThenReloads();
    void uploadFailuresGoOnWithTheRest();
    void uploadEndingEarlyLeavesNothing_data();
    void uploadEndingEarlyLeavesNothing();
    void cancelLeavesNothing();
    void removedServerStopsTheWindow();

private:
    // An empty path gives a model that starts in the login folder, whose path reads ".".
    std::unique_ptr<SFTPBrowserModel> model(const QString &path = {});
    int row(const SFTPBrowserModel &browser, const QString &name) const;
    // Waits up to 60 s for loading to end and returns false on timeout; it only means something
    // after a refresh or load has set loading.
    bool listed(SFTPBrowserModel &browser);

    // Lives across all tests so the server and its files are set up once.
    std::unique_ptr<SshServer> m_sshd;
    // Empty when the server started; otherwise the reason every test skips with.
    QString m_skip;
    RecordingFileActions m_actions;
    Server m_server;
    // Made anew for each test, so the cache and Downloads folders start out missing.
    std::unique_ptr<QTemporaryDir> m_local;
};

// The do-while(false) makes the macro a single statement; QSKIP returns from the calling test.
#define REQUIRE_SERVER()                                                                                               \
    do {                                                                                                               \
        if (!m_skip.isEmpty())                                                                                         \
            QSKIP(qPrintable(m_skip));                                                                                 \
    } while (false)

void TestSFTPBrowser::initTestCase()
{
    m_sshd = std::make_unique<SshServer>();
    m_skip = m_sshd->start(password);
    // Returning rather than failing leaves m_skip set, so each test skips instead.
    if (!m_skip.isEmpty())
        return;
    m_sshd->forgetHostKey();
    // 300000 bytes, enough for a size in the status line and for a 64 KiB tmpfs to fill.
    QVERIFY(m_sshd->put(u"clip.mkv"_s, QByteArray(300000, 'v')));
    QVERIFY(m_sshd->put(u"notes.txt"_s, "notes\n"));
    QVERIFY(m_sshd->put(u"-rf.txt"_s, "dash"));
    QVERIFY(m_sshd->put(u"line\nbreak.txt"_s, "y"));  // left out of listings
    QVERIFY(m_sshd->put(u"gone.txt"_s, "g"));
    QVERIFY(m_sshd->put(u"docs/inner/deep.txt"_s, "deep"));
    QVERIFY(m_sshd->makeFolder(u"empty"_s));
    QVERIFY(m_sshd->makeFolder(u"uploads"_s));
    // f0 to f19999, empty, for the listing and sort-order test.
    for (int i = 0; i < 20000; ++i)
        QVERIFY(m_sshd->put(u"many/f%1"_s.arg(i), {}));
}

void TestSFTPBrowser::init()
{
    makeStore();
    m_local = std::make_unique<QTemporaryDir>();
    // Reset first, so nothing from the previous test's server carries over.
    m_server = {};
    m_server.id = Server::newId();
    m_server.name = u"Box"_s;
    m_server.kind = Kind::sftp;
    m_server.host = u"127.0.0.1"_s;
    m_server.port = m_sshd ? m_sshd->port() : 22;
    m_server.user = m_sshd ? m_sshd->user() : QString();
    m_store->save(m_server, password);
    m_store->flushPasswords();
    // Every test compares the recorded actions from an empty list.
    m_actions.calls.clear();
}

void TestSFTPBrowser::cleanup()
{
    // Deletes the local cache and Downloads before the store goes.
    m_local.reset();
    dropStore();
}

std::unique_ptr<SFTPBrowserModel> TestSFTPBrowser::model(const QString &path)
{
    // A copy, so each model's starting path leaves the saved server untouched.
    Server server = m_server;
    server.path = path;
    SFTPBrowserModel::Places places {m_local->path() + u"/cache"_s, m_local->path() + u"/Downloads"_s};
    return std::make_unique<SFTPBrowserModel>(*m_store, server, m_actions, places);
}

int TestSFTPBrowser::row(const SFTPBrowserModel &browser, const QString &name) const
{
    // Linear search that returns -1 when the name isn't listed.
    const auto &entries = browser.entries()->entries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return i;
    return -1;
}

bool TestSFTPBrowser::listed(SFTPBrowserModel &browser)
{
    return QTest::qWaitFor([&] { return !browser.loading(); }, 60000);
}

void TestSFTPBrowser::parentOf_data()
{
    QTest::addColumn<QString>("path");
    // value_or maps an empty result to "none", so rows can state that there is no parent.
    QTest::addColumn<QString>("parent");  // "none" for none
    QTest::newRow("login folder") << u"."_s << u"none"_s;
    QTest::newRow("root") << u"/"_s << u"none"_s;
    QTest::newRow("empty") << QString() << u"none"_s;
    QTest::newRow("absolute, three levels") << u"/a/b/c"_s << u"/a/b"_s;
    QTest::newRow("absolute, one level") << u"/a"_s << u"/"_s;
    QTest::newRow("relative, two levels") << u"a/b"_s << u"a"_s;
    QTest::newRow("relative, one level") << u"a"_s << u"."_s;
    // Empty segments and the trailing slash are ignored: "/a//b/" is read as /a/b, whose parent is
    // /a.
    QTest::newRow("doubled slashes") << u"/a//b/"_s << u"/a"_s;
}

void TestSFTPBrowser::parentOf()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QCOMPARE(SFTPBrowserModel::parentOf(path).value_or(u"none"_s), parent);
}

void TestSFTPBrowser::startsAtHomeAndMovesAbout()
{
    REQUIRE_SERVER();
    auto browser = model();
    QCOMPARE(browser->path(), u"."_s);
    QCOMPARE(browser->folderTitle(), u"Home folder"_s);
    QVERIFY(!browser->canGoUp());
    QVERIFY(!browser->loaded());
    // Made after construction, so it counts the true and the false of a single refresh, giving
    // two.
    QSignalSpy loading(browser.get(), &SFTPBrowserModel::loadingChanged);
    browser->refresh();
    QVERIFY(browser->loading());
    QVERIFY(listed(*browser));
    QCOMPARE(loading.count(), 2);
    QVERIFY(browser->error().isEmpty());
    QVERIFY(browser->loaded());
    // "-rf.txt" would sort before "docs" as text, so "docs" coming first shows folders are placed
    // before files.
    QCOMPARE(browser->entries()->entries().first().name, u"docs"_s);  // folders first
    QVERIFY(row(*browser, u"-rf.txt"_s) >= 0);

    // Activating a folder opens it, and the path grows relative to the login folder.
    browser->activate(row(*browser, u"docs"_s));
    QVERIFY(listed(*browser));
    QCOMPARE(browser->path(), u"docs"_s);
    QCOMPARE(browser->folderTitle(), u"docs"_s);
    QVERIFY(browser->canGoUp());
    browser->activate(row(*browser, u"inner"_s));
    QVERIFY(listed(*browser));
    QCOMPARE(browser->path(), u"docs/inner"_s);
    browser->goUp();
    QVERIFY(listed(*browser));
    QCOMPARE(browser->path(), u"docs"_s);

    browser->load(u"empty"_s);
    QVERIFY(listed(*browser));
    QCOMPARE(browser->count(), 0);
    QVERIFY(browser->loaded());

    // A saved starting folder is where the window opens.
    auto started = model(u"docs/inner"_s);
    started->refresh();
    QVERIFY(listed(*started));
    // deep.txt is the only entry in docs/inner.
    QCOMPARE(started->count(), 1);
}

void TestSFTPBrowser::failedFolderKeepsTheList()
{
    REQUIRE_SERVER();
    auto browser = model();
    browser->refresh();
    QVERIFY(listed(*browser));
    const int before = browser->count();
    browser->load(u"missing"_s);
    QVERIFY(listed(*browser));
    // A failed load keeps the old path and rows, and only the message changes.
    QCOMPARE(browser->error(), u"That folder or file doesn't exist on the server."_s);
    QCOMPARE(browser->path(), u"."_s);
    QCOMPARE(browser->count(), before);
    // The next listing clears the message.
    browser->refresh();
    // Checked before the listing ends: refresh clears the error as soon as it is called.
    QVERIFY(browser->error().isEmpty());
    QVERIFY(listed(*browser));

    // A server that refuses: the message, and an empty window that still works.
    m_server.port = closedPort();
    m_store->save(m_server, std::nullopt);
    auto refused = model();
    refused->refresh();
    QVERIFY(listed(*refused));
    QCOMPARE(refused->error(), u"The server refused the connection. Is SSH turned on, and is the port right?"_s);
    // A refused connection never loads, so loaded stays false.
    QVERIFY(!refused->loaded());
}

void TestSFTPBrowser::listsTwentyThousandEntries()
{
    REQUIRE_SERVER();
    auto browser = model(u"many"_s);
    browser->refresh();
    QVERIFY(listed(*browser));
    QVERIFY2(browser->error().isEmpty(), qPrintable(browser->error()));
    QCOMPARE(browser->count(), 20000);
    QCOMPARE(browser->entries()->entries().first().name, u"f0"_s);
    // In plain text order "f9999" would come last; f19999 coming last shows the numbers are
    // compared by value.
    QCOMPARE(browser->entries()->entries().last().name, u"f19999"_s);  // numbers by value
}

void TestSFTPBrowser::opensMediaInThePlayerAndOtherFilesOutside()
{
    REQUIRE_SERVER();
    auto browser = model();
    browser->refresh();
    QVERIFY(listed(*browser));
    QSignalSpy status(browser.get(), &SFTPBrowserModel::statusChanged);
    browser->activate(row(*browser, u"clip.mkv"_s));
    // Set as soon as activate is called; 300000 bytes shows as 300.0 kB.
    QCOMPARE(browser->status(), u"Downloading clip.mkv (300.0 kB)…"_s);
    QVERIFY(browser->transferring());
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    // Cached copies go under the cache place, in a folder named by the server id.
    const QString cached = m_local->path() + u"/cache/"_s + m_server.id + u"/clip.mkv"_s;
    QCOMPARE(m_actions.calls, QStringList {u"play "_s + cached});
    QCOMPARE(readFile(cached).size(), 300000);

    browser->open(row(*browser, u"notes.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    QCOMPARE(m_actions.calls.last(), u"open "_s + m_local->path() + u"/cache/"_s + m_server.id + u"/notes.txt"_s);
    // Opening again replaces the copy rather than piling up new names.
    browser->open(row(*browser, u"notes.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    QCOMPARE(QDir(m_local->path() + u"/cache/"_s + m_server.id).entryList(QDir::Files | QDir::Hidden),
             (QStringList {u"clip.mkv"_s, u"notes.txt"_s}));
    QVERIFY(browser->error().isEmpty());
}

void TestSFTPBrowser::downloadsUnderAFreeName()
{
    REQUIRE_SERVER();
    auto browser = model();
    browser->refresh();
    QVERIFY(listed(*browser));
    const QString downloads = m_local->path() + u"/Downloads"_s;
    QVERIFY(QDir().mkpath(downloads));
    // An empty notes.txt already in Downloads forces the download to pick "notes 2.txt".
    QFile existing(downloads + u"/notes.txt"_s);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.close();
    // With mask 027, a file made with mode 0666 ends up 0640, which is the mode checked below.
    const mode_t before = ::umask(027);
    umaskCalls = 0;
    browser->download(row(*browser, u"notes.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    const int calls = umaskCalls;
    ::umask(before);
    QCOMPARE(calls, 0);
    QCOMPARE(m_actions.calls, QStringList {u"reveal "_s + downloads + u"/notes 2.txt"_s});
    QCOMPARE(readFile(downloads + u"/notes 2.txt"_s), QByteArray("notes\n"));
    // The mode any new file gets, not private like the hidden file it was written to.
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(downloads + u"/notes 2.txt"_s).constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, mode_t(0640));
    // The file that was there first is left empty.
    QCOMPARE(readFile(downloads + u"/notes.txt"_s), QByteArray());

    browser->download(row(*browser, u"-rf.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    QCOMPARE(readFile(downloads + u"/-rf.txt"_s), QByteArray("dash"));
    // A folder is not downloaded.
    browser->download(row(*browser, u"docs"_s));
    // A folder row starts nothing, so transferring is false at once.
    QVERIFY(!browser->transferring());
}

void TestSFTPBrowser::downloadFailures_data()
{
    QTest::addColumn<QString>("mount");  // tmpfs options; empty: a plain folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // 300000 bytes can't fit in 64 KiB; an empty message only requires that some error shows.
    QTest::newRow("full folder") << u"size=64k"_s << u"clip.mkv"_s << QString();
    QTest::newRow("read-only folder") << u"ro,size=64k"_s << u"notes.txt"_s
                                      << u"Couldn't save in “%1” (Read-only file system)."_s;
    // Listed, then deleted on the server before the download.
    QTest::newRow("gone from the server")
        << QString() << u"gone.txt"_s << u"That folder or file doesn't exist on the server."_s;
}

void TestSFTPBrowser::downloadFailures()
{
    REQUIRE_SERVER();
    QFETCH(QString, mount);
    QFETCH(QString, name);
    QFETCH(QString, message);
    std::unique_ptr<SmallFolder> small;
    QString downloads = m_local->path() + u"/Downloads"_s;
    if (!mount.isEmpty()) {
        small = std::make_unique<SmallFolder>(mount);
        if (!small->ok())
            QSKIP("cannot mount a small file system here");
        downloads = small->path();
    }
    SFTPBrowserModel browser(*m_store, m_server, m_actions, {m_local->path() + u"/cache"_s, downloads});
    browser.refresh();
    QVERIFY(listed(browser));
    QVERIFY2(row(browser, name) >= 0, qPrintable(name));
    // Deleted after the listing, so the row exists but the file is gone on the server.
    if (name == u"gone.txt"_s)
        QVERIFY(QFile::remove(m_sshd->home() + u"/gone.txt"_s));
    browser.download(row(browser, name));
    QTRY_VERIFY_WITH_TIMEOUT(!browser.transferring(), 60000);
    QVERIFY(!browser.error().isEmpty());
    if (!message.isEmpty())
        QCOMPARE(browser.error(), message.arg(QFileInfo(downloads).fileName()));
    QCOMPARE(m_actions.calls, QStringList());
    // Nothing partial is left, and the window goes on working.
    QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    browser.refresh();
    QVERIFY(listed(browser));
    QVERIFY(browser.error().isEmpty());
    browser.open(row(browser, u"notes.txt"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!browser.transferring(), 60000);
    // The earlier failure recorded no action, so this open is the only call.
    QCOMPARE(m_actions.calls.size(), 1);
}

void TestSFTPBrowser::uploadsInOrderThenReloads()
{
    REQUIRE_SERVER();
    auto browser = model(u"uploads"_s);
    browser->refresh();
    QVERIFY(listed(*browser));
    QList<QUrl> files;
    for (const QString &name : {u"one.txt"_s, u"-two.txt"_s, u"three four.txt"_s}) {
        QFile file(m_local->path() + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        files << QUrl::fromLocalFile(file.fileName());
    }
    QStringList statuses;
    // Collects each non-empty status in order, giving one "Uploading" line per file.
    connect(browser.get(), &SFTPBrowserModel::statusChanged, this, [&] {
        if (!browser->status().isEmpty())
            statuses << browser->status();
    });
    QSignalSpy loading(browser.get(), &SFTPBrowserModel::loadingChanged);
    browser->upload(files);
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring() && !browser->loading(), 60000);
    QCOMPARE(statuses,
             (QStringList {u"Uploading one.txt…"_s, u"Uploading -two.txt…"_s, u"Uploading three four.txt…"_s}));
    // The spy starts after the first listing, so two changes mean exactly one listing after the
    // uploads.
    QCOMPARE(loading.count(), 2);  // one listing afterwards
    QVERIFY2(browser->error().isEmpty(), qPrintable(browser->error()));
    QCOMPARE(browser->count(), 3);
    QCOMPARE(readFile(m_sshd->home() + u"/uploads/-two.txt"_s), QByteArray("-two.txt"));
    // Each went under a hidden name first, and none of those is left.
    QCOMPARE(contents(m_sshd->home() + u"/uploads"_s),
             (QStringList {u"-two.txt"_s, u"one.txt"_s, u"three four.txt"_s}));
}

void TestSFTPBrowser::uploadFailuresGoOnWithTheRest()
{
    REQUIRE_SERVER();
    auto browser = model(u"uploads"_s);
    browser->refresh();
    QVERIFY(listed(*browser));
    const QString vanished = m_local->path() + u"/gone.txt"_s;
    const QString broken = m_local->path() + u"/bad\nname.txt"_s;
    const QString fine = m_local->path() + u"/after.txt"_s;
    // gone.txt is never made, so it is missing at upload time.
    for (const QString &path : {broken, fine}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    browser->upload({QUrl::fromLocalFile(vanished), QUrl::fromLocalFile(broken), QUrl::fromLocalFile(fine)});
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring() && !browser->loading(), 60000);
    // The last failure shows; the good file still went.
    QCOMPARE(browser->error(), u"That file name has characters SFTP can't handle."_s);
    QVERIFY(QFile::exists(m_sshd->home() + u"/uploads/after.txt"_s));
    QVERIFY(!QFile::exists(m_sshd->home() + u"/uploads/gone.txt"_s));

    browser->upload({QUrl::fromLocalFile(vanished)});
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring() && !browser->loading(), 60000);
    // On its own, the missing file gets its own message.
    QCOMPARE(browser->error(), u"“gone.txt” is no longer there, so it wasn't uploaded."_s);
}

void TestSFTPBrowser::uploadEndingEarlyLeavesNothing_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("name");  // of the local file
    QTest::addColumn<QString>("folder");  // on the server
    QTest::addColumn<QString>("message");  // empty: none
    // A folder of "." means the login folder, and "docs" there is an existing folder.
    QTest::newRow("cancelled mid-way") << u"cancel"_s << u"big.bin"_s << u"ends/cancelled"_s << QString();
    QTest::newRow("window closed mid-way") << u"close"_s << u"big.bin"_s << u"ends/closed"_s << QString();
    QTest::newRow("server full") << u"full"_s << u"big.bin"_s << u"ends/full"_s
                                 << u"The server couldn't store the file. It may be full."_s;
    QTest::newRow("read-only folder") << u"read-only"_s << u"small.bin"_s << u"ends/read-only"_s
                                      << u"The server doesn't allow that here (permission denied)."_s;
    QTest::newRow("a folder of that name")
        << u"folder"_s << u"docs"_s << u"."_s
        << u"The file couldn't take its name on the server. Is there a folder of that name?"_s;
}

void TestSFTPBrowser::uploadEndingEarlyLeavesNothing()
{
    REQUIRE_SERVER();
    QFETCH(QString, ending);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    const QString remote = m_sshd->home() + u'/' + folder;
    // "." already exists; every other folder is made fresh, so it starts out empty.
    QVERIFY(folder == u"."_s || m_sshd->makeFolder(folder));
    std::unique_ptr<SmallFolder> small;
    if (ending == u"full"_s) {
        // Mounted over the server folder; mode 0777 lets the sshd user write to the tmpfs root.
        small = std::make_unique<SmallFolder>(u"size=64k,mode=0777"_s, remote);
        if (!small->ok())
            QSKIP("cannot mount a small file system here");
    }
    if (ending == u"read-only"_s)
        QVERIFY(QFile::setPermissions(remote, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QStringList before = contents(remote);
    QFile local(m_local->path() + u'/' + name);
    QVERIFY(local.open(QIODevice::WriteOnly));
    // Sparse: costs nothing here, and takes the server long enough to be caught mid-way.
    const bool midWay = ending == u"cancel"_s || ending == u"close"_s;
    // qint64(4) << 30 is 4 GiB of sparse data for the mid-way rows; 300000 bytes otherwise, more
    // than the 64 KiB tmpfs holds.
    QVERIFY(local.resize(midWay ? qint64(4) << 30 : 300000));
    local.close();

    // "." maps to an empty path, which opens the login folder.
    auto browser = model(folder == u"."_s ? QString() : folder);
    browser->refresh();
    QVERIFY(listed(*browser));
    browser->upload({QUrl::fromLocalFile(local.fileName())});
    QVERIFY(browser->transferring());
    if (midWay) {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList now = contents(remote);
                         // The folder was empty before, so the first entry is the new partial file
                         // once it holds any data.
                         return now.size() > before.size() && QFileInfo(remote + u'/' + now.first()).size() > 0;
                     },
                     60000),
                 "no partial file appeared on the server");
        // The partial upload is written under a name starting with a dot.
        QVERIFY(contents(remote).first().startsWith(u'.'));
        if (ending == u"close"_s) {
            // Destroying the model mid-upload must take the partial file away too.
            browser.reset();
            QTRY_COMPARE_WITH_TIMEOUT(contents(remote), before, 30000);
            return;
        }
        browser->cancelTransfer();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring() && !browser->loading(), 60000);
    QCOMPARE(browser->error(), message);
    // The hidden file goes by a run of its own, just after.
    QTRY_COMPARE_WITH_TIMEOUT(contents(remote), before, 30000);
    if (ending == u"folder"_s)
        QCOMPARE(contents(remote + u"/docs"_s), QStringList {u"inner"_s});
    // The window goes on working.
    browser->refresh();
    QVERIFY(listed(*browser));
    QVERIFY(browser->error().isEmpty());
}

void TestSFTPBrowser::cancelLeavesNothing()
{
    REQUIRE_SERVER();
    auto browser = model();
    browser->refresh();
    QVERIFY(listed(*browser));
    const QString downloads = m_local->path() + u"/Downloads"_s;
    browser->download(row(*browser, u"clip.mkv"_s));
    // Checked right after the call, so the cancel below lands while the download runs.
    QVERIFY(browser->transferring());
    browser->cancelTransfer();
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    QVERIFY(browser->error().isEmpty());
    QCOMPARE(m_actions.calls, QStringList());
    // Nothing is left in Downloads, not even a hidden partial file.
    QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestSFTPBrowser::removedServerStopsTheWindow()
{
    REQUIRE_SERVER();
    auto browser = model();
    browser->refresh();
    QVERIFY(listed(*browser));
    const int count = browser->count();
    // A download is running when the server is removed.
    browser->download(row(*browser, u"clip.mkv"_s));
    QSignalSpy removed(browser.get(), &SFTPBrowserModel::removedChanged);
    m_store->remove(m_server);
    // The signal fires once, during remove itself.
    QCOMPARE(removed.count(), 1);
    QVERIFY(browser->removed());
    QCOMPARE(browser->error(), u"This server was removed, so nothing more can be opened or copied here."_s);
    QTRY_VERIFY_WITH_TIMEOUT(!browser->transferring(), 60000);
    // What was shown stays; nothing new starts, nothing was left behind.
    QCOMPARE(browser->count(), count);
    browser->refresh();
    browser->open(row(*browser, u"notes.txt"_s));
    // The path of a local folder is passed; like the refresh and open above, it must start
    // nothing.
    browser->upload({QUrl::fromLocalFile(m_local->path())});
    QVERIFY(!browser->loading());
    QVERIFY(!browser->transferring());
    QCOMPARE(m_actions.calls, QStringList());
    QCOMPARE(QDir(m_local->path() + u"/Downloads"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Runs under a core application without a GUI, which is enough for the model.
QTEST_GUILESS_MAIN(TestSFTPBrowser)
#include "tst_sftpbrowser.moc"
