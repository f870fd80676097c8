// The library's Network section over the real network store, with only mounting
// stood in for: a connected server shows by its name and kind's symbol, opens at its
// mount point under that name, and goes when it is unmounted.
#include "app/MountedShares.h"
#include "library/FakeAuthentication.h"
#include "library/LibraryController.h"
#include "library/LibraryThumbnails.h"
#include "library/MediaMarks.h"
#include "library/PrivateFolderLock.h"
#include "shares/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Server = NetworkServers::Server;
using Kind = NetworkServers::Kind;

// A library window's controller over `shares`, with what it needs around it.
struct Library
{
    // The constructor leans on declaration order: auth comes before lock, and thumbs before
    // thumbnails, so each exists when it is passed on. The controller is declared last, so it is
    // destroyed before the objects its hooks point to.
    Library(Preferences &preferences, LibraryShares &shares) : marks(preferences), lock(auth), thumbnails(0, thumbs.path())
    {
        MediaLibraryModel::Services services;
        services.preferences = &preferences;
        services.marks = &marks;
        services.shares = &shares;
        // Opening an item plays nothing.
        services.play = [](const QList<MediaEntry> &, int) {};
        LibraryController::Hooks hooks;
        hooks.thumbnails = &thumbnails;
        hooks.lock = &lock;
        controller = std::make_unique<LibraryController>(services, hooks);
    }
    FakeAuthentication auth;
    MediaMarks marks;
    PrivateFolderLock lock;
    QTemporaryDir thumbs;
    LibraryThumbnails thumbnails;
    std::unique_ptr<LibraryController> controller;
};

class TestMountedShares : public QObject, private StoreFixture
{
    Q_OBJECT

private:
    // Returns false when the store's callback has not run within 15 s.
    bool connectAndWait(const Server &server)
    {
        bool finished = false;
        m_store->connect(server, [&] { finished = true; });
        return QTest::qWaitFor([&] { return finished; }, 15000);
    }

private slots:
    // Each test gets a fresh store from the fixture, so servers saved in one test are gone in the
    // next.
    void init() { makeStore(); }
    void cleanup() { dropStore(); }

    void sidebarFollowsMounts_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("symbol");
        // The expected symbol comes from NetworkShares::symbol, so the sidebar must use that same
        // mapping.
        QTest::newRow("SMB") << Kind::smb << NetworkShares::symbol(Kind::smb);
        QTest::newRow("FTP") << Kind::ftp << NetworkShares::symbol(Kind::ftp);
        QTest::newRow("WebDAV") << Kind::webdav << NetworkShares::symbol(Kind::webdav);
    }
    void sidebarFollowsMounts()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, symbol);
        // A non-empty symbol keeps the symbol comparisons below from passing trivially.
        QVERIFY(!symbol.isEmpty());
        QTemporaryDir mountPoint;  // stands for the GVfs folder of the share
        // An empty file is enough: the listing's title "Film" shows that the extension is dropped.
        QFile video(mountPoint.filePath(QStringLiteral("Film.mkv")));
        QVERIFY(video.open(QIODevice::WriteOnly));
        video.close();
        m_mounts->next = {0, mountPoint.path()};
        // This server is saved but never connected, so the counts below prove that only mounted
        // servers show.
        const Server idle {Server::newId(), QStringLiteral("Attic"), Kind::smb, QStringLiteral("attic"),
                           std::nullopt, {}, {}, false};
        const Server family {Server::newId(), QStringLiteral("Family NAS"), kind, QStringLiteral("127.0.0.1"),
                             std::nullopt, {}, {}, false};
        m_store->save(idle, std::nullopt);
        m_store->save(family, std::nullopt);

        MountedShares shares(*m_store);
        Library library(*m_preferences, shares);
        LibraryController &controller = *library.controller;
        // Saving a server alone adds no row.
        QCOMPARE(controller.shares()->count(), 0);

        QSignalSpy changed(&shares, &LibraryShares::changed);
        QVERIFY(connectAndWait(family));
        QVERIFY(changed.count() > 0);
        const QUrl url = QUrl::fromLocalFile(mountPoint.path());
        // Each share carries its server's id, name, kind symbol and the mount point as a local
        // URL.
        QCOMPARE(shares.mounted(), (QList<LibraryShares::Share> {{family.id, "Family NAS", symbol, url}}));
        LibraryPlaceList *rows = controller.shares();
        QCOMPARE(rows->count(), 1);
        QCOMPARE(rows->places().first().title, QStringLiteral("Family NAS"));
        QCOMPARE(rows->places().first().symbol, symbol);

        controller.openFolder(rows->places().first().url);
        QTRY_VERIFY(!controller.model()->loading());
        // The folder title is the server's name, not the temporary folder's name.
        QCOMPARE(controller.model()->title(), QStringLiteral("Family NAS"));
        QCOMPARE(controller.items()->value(0, "title").toString(), QStringLiteral("Film"));

        m_store->disconnect(family);
        // Removal reaches the rows through signals, so the check polls.
        QTRY_COMPARE(rows->count(), 0);
        QVERIFY(shares.mounted().isEmpty());
    }

    // At launch the sidebar waits for the network store (made after the first frame):
    // a share mounted before then shows once the store is attached.
    void attachedLaterShowsWhatIsMounted()
    {
        QTemporaryDir mountPoint;
        m_mounts->next = {0, mountPoint.path()};
        const Server family {Server::newId(), QStringLiteral("Family NAS"), Kind::smb, QStringLiteral("127.0.0.1"),
                             std::nullopt, {}, {}, false};
        m_store->save(family, std::nullopt);
        QVERIFY(connectAndWait(family));

        // Built without a store, it has nothing mounted until attach.
        MountedShares shares;
        QVERIFY(shares.mounted().isEmpty());
        Library library(*m_preferences, shares);
        LibraryController &controller = *library.controller;
        QCOMPARE(controller.shares()->count(), 0);

        QSignalSpy changed(&shares, &LibraryShares::changed);
        shares.attach(*m_store);
        // Attaching emits changed once, synchronously; the controller's rows follow later, hence
        // the polling check.
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(controller.shares()->count(), 1);
        QCOMPARE(controller.shares()->places().first().title, QStringLiteral("Family NAS"));
        // A second attach to the same store emits nothing.
        shares.attach(*m_store);  // once only
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_MAIN(TestMountedShares)
#include "tst_mountedshares.moc"
