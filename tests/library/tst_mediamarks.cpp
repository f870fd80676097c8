/*
 * Tests for the store of ratings, hidden items and private folder prefixes kept in the media
 * preferences. init removes the keys it uses, and the key fx.other, and builds a fresh store
 * before each test, so every test starts empty. Several tests open a second store over the same
 * preferences or the same file to check what was really written. Others write bad JSON straight
 * into a key and check what the store reads back and what its next save leaves behind.
 */
#include "core/Preferences.h"
#include "library/MediaMarks.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Rating = MediaMarks::Rating;
using Mark = MediaMarks::Mark;

namespace {

// The name is the last path segment: "/m/Secret/x.mkv" gives "x.mkv".
Mark markFor(const QString &key)
{
    return Mark {key, key.section(QLatin1Char('/'), -1), QStringLiteral("video"), MediaOrigin::file(key)};
}

// Keys in the order favorites() returns them, so order itself is tested.
QStringList favoriteKeys(const MediaMarks &marks)
{
    QStringList list;
    for (const MediaMarks::Rated &r : marks.favorites())
        list << r.mark.key;
    return list;
}

}  // namespace

class TestMediaMarks : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    std::unique_ptr<MediaMarks> m_marks;
    Preferences &prefs() { return Preferences::media(); }

private slots:
    void initTestCase() { m_home = std::make_unique<TestSupport::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }
    void init()
    {
        // fx.other is cleared too; malformedValues uses it to check that saves leave unrelated
        // keys alone.
        for (const char *k : {MediaMarks::ratingsKey, MediaMarks::hiddenKey, MediaMarks::privateKey, "fx.other"})
            prefs().remove(QLatin1String(k));
        m_marks = std::make_unique<MediaMarks>(prefs());
    }
    void cleanup() { m_marks.reset(); }

    void ratingTable()
    {
        QCOMPARE(MediaMarks::allRatings(), (QList<Rating> {Rating::notForMe, Rating::like, Rating::love}));
        QCOMPARE(MediaMarks::title(Rating::notForMe), QStringLiteral("Not for Me"));
        QCOMPARE(MediaMarks::title(Rating::like), QStringLiteral("I Like This"));
        QCOMPARE(MediaMarks::title(Rating::love), QStringLiteral("Love This!"));
        QCOMPARE(MediaMarks::symbol(Rating::love), QStringLiteral("heart"));
        // Zero stands for no rating: rating(0) is empty, and the tests below use 0 to mean
        // "cleared".
        QCOMPARE(MediaMarks::rating(0), std::nullopt);
        QCOMPARE(MediaMarks::rating(2), std::optional<Rating>(Rating::love));
    }

    // A sequence of ratings given to one item (0 = none) and what remains.
    void rating_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("expected");
        QTest::newRow("like") << QList<int> {1} << 1;
        QTest::newRow("like twice clears") << QList<int> {1, 1} << 0;
        QTest::newRow("like then love") << QList<int> {1, 2} << 2;
        QTest::newRow("love then none") << QList<int> {2, 0} << 0;
        // Not for Me is stored as -1, the value compared below.
        QTest::newRow("not for me") << QList<int> {-1} << -1;
        QTest::newRow("none on an unrated item") << QList<int> {0} << 0;
    }
    void rating()
    {
        QFETCH(QList<int>, steps);
        QFETCH(int, expected);
        // Counted once for every rate call, even one that clears a rating the item never had.
        QSignalSpy saved(m_marks.get(), &MediaMarks::changed);
        QDateTime last;
        for (int step : steps) {
            Mark mark = markFor(QStringLiteral("/m/a.mkv"));
            // An old date that the store replaces with the time of rating, checked below.
            mark.date = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);  // replaced by now
            last = QDateTime::currentDateTimeUtc();
            // A step of 0 passes no rating, which clears any there is.
            m_marks->rate(mark, step == 0 ? std::nullopt : MediaMarks::rating(step));
        }
        QCOMPARE(saved.count(), steps.size());
        const auto got = m_marks->rating(QStringLiteral("/m/a.mkv"));
        QCOMPARE(got ? int(*got) : 0, expected);
        if (got)
            QVERIFY(m_marks->ratings().value(QStringLiteral("/m/a.mkv")).mark.date >= last.addMSecs(-1));
        // What another store reads back from the file.
        MediaMarks other(prefs());
        QCOMPARE(other.ratings(), m_marks->ratings());
    }

    void favoritesOrderAndExclusions()
    {
        m_marks->rate(markFor(QStringLiteral("/m/liked.mkv")), Rating::like);
        m_marks->rate(markFor(QStringLiteral("/m/loved-first.mkv")), Rating::love);
        // The waits keep the rating times apart, so newest-first order is well defined.
        QTest::qWait(5);
        m_marks->rate(markFor(QStringLiteral("/m/loved-later.mkv")), Rating::love);
        m_marks->rate(markFor(QStringLiteral("/m/meh.mkv")), Rating::notForMe);
        QTest::qWait(5);
        m_marks->rate(markFor(QStringLiteral("/m/hidden.mkv")), Rating::love);
        m_marks->rate(markFor(QStringLiteral("/m/Secret/x.mkv")), Rating::love);
        m_marks->setHidden(markFor(QStringLiteral("/m/hidden.mkv")), true);
        m_marks->setPrivate(QStringLiteral("/m/Secret/"), true);
        // Newest rating first; Not for Me is left out, and so are the hidden and the private
        // items, though they keep their rating.
        QCOMPARE(favoriteKeys(*m_marks), (QStringList {"/m/loved-later.mkv", "/m/loved-first.mkv", "/m/liked.mkv"}));
        QCOMPARE(m_marks->rating(QStringLiteral("/m/hidden.mkv")), std::optional<Rating>(Rating::love));
        m_marks->setHidden(markFor(QStringLiteral("/m/hidden.mkv")), false);
        // Once unhidden it comes back first, its rating being the newest.
        QCOMPARE(favoriteKeys(*m_marks),
                 (QStringList {"/m/hidden.mkv", "/m/loved-later.mkv", "/m/loved-first.mkv", "/m/liked.mkv"}));
    }

    // Which keys and folder prefixes a stored prefix covers.
    void privatePrefixes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("expected");
        const QString p = QStringLiteral("/home/u/Videos/Private/");
        QTest::newRow("file inside") << p << "/home/u/Videos/Private/a.mkv" << true;
        QTest::newRow("subfolder prefix") << p << "/home/u/Videos/Private/Sub/" << true;
        QTest::newRow("the folder itself") << p << "/home/u/Videos/Private/" << true;
        QTest::newRow("deep file") << p << "/home/u/Videos/Private/a/b/c.mkv" << true;
        QTest::newRow("sibling Private2") << p << "/home/u/Videos/Private2/a.mkv" << false;
        QTest::newRow("parent prefix") << p << "/home/u/Videos/" << false;
        // Matching is case-sensitive.
        QTest::newRow("other case") << p << "/home/u/Videos/private/a.mkv" << false;
        QTest::newRow("server prefix") << "srv:lib:/Movies/Kids/"
                                       << "srv:lib:/Movies/Kids/a.mkv" << true;
        QTest::newRow("server sibling") << "srv:lib:/Movies/Kids/"
                                        << "srv:lib:/Movies/Kidsx/a.mkv" << false;
        // A stored prefix without a slash still covers only that folder, not a sibling whose name
        // begins the same.
        QTest::newRow("stored without slash, inside") << "/m/Private"
                                                      << "/m/Private/a.mkv" << true;
        QTest::newRow("stored without slash, sibling") << "/m/Private"
                                                       << "/m/Private2/a.mkv" << false;
        QTest::newRow("empty stored prefix covers nothing") << ""
                                                            << "/m/a.mkv" << false;
    }
    void privatePrefixes()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, expected);
        m_marks->setPrivate(stored, true);
        // Both checks must agree for every row: what is private is also kept off the home page.
        QCOMPARE(m_marks->isPrivate(asked), expected);
        QCOMPARE(m_marks->excludedFromHome(asked), expected);
    }

    void privateFoldersStoredOnceInOrder()
    {
        QSignalSpy changed(m_marks.get(), &MediaMarks::privateFoldersChanged);
        m_marks->setPrivate(QStringLiteral("/a/"), true);
        m_marks->setPrivate(QStringLiteral("/b/"), true);
        // Setting a prefix again moves it to the end rather than storing it twice, giving "/b/",
        // "/a/".
        m_marks->setPrivate(QStringLiteral("/a/"), true);
        QCOMPARE(m_marks->privateFolders(), (QStringList {"/b/", "/a/"}));
        QCOMPARE(prefs().array(QLatin1String(MediaMarks::privateKey)),
                 std::optional<QJsonArray>(QJsonArray {"/b/", "/a/"}));
        m_marks->setPrivate(QStringLiteral("/b/"), false);
        m_marks->setPrivate(QStringLiteral("/b/"), false);
        QCOMPARE(m_marks->privateFolders(), QStringList {"/a/"});
        // Three adds and the first removal; the second removal of "/b/" is not signalled.
        QCOMPARE(changed.count(), 4);  // the repeated removal changed nothing
    }

    void storedForms()
    {
        m_marks->rate(markFor(QStringLiteral("/m/a.mkv")), Rating::notForMe);
        m_marks->setHidden(markFor(QStringLiteral("/m/b.mkv")), true);
        const QJsonObject ratings =
            QJsonDocument::fromJson(prefs().data(QLatin1String(MediaMarks::ratingsKey)).value_or("")).object();
        const QJsonObject rated = ratings.value("/m/a.mkv").toObject();
        // Each entry pairs the rating's number with the whole mark.
        QCOMPARE(rated.value("rating").toInt(), -1);
        QStringList members = rated.value("mark").toObject().keys();
        members.sort();
        QCOMPARE(members, (QStringList {"date", "key", "kind", "name", "origin"}));
        const QJsonObject hidden =
            QJsonDocument::fromJson(prefs().data(QLatin1String(MediaMarks::hiddenKey)).value_or("")).object();
        // Hidden entries hold the mark's own fields directly, without a rating wrapper.
        QCOMPARE(hidden.value("/m/b.mkv").toObject().value("name").toString(), QStringLiteral("b.mkv"));
    }

    // Values that do not decode read as empty; the next save replaces only them.
    void malformedValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("data");
        // A well-formed mark, so each row fails only on the one thing its name says.
        const QByteArray mark = R"({"key":"/k","name":"k","kind":"video","origin":{"file":{"_0":"/k"}},"date":1})";
        QTest::newRow("ratings not JSON") << MediaMarks::ratingsKey << QByteArray("{oops");
        QTest::newRow("ratings an array") << MediaMarks::ratingsKey << QByteArray("[]");
        QTest::newRow("rating 0") << MediaMarks::ratingsKey
                                  << QByteArray(R"({"/k":{"mark":)" + mark + R"(,"rating":0}})");
        QTest::newRow("rating 1.5") << MediaMarks::ratingsKey
                                    << QByteArray(R"({"/k":{"mark":)" + mark + R"(,"rating":1.5}})");
        QTest::newRow("mark without date")
            << MediaMarks::hiddenKey
            << QByteArray(R"({"/k":{"key":"/k","name":"k","kind":"video","origin":{"file":{"_0":"/k"}}}})");
        QTest::newRow("hidden a string") << MediaMarks::hiddenKey << QByteArray(R"("x")");
    }
    void malformedValues()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, data);
        // The bad value goes straight into the preferences, past the store.
        prefs().setData(key, data);
        prefs().set(QStringLiteral("fx.other"), QStringLiteral("kept"));
        m_marks->reload();
        QVERIFY(m_marks->ratings().isEmpty());
        // Both maps read as empty whichever key held the bad value.
        QVERIFY(m_marks->hidden().isEmpty());
        m_marks->setHidden(markFor(QStringLiteral("/m/x.mkv")), true);
        // The key that held the bad value holds an object again afterwards, for the ratings rows
        // as for the hidden ones.
        QVERIFY(QJsonDocument::fromJson(prefs().data(key).value_or("")).isObject());
        QCOMPARE(prefs().string(QStringLiteral("fx.other")), std::optional<QString>(QStringLiteral("kept")));
    }

    // Two programs rate items in one file at once, each through its own store: the
    // ratings of both stay, whether the store has taken in the other's (a cached
    // copy in the marks must not count them as removed) or not.
    void twoProgramsKeepEachOthersRatings()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shared.json"));
        // Two preference stores over one file, standing for the two programs.
        Preferences oneStore(file), twoStore(file);
        MediaMarks one(oneStore), two(twoStore);
        two.rate(markFor(QStringLiteral("/m/theirs.mkv")), Rating::love);
        QVERIFY(twoStore.flush());
        QSignalSpy taken(&one, &MediaMarks::ratingsChanged);
        // One's store picks up the file's change only when asked, and signals ratingsChanged
        // through the marks.
        oneStore.requestReload();
        QVERIFY(taken.wait());
        QCOMPARE(one.rating(QStringLiteral("/m/theirs.mkv")), std::optional<Rating>(Rating::love));
        one.rate(markFor(QStringLiteral("/m/mine.mkv")), Rating::like);
        QVERIFY(oneStore.flush());
        // Two never reloaded after one's flush, so its own copy still lacks "mine".
        two.setHidden(markFor(QStringLiteral("/m/gone.mkv")), true);  // two never took in "mine"
        two.rate(markFor(QStringLiteral("/m/also.mkv")), Rating::notForMe);
        QVERIFY(twoStore.flush());

        Preferences check(file);
        const MediaMarks reader(check);
        // Three ratings: theirs, mine and also; two's later save kept one's rating.
        QCOMPARE(reader.ratings().size(), 3);
        QCOMPARE(reader.rating(QStringLiteral("/m/mine.mkv")), std::optional<Rating>(Rating::like));
        QCOMPARE(reader.rating(QStringLiteral("/m/theirs.mkv")), std::optional<Rating>(Rating::love));
        QVERIFY(reader.isHidden(QStringLiteral("/m/gone.mkv")));
    }

    // Reloading wakes only the observers of what differs.
    void reloadSignalsOnlyChanges()
    {
        m_marks->setPrivate(QStringLiteral("/p/"), true);
        QSignalSpy ratings(m_marks.get(), &MediaMarks::ratingsChanged);
        QSignalSpy hidden(m_marks.get(), &MediaMarks::hiddenChanged);
        QSignalSpy folders(m_marks.get(), &MediaMarks::privateFoldersChanged);
        // Nothing has changed since the last save, so no signal fires.
        m_marks->reload();
        QCOMPARE(ratings.count() + hidden.count() + folders.count(), 0);
        // Writes through the same preferences object, so the next reload sees a new rating and
        // nothing else.
        MediaMarks other(prefs());  // another program of the suite
        other.rate(markFor(QStringLiteral("/m/z.mkv")), Rating::like);
        m_marks->reload();
        QCOMPARE(ratings.count(), 1);
        QCOMPARE(hidden.count() + folders.count(), 0);
        QCOMPARE(m_marks->rating(QStringLiteral("/m/z.mkv")), std::optional<Rating>(Rating::like));
    }
};

QTEST_GUILESS_MAIN(TestMediaMarks)
#include "tst_mediamarks.moc"
