/*
 * Tests for the media library model, run against a throwaway home, a real marks store over the
 * media preferences, a fake share list and a temporary tree of one-byte files. Each model comes
 * from makeModel, which wires those services in and records every play request in m_played instead
 * of playing. init wipes the folder, private and hidden keys and reloads the marks before each
 * test, so one test's library does not leak into the next. Listing is asynchronous, so the tests
 * wait on loading() before reading items, title, crumbs or rows.
 */
#include "core/Preferences.h"
#include "library/MediaLibraryModel.h"
#include "library/MediaMarks.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

#include <utime.h>

using Source = MediaLibraryModel::Source;

namespace {

// Makes the parent folders, then writes a one-byte file; the single byte is why a listed file's
// subtitle reads "1 byte". A time of zero leaves the file's times at now.
void touch(const QString &path, qint64 secondsSince1970 = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("x");
    file.close();
    if (secondsSince1970 > 0) {
        // Both access and modification time take the given second, so folderRows can make v39
        // newer than v38, and so on.
        utimbuf times {time_t(secondsSince1970), time_t(secondsSince1970)};
        utime(QFile::encodeName(path).constData(), &times);
    }
}

// Names in model order, so a whole listing can be compared against a list in one QCOMPARE.
QStringList names(const QList<MediaLibraryModel::Item> &items)
{
    QStringList list;
    for (const auto &item : items)
        list << item.name;
    return list;
}

// Reports whatever the test has put in shares; tests assign the list directly, even while a model
// is live.
class FakeShares : public LibraryShares
{
public:
    QList<Share> shares;
    QList<Share> mounted() const override { return shares; }
};

}  // namespace

class TestMediaLibraryModel : public QObject
{
    Q_OBJECT

private:
    // Created before the marks and destroyed after them, so the preferences and the default XDG
    // folders resolve inside it.
    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<MediaMarks> m_marks;
    FakeShares m_shares;
    QTemporaryDir m_media;
    // One pair for each play call: the entries handed over and the index to start at.
    QList<QPair<QList<MediaEntry>, int>> m_played;

    Preferences &prefs() { return Preferences::media(); }
    std::unique_ptr<MediaLibraryModel> makeModel()
    {
        MediaLibraryModel::Services services;
        services.marks = m_marks.get();
        services.shares = &m_shares;
        services.play = [this](const QList<MediaEntry> &entries, int index) { m_played.append({entries, index}); };
        return std::make_unique<MediaLibraryModel>(services);
    }
    // An empty relative path gives the root of the temporary media tree.
    QUrl media(const QString &relative = {}) const
    {
        return QUrl::fromLocalFile(relative.isEmpty() ? m_media.path() : m_media.filePath(relative));
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_marks = std::make_unique<MediaMarks>(prefs());
        for (const char *f : {"Movies/a/x.mkv", "Movies/B/y.mkv", "Movies/Episode 10.mkv", "Movies/Episode 2.mkv",
                              "Movies/Deep/z.mkv", "Movies/notes.txt", "Secret/s.mkv", "Secret/Inner/t.mkv"})
            touch(m_media.filePath(QLatin1String(f)));
        // A big folder, so its listing is still running when a small one is opened.
        for (int i = 0; i < 20000; ++i)
            touch(m_media.filePath(QStringLiteral("Big/clip %1.mp4").arg(i)));
    }
    void cleanupTestCase()
    {
        // Reverse of creation: the marks go while the home they store into still exists.
        m_marks.reset();
        m_home.reset();
    }
    void init()
    {
        // The ratings key is not cleared here; these tests never rate anything.
        for (const char *k : {MediaLibraryModel::foldersKey, MediaMarks::privateKey, MediaMarks::hiddenKey})
            prefs().remove(QLatin1String(k));
        m_marks->reload();
        m_played.clear();
        m_shares.shares.clear();
    }

    // Any stored value that is not wholly an array of strings falls back to the defaults: one
    // number in an otherwise good array is enough.
    void storedFolders_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("defaults");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("a number") << QJsonValue(3) << true;
        QTest::newRow("one element not a string") << QJsonValue(QJsonArray {"/m", 4}) << true;
        // The trailing slash on "/m/Music/" is dropped when read back.
        QTest::newRow("strings") << QJsonValue(QJsonArray {"/m/Films", "/m/Music/"}) << false;
    }
    void storedFolders()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, defaults);
        // Only these two are made, so the default list shows only those that exist.
        QDir(m_home->path()).mkpath("Videos");
        QDir(m_home->path()).mkpath("Downloads");
        prefs().set(QLatin1String(MediaLibraryModel::foldersKey), stored);
        const auto model = makeModel();
        if (defaults) {
            // The XDG folders that exist, in order (Music and Pictures were not made).
            QCOMPARE(model->folders(),
                     (QList<QUrl> {QUrl::fromLocalFile(m_home->path() + "/Videos"),
                                   QUrl::fromLocalFile(m_home->path() + "/Downloads")}));
        } else {
            QCOMPARE(model->folders(),
                     (QList<QUrl> {QUrl::fromLocalFile("/m/Films"), QUrl::fromLocalFile("/m/Music")}));
        }
    }

    void addAndRemoveFolders()
    {
        // An empty array, not an absent key, so no default folders are added.
        prefs().set(QLatin1String(MediaLibraryModel::foldersKey), QJsonArray {});
        const auto model = makeModel();
        QSignalSpy changed(model.get(), &MediaLibraryModel::foldersChanged);
        model->addFolder(media("Movies"));
        model->addFolder(media("Movies"));
        model->addFolder(media("Secret"));
        // Two signals for three calls: adding Movies a second time changes nothing and is not
        // signalled.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(prefs().array(QLatin1String(MediaLibraryModel::foldersKey)),
                 std::optional<QJsonArray>(QJsonArray {m_media.filePath("Movies"), m_media.filePath("Secret")}));
        model->open(Source::folder(media("Movies")));
        QTRY_VERIFY(!model->loading());
        model->removeFolder(media("Movies"));
        // Removing the folder that is open sends the model back to home.
        QCOMPARE(model->source(), Source::home());
        QCOMPARE(model->folders(), QList<QUrl> {media("Secret")});
    }

    void listingAndNavigation()
    {
        const auto model = makeModel();
        model->open(Source::folder(media("Movies")));
        // Loading is already true when open returns; the listing arrives later.
        QVERIFY(model->loading());
        QTRY_VERIFY(!model->loading());
        // Case is ignored ("a" before "B") and numbers compare by value ("Episode 2" before
        // "Episode 10"); notes.txt is not listed and the subfolders' files stay inside them.
        QCOMPARE(names(model->items()), (QStringList {"a", "B", "Deep", "Episode 2.mkv", "Episode 10.mkv"}));
        QCOMPARE(model->title(), QStringLiteral("Movies"));
        model->open(model->source(), QStringLiteral("Deep"));
        QTRY_VERIFY(!model->loading());
        // Paths are relative to the source's root, not to the subfolder being shown.
        QCOMPARE(model->items().first().path, QStringLiteral("Deep/z.mkv"));
        QCOMPARE(model->title(), QStringLiteral("Movies"));  // the heading stays; crumbs show the way
        QCOMPARE(model->crumbs(), (QList<QPair<QString, QString>> {{"Deep", "Deep"}}));
        // Opening with no path returns to the root: empty path, the same five items.
        model->open(model->source());
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->path(), QString());
        QCOMPARE(model->items().size(), 5);
        m_shares.shares = {{QStringLiteral("s1"), QStringLiteral("Family NAS"), QStringLiteral("server.rack"), media("Movies")}};
        // The title follows the fake share list as soon as it changes, without reopening the
        // folder.
        QCOMPARE(model->title(), QStringLiteral("Family NAS"));
    }

    void crumbsAndPrefixes()
    {
        // Home and hidden have no folder, so no prefix.
        QCOMPARE(MediaLibraryModel::prefix(Source::home(), {}), std::nullopt);
        QCOMPARE(MediaLibraryModel::prefix(Source::hidden(), {}), std::nullopt);
        // A prefix always ends in exactly one slash, whether or not the URL had one, and a path
        // inside the folder goes between: "/m/Films/" + "Kids/Old" + "/".
        QCOMPARE(MediaLibraryModel::prefix(Source::folder(QUrl::fromLocalFile("/m/Films")), {}),
                 std::optional<QString>("/m/Films/"));
        QCOMPARE(MediaLibraryModel::prefix(Source::folder(QUrl::fromLocalFile("/m/Films/")), "Kids/Old"),
                 std::optional<QString>("/m/Films/Kids/Old/"));
    }

    void searchFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty shows all") << "" << QStringList {"a", "B", "Deep", "Episode 2.mkv", "Episode 10.mkv"};
        // Matching is a substring search on names that ignores case: "Deep" matches "ep" as well
        // as both Episode files.
        QTest::newRow("ep") << "ep" << QStringList {"Deep", "Episode 2.mkv", "Episode 10.mkv"};
        QTest::newRow("EP") << "EP" << QStringList {"Deep", "Episode 2.mkv", "Episode 10.mkv"};
        QTest::newRow("no match") << "zz" << QStringList {};
        // The search is taken literally, so "e.*" matches only names that contain those three
        // characters.
        QTest::newRow("plain text, not a pattern") << "e.*" << QStringList {};
    }
    void searchFilter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        // The static scan and filter are tested directly, without a model or its asynchronous
        // loading.
        const auto listing = LibraryScan::listFolder(m_media.filePath("Movies"), {});
        QCOMPARE(names(MediaLibraryModel::filtered(listing.items, search)), expected);
    }

    void newestOpenWins()
    {
        const auto model = makeModel();
        model->open(Source::folder(media("Big")));
        // Opened before Big's listing can finish, so Big's result arrives second and must not
        // replace Movies.
        model->open(Source::folder(media("Movies")));
        QTRY_VERIFY(!model->loading());
        QTest::qWait(1500);  // the big listing has long arrived by now, and was dropped
        QCOMPARE(model->items().size(), 5);
        QCOMPARE(model->sourceUrl(), media("Movies"));
        // The big folder lists in full, without holding up the window.
        model->open(Source::folder(media("Big")));
        // Opening Big again starts a fresh listing even though Big was opened before.
        QVERIFY(model->loading());
        // Twenty seconds, as listing 20000 files may take far longer than the default wait.
        QTRY_VERIFY_WITH_TIMEOUT(!model->loading(), 20000);
        QCOMPARE(model->items().size(), 20000);
        // Numbers sort by value: with plain text order index 2 would be "clip 10.mp4", since "clip
        // 1." sorts before "clip 10" and that before "clip 2".
        QCOMPARE(model->items().at(2).name, QStringLiteral("clip 2.mp4"));
    }

    void aModelMayGoWhileItsWorkRuns()
    {
        // Small work ending as its model goes, many times over: the moment a result is
        // handed back must never meet the model's end.
        prefs().set(QLatin1String(MediaLibraryModel::foldersKey), QJsonArray {m_media.filePath("Movies")});
        // Each model is destroyed at the end of its iteration, right after its scan was started.
        for (int i = 0; i < 3000; ++i) {
            const auto gone = makeModel();
            gone->start();
            gone->open(Source::folder(media("Movies")));
            // From zero to 599 microseconds, moving the moment of destruction across the scan from
            // one iteration to the next.
            QThread::usleep(i % 600);  // the end lands at every moment of the small scan
        }
        // The pools take work in order: once this model has its own, the others' has ended.
        const auto model = makeModel();
        model->start();
        model->open(Source::folder(media("Movies")));
        QTRY_VERIFY(!model->loading());
        // Only Movies is stored as a library folder, so exactly one row is expected.
        QTRY_COMPARE(model->folderRows().size(), 1);
        QCOMPARE(model->items().size(), 5);
    }

    void unreadableFolderShowsTheReason()
    {
        const auto model = makeModel();
        // A folder that lists well first, so the check below shows the error also clearing the
        // earlier items.
        model->open(Source::folder(media("Movies")));
        QTRY_VERIFY(!model->loading());
        model->open(Source::folder(media("Gone")));
        QTRY_VERIFY(!model->loading());
        // The message ends with the system's reason for the failed read.
        QCOMPARE(model->error(), std::optional<QString>("This folder couldn't be opened. No such file or directory."));
        QVERIFY(model->items().isEmpty());
    }

    void folderRows()
    {
        QTemporaryDir lib;
        // v00 to v39, each a second newer than the one before, so v39 is the newest.
        for (int i = 0; i < 40; ++i)
            touch(lib.filePath(QStringLiteral("Films/v%1.mkv").arg(i, 2, 10, QLatin1Char('0'))), 1700000000 + i);
        // Newer than every other file, but three folders down; it is not among the cards checked
        // below.
        touch(lib.filePath("Films/a/b/c/deep.mkv"), 1800000000);
        touch(lib.filePath("Quiet/readme.txt"));
        touch(lib.filePath("Locked/l.mkv"));
        prefs().set(QLatin1String(MediaLibraryModel::foldersKey),
                    QJsonArray {lib.filePath("Films"), lib.filePath("Quiet"), lib.filePath("Locked")});
        // A private folder gets no row; Quiet has no video, so it gets none either, leaving one
        // row for Films.
        m_marks->setPrivate(lib.filePath("Locked") + "/", true);
        const auto model = makeModel();
        model->start();
        QTRY_COMPARE(model->folderRows().size(), 1);
        const auto row = model->folderRows().first();
        QCOMPARE(row.folder, QUrl::fromLocalFile(lib.filePath("Films")));
        // At most 20 cards, newest first: v39 down to v20.
        QCOMPARE(row.cards.size(), 20);
        QCOMPARE(row.cards.first().name, QStringLiteral("v39.mkv"));
        QCOMPARE(row.cards.last().name, QStringLiteral("v20.mkv"));
        QVERIFY(row.cards.first().subtitle.startsWith(QStringLiteral("Added ")));

        // 12 of the 30 newest hidden: 18 cards, though the folder holds more videos.
        for (int i = 39; i >= 28; --i) {
            // Unpadded, which for 28 to 39 gives the same names as the padded files.
            const QString key = lib.filePath(QStringLiteral("Films/v%1.mkv").arg(i));
            // A mark built directly; hiding needs only the key to match the listed file.
            m_marks->setHidden({key, "v", "video", MediaOrigin::file(key)}, true);
        }
        // Rows are not reloaded on their own when marks change, so the test asks for it.
        model->loadFolderRows();
        QTRY_COMPARE(model->folderRows().first().cards.size(), 18);
        QCOMPARE(model->folderRows().first().cards.first().name, QStringLiteral("v27.mkv"));
        // The folder's row also appears as the last shelf on the home page, titled after the
        // folder.
        QCOMPARE(model->home().shelves.last().title, QStringLiteral("Recently Added in Films"));
    }

    void playing()
    {
        const auto model = makeModel();
        model->open(Source::folder(media("Movies")));
        QTRY_VERIFY(!model->loading());
        // Index 4 is "Episode 10.mkv", after three folders and Episode 2.
        const auto ep10 = model->items().at(4);
        // The one byte written by touch, plus the note given for an .mkv file.
        QCOMPARE(MediaLibraryModel::subtitleText(ep10), QStringLiteral("1 byte · converted as it plays"));
        QCOMPARE(model->card(ep10)->key, m_media.filePath("Movies/Episode 10.mkv"));
        // The first item is the folder "a": it has no card and no thumbnail.
        QCOMPARE(model->card(model->items().first()), std::nullopt);
        QCOMPARE(model->thumbnail(model->items().first()), Thumb::none());
        QCOMPARE(model->thumbnail(ep10), Thumb::file(media("Movies/Episode 10.mkv")));
        model->play(ep10);
        QCOMPARE(m_played.size(), 1);
        // Only the two Episode files go to the player, as the folders and notes.txt are not
        // playable entries; Episode 10 is second, hence index 1.
        QCOMPARE(m_played[0].first.size(), 2);
        QCOMPARE(m_played[0].second, 1);

        // A card of a listed file plays with its folder; others alone.
        model->play(*model->card(model->items().at(3)));
        QCOMPARE(m_played.size(), 2);
        QCOMPARE(m_played[1].first.size(), 2);
        QCOMPARE(m_played[1].second, 0);
        const QString other = m_media.filePath("Secret/s.mkv");
        // A file outside the listing is played on its own.
        model->play(LibraryCard::make(other, "s.mkv", "video", MediaOrigin::file(other), {}));
        QCOMPARE(m_played.size(), 3);
        QCOMPARE(m_played[2].first.size(), 1);
        QCOMPARE(model->error(), std::nullopt);

        // Gone, or from a media server: not available.
        model->play(LibraryCard::make("/m/gone.mkv", "gone.mkv", "video", MediaOrigin::file("/m/gone.mkv"), {}));
        QCOMPARE(model->errorText(),
                 QStringLiteral("“gone.mkv” isn't available right now. Is its drive, share or server connected?"));
        // A server item is not played either, and it has no thumbnail.
        model->play(
            LibraryCard::make("s:l:/x.mkv", "x.mkv", "video", MediaOrigin::server("s", "l", "/x.mkv", false), {}));
        QCOMPARE(m_played.size(), 3);
        QCOMPARE(MediaLibraryModel::thumbnail(LibraryCard::make("s:l:/x.mkv", "x.mkv", "video",
                                                                MediaOrigin::server("s", "l", "/x.mkv", false), {})),
                 Thumb::none());
    }
};

QTEST_MAIN(TestMediaLibraryModel)
#include "tst_medialibrarymodel.moc"
