#include "TranscoderFixture.h"

#include "engine/FFmpeg.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <future>
#include <thread>

#include <cmath>

// These metatypes let EncoderSet and JobResult serve as data columns.
Q_DECLARE_METATYPE(EncoderSet)
Q_DECLARE_METATYPE(JobResult)

namespace {

// Rebuilds a key independently: the UTF-8 text "2|path|mtime|size" is hashed with SHA-256 and the
// first 12 bytes are hex-encoded into 24 lowercase characters. For example, "/m/a.mkv",
// "1700000000.25" and 1234 hash the text "2|/m/a.mkv|1700000000.25|1234".
QString expectedKey(const QString &path, const QString &mtime, qint64 size)
{
    const QByteArray text = QStringLiteral("2|%1|%2|%3").arg(path, mtime).arg(size).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(12).toHex());
}

}  // namespace

// What the transcoder decides without converting: which files need it, their keys,
// its arguments and messages, what a playlist holds, and the pruning of old folders.
class TestPlaybackTranscoder : public QObject, private TranscoderFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        makeHome();
        // The argument tests probe real sample files, so FFmpeg must be present.
        QVERIFY(FFmpeg::available());
    }

    void unsupportedSet()
    {
        // QCOMPARE on string lists also compares their order, so this list fixes the order of
        // candidates() as well.
        const QStringList expected {"mkv",  "webm", "avi", "wmv",  "flv", "f4v", "ogv",  "rm",  "rmvb", "asf",
                                    "divx", "vob",  "ts",  "m2ts", "mts", "mxf", "opus", "ogg", "oga",  "wma",
                                    "ape",  "wv",   "dsf", "dff",  "mka", "dts", "mpc",  "tta"};
        QCOMPARE(PlaybackTranscoder::candidates(), expected);
        // Until the player has said what it cannot open, every candidate converts.
        QCOMPARE(PlaybackTranscoder::unsupported(), expected);
    }

    void unsupportedFollowsTheSystemsAnswer_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("needs");
        // answer is the list the system reported as unplayable; answered false leaves the promise
        // unkept.
        QTest::newRow("mkv plays here") << QStringList {"rm", "ape"} << true << "/v/film.mkv" << false;
        QTest::newRow("rm does not") << QStringList {"rm", "ape"} << true << "/v/old.RM" << true;
        QTest::newRow("not a candidate") << QStringList {"rm"} << true << "/v/film.mp4" << false;
        QTest::newRow("everything plays") << QStringList {} << true << "/v/film.mkv" << false;
        QTest::newRow("warm-up gave no answer") << QStringList {} << false << "/v/film.mkv" << true;
    }

    void unsupportedFollowsTheSystemsAnswer()
    {
        QFETCH(QStringList, answer);
        QFETCH(bool, answered);
        QFETCH(QString, path);
        QFETCH(bool, needs);
        {
            std::promise<QStringList> promise;
            PlaybackTranscoder::setUnsupported(promise.get_future().share());
            if (answered)
                promise.set_value(answer);
        }  // an unkept promise stands for a warm-up that ended early
        QCOMPARE(PlaybackTranscoder::needsConversion(path), needs);
        PlaybackTranscoder::setUnsupported({});
        // After a reset with an empty future, every candidate counts as unsupported again.
        QCOMPARE(PlaybackTranscoder::unsupported(), PlaybackTranscoder::candidates());
    }

    // The answer may still be worked out on another thread when a file opens.
    void unsupportedWaitsForAnAnswerUnderway()
    {
        std::promise<QStringList> promise;
        PlaybackTranscoder::setUnsupported(promise.get_future().share());
        // The answer arrives after 50 ms. A false result for webm shows that needsConversion
        // waited for the list {"tta"} instead of treating every candidate as unplayable.
        std::thread answering([&promise] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            promise.set_value({"tta"});
        });
        QVERIFY(!PlaybackTranscoder::needsConversion(QStringLiteral("/v/film.webm")));
        QVERIFY(PlaybackTranscoder::needsConversion(QStringLiteral("/v/song.tta")));
        // The thread is joined before the reset so that the promise outlives its use on that
        // thread.
        answering.join();
        PlaybackTranscoder::setUnsupported({});
    }

    // An extension that is no candidate (an MP4 opened at launch) is answered at once,
    // not after the launch's answer that is still under way.
    void nonCandidatesDoNotWaitForTheAnswer()
    {
        std::promise<QStringList> promise;
        PlaybackTranscoder::setUnsupported(promise.get_future().share());
        QElapsedTimer waited;
        waited.start();
        // The promise is still unset here; mp4 is not a candidate, so this call must return well
        // before answerWaitMs.
        const bool needs = PlaybackTranscoder::needsConversion(QStringLiteral("/v/film.mp4"));
        const qint64 ms = waited.elapsed();
        // The value is set before the reset so that nothing is left waiting on the promise.
        promise.set_value({});
        PlaybackTranscoder::setUnsupported({});
        QVERIFY(!needs);
        QVERIFY2(ms < PlaybackTranscoder::answerWaitMs, qPrintable(QString::number(ms)));
    }

    // A warm-up that never answers (a hanging plug-in) holds a window for a bounded
    // time, then every candidate counts as unplayable.
    void unsupportedGivesUpOnAnAnswerThatNeverComes()
    {
        std::promise<QStringList> promise;
        PlaybackTranscoder::setUnsupported(promise.get_future().share());
        std::promise<bool> asked;
        // The promise stays alive and unset, so only needsConversion's own time limit can end this
        // call.
        std::thread asking([&] { asked.set_value(PlaybackTranscoder::needsConversion(QStringLiteral("/v/film.webm"))); });
        std::future<bool> answer = asked.get_future();
        // Allows answerWaitMs plus 20 seconds of slack; if needsConversion never gives up,
        // wait_for times out and answered stays false.
        const bool answered = answer.wait_for(std::chrono::milliseconds(PlaybackTranscoder::answerWaitMs + 20000))
            == std::future_status::ready;
        // Setting the value frees the asking thread if it is still blocked, so that join cannot
        // hang.
        promise.set_value({});  // lets a caller still waiting go
        asking.join();
        PlaybackTranscoder::setUnsupported({});
        QVERIFY(answered);
        QVERIFY(answer.valid());
        QVERIFY(answer.get());  // webm is a candidate
    }

    void needsConversion_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("needs");
        QTest::newRow("mkv") << "/v/film.mkv" << true;
        QTest::newRow("upper case") << "/v/FILM.MKV" << true;
        QTest::newRow("mixed case webm") << "/v/clip.WebM" << true;
        QTest::newRow("opus") << "/m/voice.opus" << true;
        QTest::newRow("mp4") << "/v/film.mp4" << false;
        QTest::newRow("mov") << "/v/film.mov" << false;
        // Only the text after the last dot counts, in any case: "mkv" with no dot does not
        // convert, ".mkv" does, "archive.mkv.part" ends in "part", and "show.mp4.ts" ends in "ts".
        QTest::newRow("no extension") << "/v/mkv" << false;
        QTest::newRow("dot file") << "/v/.mkv" << true;
        QTest::newRow("double extension") << "/v/archive.mkv.part" << false;
        QTest::newRow("last extension counts") << "/v/show.mp4.ts" << true;
    }

    void needsConversion()
    {
        QFETCH(QString, path);
        QFETCH(bool, needs);
        QCOMPARE(PlaybackTranscoder::needsConversion(path), needs);
        // The same answer must come from the file's local URL.
        QCOMPARE(PlaybackTranscoder::needsConversion(QUrl::fromLocalFile(path)), needs);
    }

    void cacheFolder() { QCOMPARE(PlaybackTranscoder::cache(), m_home->cache() + QStringLiteral("/Moxtrel/Playback")); }

    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("whole") << 1700000000.0 << "1700000000.0";
        QTest::newRow("quarter") << 1700000000.25 << "1700000000.25";
        QTest::newRow("tenth, shortest form") << 0.1 << "0.1";
        QTest::newRow("microseconds") << 1234.000001 << "1234.000001";
    }

    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlaybackTranscoder::timeText(seconds), text);
        QCOMPARE(text.toDouble(), seconds);
    }

    void key()
    {
        const QString path = m_media->filePath(QStringLiteral("key file.mkv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
        file.close();
        // The 250000 shows up as ".25" in the key's time text, so the key changes with sub-second
        // times.
        QVERIFY(setModified(path, 1700000000, 250000));
        const QString key = PlaybackTranscoder::key(path);
        QCOMPARE(key, expectedKey(path, QStringLiteral("1700000000.25"), 1234));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{24}$")).match(key).hasMatch());
        QCOMPARE(PlaybackTranscoder::key(path), key);  // unchanged file, same folder

        // A whole-second time becomes "1700000100.0", giving a different key for the same path and
        // size.
        QVERIFY(setModified(path, 1700000100));
        QCOMPARE(PlaybackTranscoder::key(path), expectedKey(path, QStringLiteral("1700000100.0"), 1234));
        QVERIFY(PlaybackTranscoder::key(path) != key);

        const QString missing = m_media->filePath(QStringLiteral("gone.mkv"));
        // A missing file still gets a key, built from time "0.0" and size 0.
        QCOMPARE(PlaybackTranscoder::key(missing), expectedKey(missing, QStringLiteral("0.0"), 0));
    }

    void available_data()
    {
        QTest::addColumn<QByteArray>("playlist");  // "-" for no file
        QTest::addColumn<double>("seconds");
        const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:4\n#EXT-X-MAP:URI=\"init.mp4\"\n";
        // Segment durations add up: 4 + 4 + 2.5 = 10.5 seconds.
        QTest::newRow("three segments") << head
                + "#EXTINF:4.000000,\nseg00000.m4s\n#EXTINF:4.000000,\nseg00001.m4s\n#EXTINF:2.500000,\nseg00002.m4s\n"
                                        << 10.5;
        // An ENDLIST line means the whole file is available, reported as infinity.
        QTest::newRow("complete") << head + "#EXTINF:4.000000,\nseg00000.m4s\n#EXT-X-ENDLIST\n" << qInf();
        // "-" writes no file, and a missing playlist gives 0 seconds.
        QTest::newRow("no playlist") << QByteArray("-") << 0.0;
        QTest::newRow("empty playlist") << QByteArray() << 0.0;
        QTest::newRow("header only") << head << 0.0;
        // An EXTINF value that does not parse adds nothing, so only the 3.5 counts.
        QTest::newRow("unreadable value adds nothing")
            << head + "#EXTINF:abc,\nseg00000.m4s\n#EXTINF:3.5,\nseg00001.m4s\n"
            << 3.5;
        // The value is read up to a comma or the end of the line; a title after the comma is
        // ignored, and a plain "4" parses.
        QTest::newRow("value without comma") << head + "#EXTINF:2.25\nseg00000.m4s\n" << 2.25;
        QTest::newRow("title after comma") << head + "#EXTINF:1.5,Intro, take 1\nseg00000.m4s\n" << 1.5;
        QTest::newRow("blank lines") << head + "\n\n#EXTINF:4,\n\nseg00000.m4s\n\n" << 4.0;
    }

    void available()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(double, seconds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("index.m3u8"));
        if (playlist != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(playlist);
        }
        QCOMPARE(PlaybackTranscoder::available(path), seconds);
    }

    void readyToPlay_data()
    {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<bool>("ready");
        const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-MAP:URI=\"init.mp4\"\n";
        const QByteArray segment = "#EXTINF:4.000000,\nseg00000.m4s\n";
        QTest::newRow("nothing yet") << QByteArray() << false;
        QTest::newRow("header only") << head << false;
        QTest::newRow("one segment") << head + segment << false;
        QTest::newRow("two segments") << head + segment + segment << false;
        // Playback may start once three segments exist or once the playlist is complete, even a
        // complete playlist with no segments.
        QTest::newRow("three segments") << head + segment + segment + segment << true;
        QTest::newRow("five segments") << head + segment.repeated(5) << true;
        QTest::newRow("one segment, complete") << head + segment + "#EXT-X-ENDLIST\n" << true;
        QTest::newRow("complete, no segments") << head + "#EXT-X-ENDLIST\n" << true;
    }

    void readyToPlay()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(bool, ready);
        QCOMPARE(PlaybackTranscoder::readyToPlay(QString::fromUtf8(playlist)), ready);
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<EncoderSet>("encoders");
        QTest::addColumn<QStringList>("streams");  // expected middle part, between the input and "-sn"
        QTest::addColumn<bool>("converting");

        const QStringList h264Copy {"-map", "0:v:0", "-c:v", "copy"};
        const QStringList aacCopy {"-map", "0:a:0", "-c:a", "copy"};
        const QStringList macVideo {"-map",           "0:v:0", "-c:v", "h264_videotoolbox", "-q:v", "65", "-vf",
                                    "format=yuv420p", "-g",    "120"};
        const QStringList macAudio {"-map", "0:a:0", "-c:a", "aac_at", "-b:a", "192k", "-ac", "2"};
        const QStringList swVideo {"-map", "0:v:0", "-c:v", "libx264",        "-preset", "veryfast",
                                   "-crf", "22",    "-vf",  "format=yuv420p", "-g",      "120"};
        const QStringList swAudio {"-map", "0:a:0", "-c:a", "aac", "-b:a", "192k", "-ac", "2"};
        const QStringList vaVideo {"-map", "0:v:0", "-c:v", "h264_vaapi", "-qp", "22", "-vf", "format=nv12,hwupload",
                                   "-g",   "120"};

        const auto mac = EncoderSet::macOS();
        const auto sw = EncoderSet::software();
        const auto va = EncoderSet::vaapi(QStringLiteral("/dev/dri/renderD128"));
        // An h264 or hevc source with aac in mkv is copied whatever the encoder set, with hevc
        // tagged hvc1, so converting is false.
        for (const auto &[name, set] :
             {std::pair {"macOS", mac}, std::pair {"software", sw}, std::pair {"vaapi", va}}) {
            const QString n = QString::fromLatin1(name);
            QTest::newRow(qPrintable(n + " h264 aac mkv")) << "mkv" << set << h264Copy + aacCopy << false;
            QTest::newRow(qPrintable(n + " hevc mkv"))
                << "hevc" << set << h264Copy + QStringList {"-tag:v", "hvc1"} + aacCopy << false;
        }
        // Other sources are encoded with the set's own encoders; audio-only sources map just the
        // audio stream.
        QTest::newRow("macOS mpeg4 mp3 avi") << "avi" << mac << macVideo + macAudio << true;
        QTest::newRow("macOS vp9 opus webm") << "webm" << mac << macVideo + macAudio << true;
        QTest::newRow("macOS opus") << "opus" << mac << macAudio << true;
        QTest::newRow("software mpeg4 mp3 avi") << "avi" << sw << swVideo + swAudio << true;
        QTest::newRow("software vp9 opus webm") << "webm" << sw << swVideo + swAudio << true;
        QTest::newRow("software opus") << "opus" << sw << swAudio << true;
        // VAAPI rows put the device pair first and still use the software aac audio arguments.
        QTest::newRow("vaapi mpeg4 mp3 avi")
            << "avi" << va << QStringList {"-vaapi_device", "/dev/dri/renderD128"} + vaVideo + swAudio << true;
        QTest::newRow("vaapi opus") << "opus" << va << swAudio << true;
    }

    void arguments()
    {
        QFETCH(QString, kind);
        QFETCH(EncoderSet, encoders);
        QFETCH(QStringList, streams);
        QFETCH(bool, converting);
        // media(kind) gives the sample file for that kind; an empty path means the sample is
        // missing.
        const QString source = media(kind);
        QVERIFY(!source.isEmpty());
        const auto probe = FFmpeg::probeNow(source);
        QVERIFY(probe);
        // The plan built from the probe decides between copying and converting, and arguments()
        // then turns it into the command line.
        const auto plan = PlaybackTranscoder::plan(*probe);
        QCOMPARE(plan.converting(), converting);
        const QString folder = QStringLiteral("/cache/abc");
        QStringList expected;
        // VAAPI's device goes before the input.
        if (streams.startsWith(QStringLiteral("-vaapi_device")))
            expected << streams.takeFirst() << streams.takeFirst();
        // The tail is fixed: no subtitles or data, an HLS event playlist of 4-second fMP4 segments
        // named seg%05d.m4s, init.mp4 as the header, and index.m3u8 inside the folder last.
        expected << "-i" << source << streams
                 << QStringList {"-sn",
                                 "-dn",
                                 "-f",
                                 "hls",
                                 "-hls_time",
                                 "4",
                                 "-hls_playlist_type",
                                 "event",
                                 "-hls_segment_type",
                                 "fmp4",
                                 "-hls_fmp4_init_filename",
                                 "init.mp4",
                                 "-hls_segment_filename",
                                 "/cache/abc/seg%05d.m4s",
                                 "-hls_flags",
                                 "independent_segments+temp_file",
                                 "/cache/abc/index.m3u8"};
        QCOMPARE(PlaybackTranscoder::arguments(plan, source, folder, encoders), expected);
    }

    void failure_data()
    {
        QTest::addColumn<JobResult>("outcome");
        QTest::addColumn<QString>("error");  // null: nothing reported
        const auto failed = [](const char *message) { return JobResult::failed(QString::fromUtf8(message)); };
        // A cancel or a success reports nothing, but a failure whose message reads "Cancelled" is
        // still reported.
        QTest::newRow("cancelled") << JobResult::cancelled() << QString();
        QTest::newRow("done") << JobResult::done() << QString();
        QTest::newRow("a failure that reads Cancelled")
            << failed("Cancelled") << appName + " couldn't play this file. Cancelled";
        // Any message containing "invalid data", in any case, maps to the damaged-file error.
        QTest::newRow("invalid data") << failed(
            "[mkv] x\nError while decoding stream #0:0: Invalid data found when processing input")
                                      << damagedError;
        QTest::newRow("invalid data in capitals") << failed("INVALID DATA here") << damagedError;
        // Otherwise the last non-empty line of the message follows the fixed prefix.
        QTest::newRow("last non-empty line")
            << failed("first\nUnknown encoder 'h264_videotoolbox'\n\n")
            << appName + " couldn't play this file. Unknown encoder 'h264_videotoolbox'";
        QTest::newRow("exit code message") << failed("FFmpeg stopped with code 1.")
                                           << appName + " couldn't play this file. FFmpeg stopped with code 1.";
        // An empty message still yields the prefix with its trailing space.
        QTest::newRow("empty") << failed("") << appName + " couldn't play this file. ";
    }

    void failure()
    {
        QFETCH(JobResult, outcome);
        QFETCH(QString, error);
        const auto result = PlaybackTranscoder::failure(outcome);
        // An error must be reported exactly when the row's text is not null.
        QCOMPARE(result.has_value(), !error.isNull());
        if (result)
            QCOMPARE(result->text, error);
    }

    void prune()
    {
        const QString root = freshCache();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Ages are in seconds before now. The expected result keeps ages 3600 and 86280 and
        // removes 90000 and 2592000, so the cutoff lies between 86280 and 90000 seconds.
        const QList<std::pair<QString, qint64>> entries {
            {"old", 25 * 3600}, {"recent", 3600}, {"just-inside", 86400 - 120}, {"ancient-file", 30 * 86400}};
        for (const auto &[name, age] : entries) {
            const QString path = root + QLatin1Char('/') + name;
            // Names ending in "file" become plain files; the others become folders holding a
            // subfolder and a segment.
            if (name.endsWith(QLatin1String("file"))) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
                QFile seg(path + QStringLiteral("/seg00000.m4s"));
                QVERIFY(seg.open(QIODevice::WriteOnly));
                seg.close();
            }
            // The date is set after the contents are written, because creating entries inside a
            // folder changes that folder's own time.
            QVERIFY(setModified(path, now.toSecsSinceEpoch() - age));
        }
        // A link whose target is gone has no readable date.
        QVERIFY(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/dangling")));

        // prune returns a future, and waiting on it lets the listing see its finished result.
        PlaybackTranscoder::prune(root, now).waitForFinished();
        // QDir::System also lists broken links, so "dangling" would appear here if prune had left
        // it.
        QStringList left = QDir(root).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, QStringList({"just-inside", "recent"}));
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/recent/seg00000.m4s")));

        // A scratch root that does not exist is left alone.
        PlaybackTranscoder::prune(root + QStringLiteral("/none"), now).waitForFinished();
        // Pruning a root that does not exist must not create it.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/none")));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackTranscoder)

#include "tst_playbacktranscoder.moc"
