/*
 * Tests HomeShelves::compose, which turns history records, marks and scanned folder rows into a
 * banner, its label and titled shelves. It also tests the card texts: LibraryCard::fromRecord,
 * ByteCount::text and LibraryDates::clock. Each data row of compose names a Scenario in
 * scenarios() by its tag, and the scenario is built in memory. Marks go to a preferences file of
 * that tag, so rows never share marks. A predicate stands in for file existence, and every time is
 * measured from the fixed now.
 */
#include "core/Preferences.h"
#include "library/HomeShelves.h"
#include "library/LibraryDates.h"
#include "library/MediaMarks.h"
#include "platform/ByteCount.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <functional>
#include <memory>

using MediaRecents::Record;

namespace {

// A fixed clock, so that texts such as "3 hours ago" or "yesterday" come out the same on every
// run.
const QDateTime now(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);

// "v" video, "a" audio; a key containing "gone" names a deleted file, one starting
// with "srv:" a media-server item of the suite.
Record rec(const QString &key, double seconds, double duration, const QString &kind = QStringLiteral("v"),
           int minutesAgo = 1)
{
    // For a server item, the "srv:" prefix is dropped (mid(4)) to give the item's path on the
    // suite's server "srv", library "lib".
    const MediaOrigin origin = key.startsWith(QLatin1String("srv:"))
        ? MediaOrigin::server(QStringLiteral("srv"), QStringLiteral("lib"), key.mid(4), false)
        : MediaOrigin::file(key);
    // Name is the last path segment, and date is now minus minutesAgo minutes. For example, 180
    // gives three hours before now.
    return Record {
        key,      key.section(QLatin1Char('/'), -1), kind == QLatin1String("a") ? "audio" : "video", origin, seconds,
        duration, now.addSecs(-60 * minutesAgo)};
}

LibraryCard fileCard(const QString &path)
{
    // A scanned card of a folder row, with a fixed "added" subtitle.
    return LibraryCard::make(path, path.section(QLatin1Char('/'), -1), QStringLiteral("video"), MediaOrigin::file(path),
                             QStringLiteral("Added yesterday"));
}

MediaMarks::Mark mark(const QString &key)
{
    return {key, key.section(QLatin1Char('/'), -1), QStringLiteral("video"), MediaOrigin::file(key)};
}

struct Scenario
{
    // History in history order, the folder rows a scan produced, and an optional step that writes
    // marks before composing.
    QList<Record> recents;
    QList<LibraryFolderRow> rows;
    std::function<void(MediaMarks &)> marks;
};

QMap<QString, Scenario> scenarios()
{
    // The keys must match the data tags of compose_data exactly. A tag missing here gives a
    // default, empty Scenario through value().
    QMap<QString, Scenario> map;
    map["nothing"] = {};
    // The expected rows show 590 of 600 s counting as played through: done.mkv lands in Recently
    // Played, and only half.mkv is in progress.
    map["in progress first"] = {{rec("/m/done.mkv", 590, 600), rec("/m/half.mkv", 300, 600)}, {}, {}};
    map["favorites before watch again"] = {{rec("/m/done.mkv", 590, 600)}, {}, [](MediaMarks &m) {
                                               m.rate(mark("/m/loved.mkv"), MediaMarks::Rating::love);
                                           }};
    // The song is not in progress and sits in Recently Played beside the video, but the expected
    // banner is the video.
    map["watch again"] = {{rec("/m/song.mp3", 100, 300, "a"), rec("/m/done.mkv", 590, 600)}, {}, {}};
    // The Empty row has no cards and produces no shelf; only Movies gives "Recently Added in
    // Movies".
    map["only folder rows"] = {
        {},
        {{QUrl::fromLocalFile("/m/Empty"), {}}, {QUrl::fromLocalFile("/m/Movies"), {fileCard("/m/Movies/new.mkv")}}},
        {}};
    // gone.mkv fails the existence predicate, hidden.mkv is hidden, and p.mkv lies under the
    // private prefix. Private2 does not match "/m/Private/" because of the trailing slash.
    map["deleted and excluded records"] = {{rec("/m/gone.mkv", 300, 600), rec("/m/hidden.mkv", 300, 600),
                                            rec("/m/Private/p.mkv", 300, 600), rec("/m/ok.mkv", 300, 600),
                                            rec("/m/Private2/q.mkv", 10, 60)},
                                           {},
                                           [](MediaMarks &m) {
                                               m.setHidden(mark("/m/hidden.mkv"), true);
                                               m.setPrivate("/m/Private/", true);
                                           }};
    // The row's third part lists text.mp4 as an impostor. It still counts in the shelf (2 cards),
    // but the banner goes to real.mkv.
    map["impostors never the banner"] = {
        {rec("/m/song.mp3", 100, 300, "a")},
        {{QUrl::fromLocalFile("/m/Movies"),
          {fileCard("/m/Movies/text.mp4"), fileCard("/m/Movies/real.mkv")},
          {QStringLiteral("/m/Movies/text.mp4")}}},
        {}};
    // The key has no "gone", so the record exists, and a server record still makes Continue
    // Watching and the banner.
    map["server records stay"] = {{rec("srv:/films/a.mkv", 300, 600)}, {}, {}};
    // The favorite's file fails the predicate, yet it stays in Your Favorites and is the banner.
    map["deleted favorite stays"] = {
        {}, {}, [](MediaMarks &m) { m.rate(mark("/m/gone.mkv"), MediaMarks::Rating::like); }};
    Scenario many;
    // 30 records at 0 s, i minutes old. The expected "Recently Played:24" shows the shelf's cap,
    // and notForMe keeps meh.mkv out of favorites.
    for (int i = 0; i < 30; ++i)
        many.recents.append(rec(QStringLiteral("/m/%1.mkv").arg(i), 0, 600, "v", i));
    many.recents.append(rec("/m/half.mkv", 300, 600, "v", 40));
    many.rows = {{QUrl::fromLocalFile("/m/Movies"), {fileCard("/m/Movies/a.mkv"), fileCard("/m/Movies/b.mkv")}},
                 {QUrl::fromLocalFile("/m/Kids"), {fileCard("/m/Kids/c.mkv")}}};
    many.marks = [](MediaMarks &m) {
        m.rate(mark("/m/liked.mkv"), MediaMarks::Rating::like);
        m.rate(mark("/m/meh.mkv"), MediaMarks::Rating::notForMe);
    };
    map["everything at once"] = many;
    return map;
}

}  // namespace

class TestHomeShelves : public QObject
{
    Q_OBJECT

private:
    // Holds one preferences file per test or row, removed with the test object.
    QTemporaryDir m_dir;

private slots:
    void compose_data()
    {
        QTest::addColumn<QString>("bannerKey");
        QTest::addColumn<QString>("bannerLabel");
        // Each shelf is written as title and card count, for example "Recently Played:2".
        QTest::addColumn<QStringList>("shelves");  // "title:count"
        QTest::newRow("nothing") << ""
                                 << "" << QStringList {};
        QTest::newRow("in progress first")
            << "/m/half.mkv"
            << "Continue Watching" << QStringList {"Continue Watching:1", "Recently Played:1"};
        QTest::newRow("favorites before watch again")
            << "/m/loved.mkv"
            << "From Your Favorites" << QStringList {"Your Favorites:1", "Recently Played:1"};
        QTest::newRow("watch again") << "/m/done.mkv"  // a song is never the banner
                                     << "Watch Again" << QStringList {"Recently Played:2"};
        QTest::newRow("impostors never the banner")
            << "/m/Movies/real.mkv"
            << "New in Movies" << QStringList {"Recently Played:1", "Recently Added in Movies:2"};
        QTest::newRow("only folder rows") << "/m/Movies/new.mkv"
                                          << "New in Movies" << QStringList {"Recently Added in Movies:1"};
        QTest::newRow("deleted and excluded records")
            << "/m/ok.mkv"
            << "Continue Watching" << QStringList {"Continue Watching:1", "Recently Played:1"};
        QTest::newRow("server records stay") << "srv:/films/a.mkv"
                                             << "Continue Watching" << QStringList {"Continue Watching:1"};
        QTest::newRow("deleted favorite stays") << "/m/gone.mkv"
                                                << "From Your Favorites" << QStringList {"Your Favorites:1"};
        QTest::newRow("everything at once")
            << "/m/half.mkv"
            << "Continue Watching"
            << QStringList {"Continue Watching:1", "Your Favorites:1", "Recently Played:24",
                            "Recently Added in Movies:2", "Recently Added in Kids:1"};
    }
    void compose()
    {
        QFETCH(QString, bannerKey);
        QFETCH(QString, bannerLabel);
        QFETCH(QStringList, shelves);
        // The current data tag selects the scenario, so tags here and in scenarios() have to
        // match.
        const Scenario scenario = scenarios().value(QString::fromLatin1(QTest::currentDataTag()));
        // A file per tag, so marks written by one row never show in another.
        Preferences prefs(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".json"));
        MediaMarks marks(prefs);
        if (scenario.marks)
            scenario.marks(marks);
        // Only keys containing "gone" count as deleted files.
        const auto exists = [](const QString &path) { return !path.contains(QLatin1String("gone")); };
        const HomeShelves home = HomeShelves::compose(scenario.recents, marks, scenario.rows, exists, now);
        QCOMPARE(home.banner ? home.banner->key : QString(), bannerKey);
        QCOMPARE(home.bannerLabel, bannerLabel);
        QStringList got;
        for (const HomeShelves::Shelf &shelf : home.shelves)
            got << QStringLiteral("%1:%2").arg(shelf.title).arg(shelf.cards.size());
        QCOMPARE(got, shelves);
        // The banner is a card of some shelf, not an extra card.
        if (home.banner)  // the banner card also stays in its shelf
            QVERIFY(std::any_of(home.shelves.cbegin(), home.shelves.cend(),
                                [&](const HomeShelves::Shelf &shelf) { return shelf.cards.contains(*home.banner); }));
    }

    void recentlyPlayedKeepsHistoryOrder()
    {
        Preferences prefs(m_dir.filePath("order.json"));
        MediaMarks marks(prefs);
        // All three records have the same date, so the shelf's order can come only from the list.
        // The audio record is kept too.
        const QList<Record> recents {rec("/m/b.mkv", 0, 600), rec("/m/a.mkv", 0, 600), rec("/m/c.mp3", 9, 60, "a")};
        const HomeShelves home = HomeShelves::compose(
            recents, marks, {}, [](const QString &) { return true; }, now);
        QStringList keys;
        for (const LibraryCard &card : home.shelves.first().cards)
            keys << card.key;
        // The shelf follows the history order b, a, c, not key or date order.
        QCOMPARE(keys, (QStringList {"/m/b.mkv", "/m/a.mkv", "/m/c.mp3"}));
    }

    // The card a record makes: time left and progress while in progress, else when.
    void cardFromRecord_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<double>("progress");  // -1: none
        // 820 − 95 = 725 s, which is 12:05 left. 3823 − 100 = 3723 s, which is 1:02:03 left.
        // Progress is seconds over duration.
        QTest::newRow("minutes left") << 95.0 << 820.0 << 1 << "12:05 left" << 95.0 / 820;
        QTest::newRow("hours left") << 100.0 << 3823.0 << 1 << "1:02:03 left" << 100.0 / 3823;
        // A finished record shows when it was played instead of time left and has no progress: 180
        // minutes ago reads "3 hours ago", and 8 days reads "last week".
        QTest::newRow("finished, hours ago") << 600.0 << 600.0 << 180 << "3 hours ago" << -1.0;
        QTest::newRow("finished, yesterday") << 600.0 << 600.0 << 60 * 24 << "yesterday" << -1.0;
        QTest::newRow("finished, last week") << 600.0 << 600.0 << 60 * 24 * 8 << "last week" << -1.0;
    }
    void cardFromRecord()
    {
        QFETCH(double, seconds);
        QFETCH(double, duration);
        QFETCH(int, minutesAgo);
        QFETCH(QString, subtitle);
        QFETCH(double, progress);
        const LibraryCard card = LibraryCard::fromRecord(rec("/m/Show S01E02.mkv", seconds, duration, "v", minutesAgo),
                                                         now);
        QCOMPARE(card.subtitle, subtitle);
        QCOMPARE(card.progress.has_value(), progress >= 0);
        if (card.progress)
            QVERIFY(std::abs(*card.progress - progress) < 1e-9);
        // The title drops the extension, and a video gets the "film" symbol.
        QCOMPARE(card.title(), QStringLiteral("Show S01E02"));
        QCOMPARE(card.symbol(), QStringLiteral("film"));
        QVERIFY(card.record.has_value());
    }

    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0 bytes";
        // One byte is singular.
        QTest::newRow("one") << qint64(1) << "1 byte";
        QTest::newRow("999") << qint64(999) << "999 bytes";
        // 1 234 567 890 bytes shows as 1.2 GB, which means decimal units: in units of 1024³ the
        // value would be 1.1.
        QTest::newRow("1.2 GB") << qint64(1234567890) << "1.2 GB";
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(ByteCount::text(bytes), text);
    }

    void clockTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0:00";
        // 59.9 s shows as 0:59: seconds are cut, not rounded.
        QTest::newRow("59.9") << 59.9 << "0:59";
        // An hour or more adds an hours field.
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        // Infinite or NaN seconds fall back to 0:00.
        QTest::newRow("infinite") << qInf() << "0:00";
        QTest::newRow("NaN") << qQNaN() << "0:00";
    }
    void clockTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(LibraryDates::clock(seconds), text);
    }
};

// Runs without a GUI application: nothing here needs a window or images.
QTEST_GUILESS_MAIN(TestHomeShelves)
#include "tst_homeshelves.moc"
