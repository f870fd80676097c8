/*
 * Exercises the recently played history: MediaRecents notes playback positions into the media
 * preference store, filters them through MediaMarks, and lists, removes, clears and resolves the
 * stored records. Each case starts from a store with no history, resume positions, hidden or
 * private marks, or unrelated key. MediaRecents is wired to the default store and to the test's
 * MediaMarks. Cases drive note() and then read back through all(), the raw preference value, the
 * changed signal and the log tail, so each check sees what a later reader would see.
 */
#include "core/Preferences.h"
#include "core/WindowsSettings.h"
#include "library/LibraryDates.h"
#include "library/MediaMarks.h"
#include "library/MediaRecents.h"
#include "library/RecentsHistory.h"
#include "log/Log.h"
#include "playback/MediaPlayerSettings.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using MediaRecents::Clearing;
using MediaRecents::Record;

namespace {

// The preference key the history is stored under, used to inspect and plant raw values.
const QString key = QLatin1String(MediaRecents::storeKey);

// Builds a playable local-file entry whose key is the path itself and whose name is the file name,
// so record keys in the checks equal the paths passed in.
MediaEntry entryFor(const QString &path, PlayerMediaKind kind = PlayerMediaKind::video)
{
    return MediaEntry {QUrl::fromLocalFile(path), QFileInfo(path).fileName(), kind, true, path,
                       MediaOrigin::file(path)};
}

// Reduces records to their keys in list order, which is newest first for all().
QStringList keys(const QList<Record> &records)
{
    QStringList list;
    for (const Record &r : records)
        list << r.key;
    return list;
}

}  // namespace

class TestMediaRecents : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::TempHome> m_home;
    // Shared for the whole run; init() reloads it after wiping the mark keys so earlier cases'
    // hidden and private marks do not apply.
    std::unique_ptr<MediaMarks> m_marks;
    Preferences &prefs() { return Preferences::media(); }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::TempHome>();
        m_marks = std::make_unique<MediaMarks>(prefs());
        // With a null first store, notes land in Preferences::media(), which the cases read back
        // through prefs(); the marks let note() reject hidden and private items.
        MediaRecents::setStores({nullptr, m_marks.get()});
    }
    void cleanupTestCase()
    {
        // Unwired before the marks are freed, so MediaRecents holds no pointer to a destroyed
        // MediaMarks.
        MediaRecents::setStores({});
        m_marks.reset();
        m_home.reset();
    }
    void init()
    {
        // Removing the resume key too keeps positions saved by one clearing row from showing in
        // the next.
        for (const char *k :
             {MediaRecents::storeKey, "fx.player.resume", MediaMarks::hiddenKey, MediaMarks::privateKey, "fx.other"})
            prefs().remove(QLatin1String(k));
        m_marks->reload();
    }

    // Which records count as "in progress", and the progress they show.
    void inProgress_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<double>("progress");
        // The rows pin the rules: a video counts only from 120 s of duration, strictly after 5 s
        // and strictly before its last 15 s, and audio, pictures and a zero duration never count.
        // Progress is seconds over duration, e.g. 60 / 119 is about 0.504, clamped to 1 past the
        // end and 0 when duration is zero.
        QTest::newRow("119 s video at 60") << "video" << 119.0 << 60.0 << false << 60.0 / 119;
        QTest::newRow("120 s video at 6") << "video" << 120.0 << 6.0 << true << 0.05;
        QTest::newRow("stopped at exactly 5") << "video" << 600.0 << 5.0 << false << 5.0 / 600;
        QTest::newRow("stopped at duration - 15") << "video" << 600.0 << 585.0 << false << 585.0 / 600;
        QTest::newRow("just before the last 15 s") << "video" << 600.0 << 584.9 << true << 584.9 / 600;
        QTest::newRow("audio midway") << "audio" << 600.0 << 300.0 << false << 0.5;
        QTest::newRow("picture") << "image" << 600.0 << 300.0 << false << 0.5;
        QTest::newRow("past the end") << "video" << 600.0 << 900.0 << false << 1.0;
        QTest::newRow("no duration") << "video" << 0.0 << 10.0 << false << 0.0;
    }
    void inProgress()
    {
        QFETCH(QString, kind);
        QFETCH(double, duration);
        QFETCH(double, seconds);
        QFETCH(bool, expected);
        QFETCH(double, progress);
        const Record record {QStringLiteral("/k"),
                             QStringLiteral("k"),
                             kind,
                             MediaOrigin::file(QStringLiteral("/k")),
                             seconds,
                             duration,
                             QDateTime::currentDateTimeUtc()};
        QCOMPARE(record.inProgress(), expected);
        // Compared within 1e-9 because progress is the result of a division, not an exact stored
        // value.
        QVERIFY(std::abs(record.progress() - progress) < 1e-9);
    }

    // A note that must leave no trace: nothing written, nothing posted.
    void noteGuards_data()
    {
        QTest::addColumn<int>("origin");  // 0 none, 1 file
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("mark");  // "", "hidden", "private", "private2"
        QTest::addColumn<bool>("written");
        const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
        QTest::newRow("plain note") << 1 << 10.0 << 600.0 << "" << true;
        QTest::newRow("no origin") << 0 << 10.0 << 600.0 << "" << false;
        QTest::newRow("duration 0") << 1 << 10.0 << 0.0 << "" << false;
        QTest::newRow("duration negative") << 1 << 10.0 << -3.0 << "" << false;
        QTest::newRow("duration NaN") << 1 << 10.0 << nan << "" << false;
        QTest::newRow("position infinite") << 1 << inf << 600.0 << "" << false;
        QTest::newRow("position NaN") << 1 << nan << 600.0 << "" << false;
        QTest::newRow("hidden item") << 1 << 10.0 << 600.0 << "hidden" << false;
        QTest::newRow("inside a private folder") << 1 << 10.0 << 600.0 << "private" << false;
        // The entry lives under /media/Private2/, so the row named private marks its own folder
        // and rejects the note, while the private2 row marks /media/Private/, which only shares a
        // name prefix with the path and must not match.
        QTest::newRow("private folder with a longer name") << 1 << 10.0 << 600.0 << "private2" << true;
    }
    void noteGuards()
    {
        QFETCH(int, origin);
        QFETCH(double, seconds);
        QFETCH(double, duration);
        QFETCH(QString, mark);
        QFETCH(bool, written);
        // Every row uses this one path, under Private2, which is what the two private marks are
        // set against.
        MediaEntry entry = entryFor(QStringLiteral("/media/Private2/a.mkv"));
        if (origin == 0)
            entry.origin = MediaOrigin::none();
        if (mark == QLatin1String("hidden"))
            m_marks->setHidden({entry.key, entry.name, QStringLiteral("video"), entry.origin}, true);
        else if (mark == QLatin1String("private"))
            m_marks->setPrivate(QStringLiteral("/media/Private2/"), true);
        else if (mark == QLatin1String("private2"))
            m_marks->setPrivate(QStringLiteral("/media/Private/"), true);
        QSignalSpy spy(&MediaRecents::notifier(), &MediaRecents::Notifier::changed);
        MediaRecents::note(entry, seconds, duration);
        // A rejected note must neither emit changed, nor create the key, nor add a record.
        QCOMPARE(spy.count(), written ? 1 : 0);
        QCOMPARE(prefs().contains(key), written);
        QCOMPARE(MediaRecents::all().size(), written ? 1 : 0);
    }

    void noteMovesToFrontWithLaterPosition()
    {
        MediaRecents::note(entryFor(QStringLiteral("/m/a.mkv")), 10, 600);
        MediaRecents::note(entryFor(QStringLiteral("/m/b.mkv")), 20, 600);
        // Taken 1 ms early so a date stamped within the same millisecond still passes the >=
        // check.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        MediaRecents::note(entryFor(QStringLiteral("/m/a.mkv")), 300, 600);
        const QList<Record> records = MediaRecents::all();
        // Noting a again moves it ahead of b instead of adding a second record, and replaces its
        // position with 300.
        QCOMPARE(keys(records), (QStringList {QStringLiteral("/m/a.mkv"), QStringLiteral("/m/b.mkv")}));
        QCOMPARE(records[0].seconds, 300.0);
        QCOMPARE(records[0].kind, QStringLiteral("video"));
        QCOMPARE(records[0].origin, MediaOrigin::file(QStringLiteral("/m/a.mkv")));
        QVERIFY(records[0].date >= before);
        // The front record is never older than the one behind it, even when both share a
        // millisecond.
        QVERIFY(records[0].date > records[1].date || records[0].date == records[1].date);
    }

    // The player's notes, once the wiring sets this history, land in the stored list.
    void playerHistorySeam()
    {
        RecentsHistory history;
        PlayerHistory::set(&history);
        PlayerHistory::current().note(entryFor(QStringLiteral("/m/played.mkv")), 42, 600);
        // After unwiring, notes through current() must not reach the store, so the second one is
        // dropped.
        PlayerHistory::set(nullptr);
        PlayerHistory::current().note(entryFor(QStringLiteral("/m/dropped.mkv")), 42, 600);
        QCOMPARE(keys(MediaRecents::all()), QStringList {QStringLiteral("/m/played.mkv")});
    }

    // The other program notes and removes items too, each from its own copy: the
    // file ends with both programs' notes, newest first, and a removal by one keeps
    // what the other noted meanwhile.
    void twoProgramsMergeTheirNotes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("shared.json"));
        // Two Preferences objects on one file, each holding its own in-memory copy, model the two
        // programs of the comment above.
        Preferences one(file), two(file);
        const auto noteIn = [&](Preferences &store, const QString &path) {
            MediaRecents::setStores({&store, m_marks.get()});
            MediaRecents::note(entryFor(path), 30, 600);
            QTest::qSleep(5);  // distinct dates
            QVERIFY(store.flush());
        };
        // Reads the file through a fresh Preferences so the list reflects what is on disk, then
        // restores the wiring initTestCase set.
        const auto stored = [&] {
            Preferences check(file);
            MediaRecents::setStores({&check, m_marks.get()});
            const QStringList list = keys(MediaRecents::all());
            MediaRecents::setStores({nullptr, m_marks.get()});
            return list;
        };
        noteIn(one, QStringLiteral("/m/a.mkv"));
        noteIn(two, QStringLiteral("/m/b.mkv"));
        noteIn(one, QStringLiteral("/m/c.mkv"));
        // one wrote a and c, two wrote b between them; the dates order the merged file c, b, a.
        QCOMPARE(stored(), (QStringList {"/m/c.mkv", "/m/b.mkv", "/m/a.mkv"}));
        MediaRecents::setStores({&two, m_marks.get()});
        MediaRecents::remove(MediaRecents::all().first());  // two's copy holds b only
        QVERIFY(two.flush());
        // Removing b from two's copy must not drop a or c, which two never saw.
        QCOMPARE(stored(), (QStringList {"/m/c.mkv", "/m/a.mkv"}));
    }

    void keepsTheSixtyNewest()
    {
        // 61 audio notes, /m/0.mp3 to /m/60.mp3; the oldest, /m/0.mp3, is the one over the limit.
        for (int i = 0; i < 61; ++i)
            MediaRecents::note(entryFor(QStringLiteral("/m/%1.mp3").arg(i), PlayerMediaKind::audio), 1, 100);
        const QList<Record> records = MediaRecents::all();
        QCOMPARE(records.size(), 60);
        // Newest first: 60 leads, and 1 ends the list once 0 is dropped.
        QCOMPARE(records.first().key, QStringLiteral("/m/60.mp3"));
        QCOMPARE(records.last().key, QStringLiteral("/m/1.mp3"));
        QCOMPARE(records.first().kind, QStringLiteral("audio"));
    }

    // The stored value: data holding a compact JSON array, seven members, dates since 2001.
    void storedForm()
    {
        MediaRecents::note(entryFor(QStringLiteral("/m/a.mkv")), 12.5, 600);
        // Read as raw bytes, which must hold compact JSON with no line breaks.
        const QByteArray data = prefs().data(key).value_or(QByteArray());
        QVERIFY(!data.contains('\n'));
        const QJsonArray array = QJsonDocument::fromJson(data).array();
        QCOMPARE(array.size(), 1);
        const QJsonObject object = array.first().toObject();
        QStringList members = object.keys();
        members.sort();
        QCOMPARE(members, (QStringList {"date", "duration", "key", "kind", "name", "origin", "seconds"}));
        QCOMPARE(object.value("origin").toObject(),
                 QJsonObject({{"file", QJsonObject {{"_0", QStringLiteral("/m/a.mkv")}}}}));
        // Subtracting the offset gives the present in the stored form's seconds; the 5 s window
        // allows for the time the note took.
        const double since2001 = double(QDateTime::currentSecsSinceEpoch() - 978307200);
        QVERIFY(std::abs(object.value("date").toDouble() - since2001) < 5);

        // A value written elsewhere: 0 is the first second of 2001.
        QJsonObject foreign = object;
        // 86400.5 is one day and half a second past the stored form's zero, so all() must read it
        // as the expected UTC QDateTime with its 500 ms kept.
        foreign["date"] = 86400.5;
        // The planted value keeps every other member of the real note, so only the date differs.
        prefs().setData(key, QJsonDocument(QJsonArray {foreign}).toJson());
        QCOMPARE(MediaRecents::all().first().date, QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
    }

    // Bad stored values read as empty, and the next note replaces only this key.
    void malformedValues_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        const QJsonObject good = entryFor(QStringLiteral("/m/x.mkv")).origin.toJson();
        // A record valid in every member; each variant below breaks exactly one.
        QJsonObject record {{"key", "/m/x.mkv"}, {"name", "x.mkv"}, {"kind", "video"}, {"origin", good},
                            {"seconds", 1},      {"duration", 200}, {"date", 3}};
        QJsonObject missing = record;
        missing.remove("date");
        QJsonObject badOrigin = record;
        badOrigin["origin"] = QJsonObject {{"disk", QJsonObject {}}};
        QJsonObject wrongType = record;
        wrongType["seconds"] = "1";
        // Wraps bytes as an object with a base64 $data member, the form these rows use for a data
        // value in the store.
        const auto data = [](const QByteArray &bytes) {
            return QJsonValue(QJsonObject {{"$data", QString::fromLatin1(bytes.toBase64())}});
        };
        QTest::newRow("not JSON") << data("[{oops");
        QTest::newRow("an object, not an array") << data(QJsonDocument(record).toJson());
        // One bad element makes the whole array read as empty, not just that element.
        QTest::newRow("one element missing a member") << data(QJsonDocument(QJsonArray {record, missing}).toJson());
        QTest::newRow("one element with a bad origin") << data(QJsonDocument(QJsonArray {record, badOrigin}).toJson());
        QTest::newRow("a number as a string") << data(QJsonDocument(QJsonArray {wrongType}).toJson());
        // A JSON string holding valid array text is still rejected because it is not a data value.
        QTest::newRow("a string, not data") << QJsonValue("[]");
    }
    void malformedValues()
    {
        QFETCH(QJsonValue, stored);
        prefs().set(key, stored);
        // An unrelated key, checked at the end to show that the note rewrote only the history key.
        prefs().set(QStringLiteral("fx.other"), 7);
        QVERIFY(MediaRecents::all().isEmpty());
        QCOMPARE(prefs().value(key), stored);  // reading repairs nothing
        MediaRecents::note(entryFor(QStringLiteral("/m/new.mkv")), 10, 600);
        // The note replaces the bad value with a list holding only the new record.
        QCOMPARE(keys(MediaRecents::all()), QStringList {QStringLiteral("/m/new.mkv")});
        QCOMPARE(prefs().number(QStringLiteral("fx.other")), std::optional<double>(7));
    }

    void removeAlwaysWrites()
    {
        MediaRecents::note(entryFor(QStringLiteral("/m/a.mkv")), 10, 600);
        MediaRecents::note(entryFor(QStringLiteral("/m/b.mkv")), 10, 600);
        QSignalSpy spy(&MediaRecents::notifier(), &MediaRecents::Notifier::changed);
        // A copy of b given a key that is never stored, so removing it matches nothing.
        Record other = MediaRecents::all().first();
        other.key = QStringLiteral("/m/none.mkv");
        // Dropping the stored value and noting a again leaves a history of a alone.
        prefs().remove(key);
        MediaRecents::note(entryFor(QStringLiteral("/m/a.mkv")), 10, 600);
        // Discards the signal from the re-note so only the removals are counted.
        spy.clear();
        MediaRecents::remove(other);
        // Removing a key that is not there still writes and emits once.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(keys(MediaRecents::all()), QStringList {QStringLiteral("/m/a.mkv")});
        MediaRecents::remove(MediaRecents::all().first());
        QCOMPARE(spy.count(), 2);
        QVERIFY(MediaRecents::all().isEmpty());
        // The key stays, holding an empty list, after the last record goes.
        QVERIFY(prefs().contains(key));
    }

    // What each clearing leaves: records and resume positions.
    void clearing_data()
    {
        QTest::addColumn<Clearing>("clearing");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("resumes");
        QTest::addColumn<int>("cleared");
        // Noted newest first, the records are second, song, done, short, first. first (100/600)
        // and second (200/600) are in progress; short is under 120 s, done is inside its last 15 s
        // and song is audio. continueWatching removes the two in-progress records and their
        // resumes, 2 items. recentlyPlayed keeps only those two and removes the other 3 records
        // but no resumes. everything removes all 5 and every resume, elsewhere.mkv included.
        QTest::newRow("continueWatching")
            << Clearing::continueWatching << QStringList {"/m/song.mp3", "/m/done.mkv", "/m/short.mkv"}
            << QStringList {"/m/elsewhere.mkv"} << 2;
        QTest::newRow("recentlyPlayed") << Clearing::recentlyPlayed << QStringList {"/m/second.mkv", "/m/first.mkv"}
                                        << QStringList {"/m/elsewhere.mkv", "/m/first.mkv", "/m/second.mkv"} << 3;
        QTest::newRow("everything") << Clearing::everything << QStringList {} << QStringList {} << 5;
    }
    void clearing()
    {
        QFETCH(Clearing, clearing);
        QFETCH(QStringList, records);
        QFETCH(QStringList, resumes);
        QFETCH(int, cleared);
        MediaRecents::note(entryFor(QStringLiteral("/m/first.mkv")), 100, 600);
        MediaRecents::note(entryFor(QStringLiteral("/m/short.mkv")), 30, 60);
        MediaRecents::note(entryFor(QStringLiteral("/m/done.mkv")), 595, 600);
        MediaRecents::note(entryFor(QStringLiteral("/m/song.mp3"), PlayerMediaKind::audio), 100, 300);
        MediaRecents::note(entryFor(QStringLiteral("/m/second.mkv")), 200, 600);
        // Resume positions live under fx.player.resume in the same store, which the check at the
        // end reads directly.
        MediaPlayerSettings player(prefs(), WindowsSettings::shared());
        // elsewhere.mkv has a resume but no record, which shows which clearings reach beyond the
        // history.
        for (const char *k : {"/m/first.mkv", "/m/second.mkv", "/m/elsewhere.mkv"})
            player.saveResume(QLatin1String(k), 100, 600);

        QSignalSpy spy(&MediaRecents::notifier(), &MediaRecents::Notifier::changed);
        MediaRecents::clear(clearing, player);
        // One changed signal per clear, whatever it removed.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(keys(MediaRecents::all()), records);
        QStringList left = prefs().object(QStringLiteral("fx.player.resume")).value_or(QJsonObject()).keys();
        left.sort();
        QCOMPARE(left, resumes);
        // An emptied history is an empty array, not an absent value.
        QCOMPARE(QJsonDocument::fromJson(prefs().data(key).value_or("x")).isArray(), true);
        const QString line =
            QStringLiteral("Media library: cleared %1 (%2 item(s))").arg(MediaRecents::caseName(clearing)).arg(cleared);
        // Searches the last five lines, not just the last one, for the summary with the case name
        // and count.
        const QStringList tail = Log::tail(5);
        QVERIFY2(std::any_of(tail.cbegin(), tail.cend(), [&](const QString &l) { return l.endsWith(line); }),
                 qPrintable(tail.join('\n')));
    }

    // Only a local file that is still there and plays gives an entry.
    void entries()
    {
        QTemporaryDir dir;
        const QString video = dir.filePath(QStringLiteral("clip.mkv"));
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // An empty file named .mkv counts as playable here, while the text file below, recorded as
        // video, does not.
        const Record record {
            video, QStringLiteral("clip.mkv"),     QStringLiteral("video"), MediaOrigin::file(video), 10,
            600,   QDateTime::currentDateTimeUtc()};
        // found carries the record's key and its kind as a PlayerMediaKind while the file exists.
        const auto found = MediaRecents::entry(record);
        QVERIFY(found.has_value());
        QCOMPARE(found->key, video);
        QCOMPARE(found->kind, PlayerMediaKind::video);

        // Once the file is gone, the same record yields nothing.
        QVERIFY(QFile::remove(video));
        QVERIFY(!MediaRecents::entry(record));
        const MediaOrigin server = MediaOrigin::server("s1", "lib", "/x.mkv", false);
        // A server origin and an empty origin give no entry whatever name and kind they carry.
        QVERIFY(!MediaRecents::entry(server, QStringLiteral("x.mkv"), QStringLiteral("video")));
        QVERIFY(!MediaRecents::entry(MediaOrigin::none(), QStringLiteral("x.mkv"), QStringLiteral("video")));
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        QFile text(notes);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain words\n");
        text.close();
        // A file that exists but holds plain text gives no entry even when recorded as video.
        QVERIFY(!MediaRecents::entry(MediaOrigin::file(notes), QStringLiteral("notes.txt"), QStringLiteral("video")));
    }
};

QTEST_GUILESS_MAIN(TestMediaRecents)
#include "tst_mediarecents.moc"
