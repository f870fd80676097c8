/*
 * Tests MediaIndex against real folders. The media files are made by ffmpeg through TestSupport,
 * and the real file-system monitors feed changes in. SQLite index files are damaged on purpose.
 * started() builds an index, sets its roots, starts it and waits for the first scan. find() issues
 * a search and waits for the found signal carrying that search's id. names() sorts the hit names
 * so comparisons don't depend on ranking. Each test writes its own index file under cache/, so
 * tests don't share index state, though several read the library made once in initTestCase.
 */
#include "search/IndexDatabase.h"
#include "search/MediaIndex.h"
#include "search/MediaTags.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The index over real folders: files made here, tags made by ffmpeg, the monitors
// of the real file system, and the SQLite file itself damaged on purpose.
class TestMediaIndex : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase and shared by every test that indexes Lib.
    QString m_song, m_video, m_picture;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString indexFile(const QString &name = QStringLiteral("index.sqlite")) const
    {
        // Every index file lives under cache/ in the temporary folder; tests pass their own names
        // so no two tests open the same database.
        return m_dir.filePath(QStringLiteral("cache/") + name);
    }

    static void touch(const QString &file, const QByteArray &content = "x")
    {
        // Parent folders are made first, so a nested path such as Late/Deeper/Bonus.mkv appears in
        // one call; the file is closed when f goes out of scope.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Searches and waits for the answer.
    static MediaIndex::Result find(MediaIndex &index, MediaIndex::Query query)
    {
        QSignalSpy spy(&index, &MediaIndex::found);
        // Results of earlier searches may still arrive, so the loop waits, for at most 100 × 100
        // ms, until the last emission carries this search's id.
        const quint64 id = index.search(query);
        for (int i = 0; i < 100 && (spy.isEmpty() || spy.last().at(0).value<MediaIndex::Result>().id != id); ++i)
            spy.wait(100);
        // With no emission a default Result comes back; after a timeout the last emission is
        // returned even if its id differs.
        return spy.isEmpty() ? MediaIndex::Result {} : spy.last().at(0).value<MediaIndex::Result>();
    }
    static MediaIndex::Result find(MediaIndex &index, const QString &text)
    {
        MediaIndex::Query query;
        query.text = text;
        return find(index, query);
    }
    static QStringList names(const MediaIndex::Result &result)
    {
        QStringList all;
        for (const auto &hit : result.hits)
            all.append(hit.name);
        // Sorted so the comparison ignores the index's ranking order.
        all.sort();
        return all;
    }
    static std::optional<MediaIndex::Hit> hit(const MediaIndex::Result &result, const QString &name)
    {
        for (const auto &hit : result.hits)
            if (hit.name == name)
                return hit;
        return std::nullopt;
    }

    std::unique_ptr<MediaIndex> started(const QList<MediaIndex::Root> &roots, const QString &file)
    {
        auto index = std::make_unique<MediaIndex>(file);
        index->setRoots(roots);
        index->start();
        // Waiting up to 60 s for idle means the first scan has finished before the test searches.
        index->waitUntilIdle(60000);
        return index;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("Lib/Music/Albums"));
        QDir(m_dir.path()).mkpath(QStringLiteral("Lib/Movies"));
        m_song = TestSupport::makeMedia(path(QStringLiteral("Lib/Music/Albums/track01.mp3")),
                                        {"-f", "lavfi", "-i", "sine=d=3", "-metadata", "title=Blue Lagoon",
                                         "-metadata", "artist=Örjan Quartet", "-metadata", "album=Tide Pools",
                                         "-c:a", "libmp3lame"});
        m_video = TestSupport::makeMedia(path(QStringLiteral("Lib/Movies/Holiday Trip 2019.mp4")),
                                         {"-f", "lavfi", "-i", "testsrc=d=2:s=320x240", "-c:v", "libx264"});
        m_picture = TestSupport::makeMedia(path(QStringLiteral("Lib/Holiday beach.png")),
                                           {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"});
        QVERIFY(!m_song.isEmpty() && !m_video.isEmpty() && !m_picture.isEmpty());
        // None of these three may be found although all contain "holiday": a text file is not
        // media, and the other two are a dotted file and a file inside a dotted folder.
        touch(path(QStringLiteral("Lib/notes about holiday.txt")));
        touch(path(QStringLiteral("Lib/.holiday hidden.mkv")));
        touch(path(QStringLiteral("Lib/.cache/holiday inside.mkv")));
    }

    void tagsAreReadInProcess()
    {
        // Tags are read with the expected media kind; the title, artist and album are those given
        // to ffmpeg as metadata.
        const MediaTags song = MediaTags::read(m_song, PlayerMediaKind::audio);
        QCOMPARE(song.title, QStringLiteral("Blue Lagoon"));
        QCOMPARE(song.artist, QStringLiteral("Örjan Quartet"));
        QCOMPARE(song.album, QStringLiteral("Tide Pools"));
        // The duration only has to be within 0.2 s of the 3 s asked for, since encoding can pad
        // the length.
        QVERIFY(song.duration && qAbs(*song.duration - 3.0) < 0.2);
        const MediaTags video = MediaTags::read(m_video, PlayerMediaKind::video);
        QCOMPARE(video.size, QSize(320, 240));
        QVERIFY(video.duration && qAbs(*video.duration - 2.0) < 0.2);
        QCOMPARE(MediaTags::read(m_picture, PlayerMediaKind::image).size, QSize(64, 48));
        const MediaTags junk = MediaTags::read(path(QStringLiteral("Lib/notes about holiday.txt")), PlayerMediaKind::video);
        // A file that is not media gives no duration, an invalid size and an empty title, rather
        // than failing.
        QVERIFY(!junk.duration && !junk.size.isValid() && junk.title.isEmpty());
    }

    void matchExpression_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expression");
        QTest::newRow("one word") << "hol" << "\"hol\"*";
        // Spaces, underscores and hyphens split words; each word is quoted and given a trailing
        // star so it matches as a prefix.
        QTest::newRow("words and signs") << "  Holiday_trip-20 " << "\"Holiday\"* \"trip\"* \"20\"*";
        // A quote in the text only splits words, so user text can never close a quoted term early,
        // and OR and * end up inside quotes as plain text.
        QTest::newRow("quotes cannot escape") << "a\"b OR c*" << "\"a\"* \"b\"* \"OR\"* \"c\"*";
        QTest::newRow("letters of any script") << "Örjan 東京" << "\"Örjan\"* \"東京\"*";
        // Text made only of signs gives an empty expression.
        QTest::newRow("nothing to search") << " -*- " << "";
    }
    void matchExpression()
    {
        QFETCH(QString, text);
        QFETCH(QString, expression);
        QCOMPARE(MediaIndex::matchExpression(text), expression);
    }

    // Names, tags, kinds, folders, sizes and dates; hidden files and other kinds left out.
    void indexesEveryMediaFile()
    {
        // A root is its path, the name shown for it, and whether it is a share.
        auto index = started({{path(QStringLiteral("Lib")), QStringLiteral("Lib"), false}}, indexFile());
        const auto holiday = find(*index, QStringLiteral("holi"));
        QCOMPARE(names(holiday), (QStringList {"Holiday Trip 2019.mp4", "Holiday beach.png"}));
        // Both hits match "holi"; the video must come before the picture.
        QCOMPARE(holiday.hits.first().kind, PlayerMediaKind::video);  // videos first
        // Counts per kind are keyed by the kind's int value.
        QCOMPARE(holiday.counts.value(int(PlayerMediaKind::video)), 1);
        QCOMPARE(holiday.counts.value(int(PlayerMediaKind::image)), 1);
        const auto video = hit(holiday, QStringLiteral("Holiday Trip 2019.mp4"));
        QVERIFY(video);
        QCOMPARE(video->path, m_video);
        QCOMPARE(video->folder, QStringLiteral("Movies"));
        QCOMPARE(video->rootName, QStringLiteral("Lib"));
        QCOMPARE(video->bytes, QFileInfo(m_video).size());
        // The index keeps modification times in UTC and in whole seconds, so the milliseconds are
        // dropped before comparing.
        QCOMPARE(video->modified, QFileInfo(m_video).lastModified().toUTC().addMSecs(
                                      -QFileInfo(m_video).lastModified().time().msec()));
        QCOMPARE(video->size, QSize(320, 240));
        QVERIFY(video->online && !video->share);
        // folder is relative to the root, so a file lying directly in the root has an empty
        // folder.
        QCOMPARE(hit(holiday, QStringLiteral("Holiday beach.png"))->folder, QString());

        // Tags, without regard to case or accents.
        for (const QString &text : {QStringLiteral("lagoon"), QStringLiteral("orjan"), QStringLiteral("TIDE pool")}) {
            const auto song = find(*index, text);
            QCOMPARE(names(song), QStringList {"track01.mp3"});
            QCOMPARE(song.hits.first().folder, QStringLiteral("Music/Albums"));
            QCOMPARE(song.hits.first().artist, QStringLiteral("Örjan Quartet"));
            QVERIFY(song.hits.first().duration);
        }
        QVERIFY(find(*index, QStringLiteral("notes")).hits.isEmpty());
        QVERIFY(find(*index, QStringLiteral("inside")).hits.isEmpty());
        // An empty search gives no hits, not the whole library.
        QVERIFY(find(*index, QStringLiteral("")).hits.isEmpty());
    }

    // Created, renamed and deleted files and folders show without a rescan.
    void followsChangesOnDisk()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("Shows"));
        touch(root.filePath(QStringLiteral("Shows/Pilot.mkv")));
        auto index = started({{root.path(), QStringLiteral("Root"), false}}, indexFile(QStringLiteral("live.sqlite")));
        QCOMPARE(names(find(*index, QStringLiteral("pilot"))), QStringList {"Pilot.mkv"});
        auto shows = [&](const QString &text) { return names(find(*index, text)); };

        touch(root.filePath(QStringLiteral("Shows/Finale.mkv")));
        // Monitor events arrive asynchronously, so each change is polled for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(shows(QStringLiteral("finale")), QStringList {"Finale.mkv"}, 10000);
        QVERIFY(QFile::rename(root.filePath(QStringLiteral("Shows/Finale.mkv")),
                              root.filePath(QStringLiteral("Shows/Ending.mkv"))));
        QTRY_COMPARE_WITH_TIMEOUT(shows(QStringLiteral("ending")), QStringList {"Ending.mkv"}, 10000);
        // After the rename, the old name must be gone, not kept alongside the new one.
        QCOMPARE(shows(QStringLiteral("finale")), QStringList());
        QVERIFY(QFile::remove(root.filePath(QStringLiteral("Shows/Pilot.mkv"))));
        QTRY_COMPARE_WITH_TIMEOUT(shows(QStringLiteral("pilot")), QStringList(), 10000);

        // A new folder with a file, then the folder moved out of the library.
        touch(root.filePath(QStringLiteral("Late/Deeper/Bonus.mkv")));
        // A folder made after the scan, one level down, is picked up along with the file already
        // in it.
        QTRY_COMPARE_WITH_TIMEOUT(shows(QStringLiteral("bonus")), QStringList {"Bonus.mkv"}, 10000);
        // and a file made inside the new folder once it is watched
        touch(root.filePath(QStringLiteral("Late/Deeper/Extra.mkv")));
        // A file made later inside that folder shows that the new folder is now watched.
        QTRY_COMPARE_WITH_TIMEOUT(shows(QStringLiteral("extra")), QStringList {"Extra.mkv"}, 10000);
        QVERIFY(QDir().rename(root.filePath(QStringLiteral("Late")), m_dir.filePath(QStringLiteral("Outside"))));
        // Moving the folder outside the root removes both of its files.
        QTRY_COMPARE_WITH_TIMEOUT(shows(QStringLiteral("bonus")), QStringList(), 10000);
        QCOMPARE(shows(QStringLiteral("extra")), QStringList());
    }

    // A share that goes keeps its files, offline; mounted again it is looked at anew.
    void shareGoesOfflineAndComesBack()
    {
        QTemporaryDir mount;
        touch(mount.filePath(QStringLiteral("Films/Nosferatu.mkv")));
        // The third field marks the root as a share.
        const MediaIndex::Root share {mount.path(), QStringLiteral("NAS"), true};
        auto index = started({share}, indexFile(QStringLiteral("share.sqlite")));
        auto found = find(*index, QStringLiteral("nosferatu"));
        QCOMPARE(names(found), QStringList {"Nosferatu.mkv"});
        QVERIFY(found.hits.first().share && found.hits.first().online);
        QCOMPARE(found.hits.first().rootName, QStringLiteral("NAS"));

        index->setRoots({});
        // With the share gone, its files stay indexed but are marked offline.
        QTRY_VERIFY_WITH_TIMEOUT(!find(*index, QStringLiteral("nosferatu")).hits.value(0).online, 10000);
        QCOMPARE(names(find(*index, QStringLiteral("nosferatu"))), QStringList {"Nosferatu.mkv"});

        // Shares have no monitors: what changed while away shows at the next mount.
        touch(mount.filePath(QStringLiteral("Films/Metropolis.mkv")));
        index->setRoots({share});
        QTRY_COMPARE_WITH_TIMEOUT(names(find(*index, QStringLiteral("metropolis"))), QStringList {"Metropolis.mkv"}, 10000);
        // Mounting again also marks the file already known as online.
        QVERIFY(find(*index, QStringLiteral("nosferatu")).hits.value(0).online);
    }

    // A library folder taken out of the library takes its files out of the index.
    void removedFolderIsForgotten()
    {
        QTemporaryDir a, b;
        touch(a.filePath(QStringLiteral("Alpha.mkv")));
        touch(b.filePath(QStringLiteral("Alpha beta.mkv")));
        auto index = started({{a.path(), QStringLiteral("A"), false}, {b.path(), QStringLiteral("B"), false}},
                             indexFile(QStringLiteral("two.sqlite")));
        QCOMPARE(find(*index, QStringLiteral("alpha")).hits.size(), 2);
        // Root A is not a share, so removing it drops its files instead of keeping them offline.
        index->setRoots({{b.path(), QStringLiteral("B"), false}});
        QTRY_COMPARE_WITH_TIMEOUT(names(find(*index, QStringLiteral("alpha"))), QStringList {"Alpha beta.mkv"}, 10000);
    }

    // Hidden files, private folders (whole path components only) and a search among
    // given files only.
    void leavesOutWhatTheQuerySays()
    {
        QTemporaryDir root;
        // Private2 starts with the same letters as Private, so only a whole path component may
        // exclude.
        for (const char *file : {"Private/Moon.mkv", "Private/Inner/Moon deep.mkv", "Private2/Moon two.mkv",
                                 "Open/Moon open.mkv", "Open/Moon hidden.mkv"})
            touch(root.filePath(QLatin1String(file)));
        auto index = started({{root.path(), QStringLiteral("R"), false}}, indexFile(QStringLiteral("marks.sqlite")));
        MediaIndex::Query query;
        query.text = QStringLiteral("moon");
        QCOMPARE(find(*index, query).hits.size(), 5);
        // The trailing slash limits the prefix to the Private folder itself, which takes out
        // Moon.mkv and Inner/Moon deep.mkv but not Private2; excludedKeys names one file by its
        // full path.
        query.excludedPrefixes = {root.filePath(QStringLiteral("Private/"))};
        query.excludedKeys = {root.filePath(QStringLiteral("Open/Moon hidden.mkv"))};
        QCOMPARE(names(find(*index, query)), (QStringList {"Moon open.mkv", "Moon two.mkv"}));
        query.limit = 1;
        // The limit counts only the hits left after exclusion, so the excluded file does not take
        // up the single place.
        QCOMPARE(find(*index, query).hits.size(), 1);  // the hidden one does not take the place
        // Reset, so no exclusions carry into the onlyKeys search.
        query = {};
        query.text = QStringLiteral("moon");
        query.onlyKeys = QSet<QString> {root.filePath(QStringLiteral("Open/Moon hidden.mkv")),
                                        root.filePath(QStringLiteral("Private/Inner/Moon deep.mkv"))};
        // Only the two listed files can match, even though three other files also contain "moon".
        QCOMPARE(names(find(*index, query)), (QStringList {"Moon deep.mkv", "Moon hidden.mkv"}));
        query.text = QStringLiteral("deep");
        QCOMPARE(names(find(*index, query)), QStringList {"Moon deep.mkv"});
    }

    // A file that is not an index of ours is set aside and a new one built; a
    // relaunch answers from the file before the writer has looked at anything.
    void damagedOrForeignFileIsRebuilt_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("foreign");
        // 8192 bytes of one repeated value, which SQLite cannot open as a database.
        QTest::newRow("noise") << QByteArray(8192, '\x5a') << false;
        QTest::newRow("truncated") << QByteArray() << false;
        // A database IndexDatabase can open, whose application id is then changed so it is no
        // longer taken as an index.
        QTest::newRow("another program's database") << QByteArray() << true;
    }
    void damagedOrForeignFileIsRebuilt()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, foreign);
        // Each row gets its own file, with spaces in the tag turned into hyphens for the file
        // name.
        const QString file = indexFile(QStringLiteral("bad-%1.sqlite").arg(QTest::currentDataTag()).replace(' ', '-'));
        const QList<MediaIndex::Root> roots {{path(QStringLiteral("Lib")), QStringLiteral("Lib"), false}};
        if (foreign) {
            IndexDatabase other;
            QCOMPARE(other.openForWriting(file), IndexDatabase::Opened::created);
            QVERIFY(other.exec("PRAGMA application_id = 7"));
        } else if (content.isEmpty()) {
            // A real index is built and closed, then the main file is cut to a third and the
            // write-ahead log deleted, so the damaged file is all that is left.
            started(roots, file).reset();
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(f.size() / 3));
            QFile::remove(file + QStringLiteral("-wal"));
        } else {
            touch(file, content);
        }
        auto index = std::make_unique<MediaIndex>(file);
        QSignalSpy replaced(index.get(), &MediaIndex::replaced);
        index->setRoots(roots);
        index->start();
        index->waitUntilIdle(60000);
        // The bad file is replaced once and kept aside with a ".damaged" suffix, and the rebuilt
        // index still finds the song.
        QTRY_COMPARE(replaced.size(), 1);
        QVERIFY(QFile::exists(file + QStringLiteral(".damaged")));
        QCOMPARE(names(find(*index, QStringLiteral("lagoon"))), QStringList {"track01.mp3"});
        index.reset();

        // Never started, so it has no roots and no scan; the hit can only come from the rebuilt
        // file.
        MediaIndex again(file);  // not started: answers from the file alone
        QCOMPARE(names(find(again, QStringLiteral("lagoon"))), QStringList {"track01.mp3"});
    }
};

QTEST_GUILESS_MAIN(TestMediaIndex)
#include "tst_mediaindex.moc"
