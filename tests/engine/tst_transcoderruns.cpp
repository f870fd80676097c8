/*
 * Runs PlaybackTranscoder against real ffmpeg and ffprobe. start() probes a source, then either
 * reuses a finished folder named key(source) under the cache or builds ffmpeg arguments and
 * converts into that folder, and passes at most one Result to the handler: ready with a playlist,
 * or an error. The tests check those reports, the argument lists, folder reuse and removal, stop()
 * and destruction at different stages, and error texts, and they play finished output through the
 * stream server with gst-launch-1.0. Cases that need other tool locations rerun this binary with
 * --child-start, and the child prints its report as one JSON line.
 */
#include "TranscoderFixture.h"

#include "engine/FFmpeg.h"
#include "engine/InputFile.h"
#include "log/Log.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>

#include <sys/stat.h>

namespace {

// Maps each regular file's name to its modification time. Comparing two listings therefore shows
// any file added, removed or rewritten.
QMap<QString, QDateTime> listing(const QString &folder)
{
    QMap<QString, QDateTime> files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        files.insert(it.fileName(), it.fileInfo().lastModified());
    }
    return files;
}

// Runs a transcoder to its report in a child process with another resources folder:
// the tool locations are fixed for a process's life.
int childStart(const QString &source, const QString &cache)
{
    // Performs one start() inside the child, where the environment variable set by runChild has
    // chosen the tools.
    PlaybackTranscoder transcoder(EncoderSet::software(), cache);
    Reports reports;
    transcoder.start(source, reports.handler());
    // The parent reads how many reports came; none means this wait ran out.
    (void)QTest::qWaitFor([&] { return !reports.results.isEmpty(); }, 60000);
    // Keys read by callers: the number of reports, converting and playlist when ready, the error
    // text, and how many ffmpeg arguments were built (0 when no command was made).
    QJsonObject out;
    out[QStringLiteral("reports")] = int(reports.results.size());
    if (const Ready *r = reports.ready()) {
        out[QStringLiteral("converting")] = r->converting;
        out[QStringLiteral("playlist")] = r->playlist;
    }
    out[QStringLiteral("error")] = reports.error();
    out[QStringLiteral("arguments")] = int(transcoder.lastArguments().size());
    transcoder.stop();
    // One compact line, which runChild trims and parses.
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Compact) << Qt::endl;
    return 0;
}

// Runs this binary as a child with the resources folder replaced. It returns an empty object when
// the child is still running after 90 seconds or exits non-zero, so the callers' comparisons then
// fail.
QJsonObject runChild(const QString &resources, const QString &source, const QString &cache)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZENTROVA_MEDIA_RESOURCES"), resources);
    child.setProcessEnvironment(env);
    // main() switches to child mode on exactly these three arguments.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-start"), source, cache});
    if (!child.waitForFinished(90000) || child.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
}

}  // namespace

// Real conversions: reports, reuse of finished folders, stops, failures, and
// playback of the result through the loopback stream server.
class TestTranscoderRuns : public QObject, private TranscoderFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        makeHome();
        // Every test here runs the real tools.
        QVERIFY(FFmpeg::available());
    }

    void percentInFolder()
    {
        // ffmpeg would expand "%" in the folder part of the segment pattern.
        const auto probe = FFmpeg::probeNow(media("mkv"));
        QVERIFY(probe);
        // arguments() is static and takes the probe's plan, the source, the folder and the
        // encoders. The segment pattern carries no folder part, while the playlist, the last
        // argument, carries the folder with its "%d" left as is.
        const QStringList args = PlaybackTranscoder::arguments(PlaybackTranscoder::plan(*probe), media("mkv"),
                                                               "/home/a%dx/.cache/k", EncoderSet::software());
        const qsizetype i = args.indexOf("-hls_segment_filename");
        QVERIFY(i > 0);
        QCOMPARE(args.at(i + 1), QStringLiteral("seg%05d.m4s"));
        QCOMPARE(args.last(), QStringLiteral("/home/a%dx/.cache/k/index.m3u8"));

        // A real run with "%d" in the cache path. A non-empty seg00003 shows that at least four
        // segments landed in the intended folder.
        const QString cache = freshCache() + QStringLiteral("/50%d off");
        PlaybackTranscoder transcoder(EncoderSet::software(), cache);
        Reports reports = runToReport(transcoder, media("long-mkv"));
        QVERIFY2(reports.ready(), qPrintable(reports.error()));
        QTRY_VERIFY_WITH_TIMEOUT(transcoder.complete(), 60000);
        const QString folder = QFileInfo(reports.ready()->playlist).path();
        QVERIFY(QFileInfo(folder + QStringLiteral("/seg00003.m4s")).size() > 0);
        // available() returns infinity once the playlist is finished.
        QVERIFY(PlaybackTranscoder::available(reports.ready()->playlist) == qInf());
    }

    void startReports_data()
    {
        QTest::addColumn<QString>("kind");
        // Whether ffmpeg re-encodes the file rather than copying its streams.
        QTest::addColumn<bool>("converting");
        // Whether the report carries a video size; the audio-only row has none.
        QTest::addColumn<bool>("hasSize");
        // The word expected in the "Player: ... for playback" log line.
        QTest::addColumn<QString>("logWord");
        QTest::newRow("h264 aac mkv rewrapped") << "mkv" << false << true << "rewrapping";
        QTest::newRow("hevc mkv rewrapped") << "hevc" << false << true << "rewrapping";
        QTest::newRow("mpeg4 mp3 avi converted") << "avi" << true << true << "converting";
        QTest::newRow("vp9 opus webm converted") << "webm" << true << true << "converting";
        QTest::newRow("opus audio converted") << "opus" << true << false << "rewrapping";
    }

    void startReports()
    {
        QFETCH(QString, kind);
        QFETCH(bool, converting);
        QFETCH(bool, hasSize);
        QFETCH(QString, logWord);
        const QString source = media(kind);
        QVERIFY(!source.isEmpty());
        const QString cache = freshCache();
        PlaybackTranscoder transcoder(EncoderSet::software(), cache);
        Reports reports = runToReport(transcoder, source);
        QVERIFY2(reports.ready(), qPrintable(reports.error()));
        // A copy, so the checks below do not depend on the reports list.
        const Ready ready = *reports.ready();
        QCOMPARE(ready.converting, converting);
        QCOMPARE(ready.size.has_value(), hasSize);
        if (hasSize)
            QCOMPARE(*ready.size, QSizeF(320, 240));
        // The clips are about two seconds long; 0.1 s of slack is allowed.
        QVERIFY(qAbs(ready.duration - 2.0) < 0.1);
        // The folder is key(source) under the cache, and folder() returns it while the transcoder
        // holds it.
        const QString folder = cache + QLatin1Char('/') + PlaybackTranscoder::key(source);
        QCOMPARE(transcoder.folder(), folder);
        QCOMPARE(ready.playlist, folder + QStringLiteral("/index.m3u8"));
        // The run's arguments must equal ones built from a fresh probe, so arguments() depends
        // only on its inputs.
        QCOMPARE(transcoder.lastArguments(),
                 PlaybackTranscoder::arguments(PlaybackTranscoder::plan(*FFmpeg::probeNow(source)), source, folder,
                                               EncoderSet::software()));

        // A two-second clip has one segment: ready comes from the end of the list or
        // ffmpeg's success, once, and the conversion completes.
        QTRY_VERIFY_WITH_TIMEOUT(transcoder.complete(), 60000);
        // Gives a late second report time to arrive before the count is checked.
        QTest::qWait(600);
        QCOMPARE(reports.results.size(), 1);
        QCOMPARE(PlaybackTranscoder::available(ready.playlist), qInf());
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/init.mp4")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/seg00000.m4s")));
        QVERIFY(Log::tail(50).join('\n').contains(
            QStringLiteral("Player: %1 a %2 file for playback").arg(logWord, QFileInfo(source).suffix())));

        // Complete conversions outlive stop().
        transcoder.stop();
        QVERIFY(QFileInfo::exists(ready.playlist));
        // After stop(), folder() is empty even though the finished files remain.
        QVERIFY(transcoder.folder().isEmpty());
    }

    void readyAfterThreeSegments()
    {
        // A long clip: ready comes before the conversion ends, once at least 11.5 seconds are
        // listed.
        const QString source = media("long-mkv");
        QVERIFY(!source.isEmpty());
        PlaybackTranscoder transcoder(EncoderSet::software(), freshCache());
        Reports reports = runToReport(transcoder, source);
        QVERIFY2(reports.ready(), qPrintable(reports.error()));
        QCOMPARE(reports.ready()->converting, false);
        const double seen = PlaybackTranscoder::available(reports.ready()->playlist);
        QVERIFY(seen >= 12.0 - 0.5);  // three four-second segments, or all of it
        QTRY_VERIFY_WITH_TIMEOUT(transcoder.complete(), 60000);
        // Gives a second report time to show up.
        QTest::qWait(300);
        QCOMPARE(reports.results.size(), 1);
    }

    void reuseFinishedConversion()
    {
        const QString source = media("avi");
        const QString cache = freshCache();
        QString playlist;
        {
            PlaybackTranscoder first(EncoderSet::software(), cache);
            Reports reports = runToReport(first, source);
            QVERIFY(reports.ready());
            QTRY_VERIFY_WITH_TIMEOUT(first.complete(), 60000);
            playlist = reports.ready()->playlist;
            first.stop();
        }
        const QString folder = QFileInfo(playlist).path();
        // Compared after the second run, this proves the reused folder was left untouched.
        const auto before = listing(folder);
        QVERIFY(before.contains(QStringLiteral("index.m3u8")));

        PlaybackTranscoder second(EncoderSet::software(), cache);
        Reports reports = runToReport(second, source);
        QVERIFY(reports.ready());
        QCOMPARE(reports.ready()->converting, false);
        QCOMPARE(reports.ready()->playlist, playlist);
        QCOMPARE(*reports.ready()->size, QSizeF(320, 240));
        // A reused conversion is complete and not running as soon as ready is reported.
        QVERIFY(second.complete());
        QVERIFY(!second.isRunning());
        QVERIFY(second.lastArguments().isEmpty());  // no ffmpeg was built or run
        QCOMPARE(listing(folder), before);
        QTest::qWait(300);
        QCOMPARE(reports.results.size(), 1);
    }

    void reuseWithoutFFmpeg()
    {
        // Finish a conversion here, then open the same file where only ffprobe exists.
        const QString source = media("mkv");
        const QString cache = freshCache();
        {
            PlaybackTranscoder first(EncoderSet::software(), cache);
            Reports reports = runToReport(first, source);
            QVERIFY(reports.ready());
            QTRY_VERIFY_WITH_TIMEOUT(first.complete(), 60000);
        }
        // A resources folder whose ffmpeg subfolder holds only a link to the real ffprobe.
        QTemporaryDir resources;
        QVERIFY(QDir().mkpath(resources.filePath(QStringLiteral("ffmpeg"))));
        QVERIFY(QFile::link(FFmpeg::ffprobe(), resources.filePath(QStringLiteral("ffmpeg/ffprobe"))));

        // The finished folder is found and reported ready, with no error, even though ffmpeg is
        // missing.
        const QJsonObject cached = runChild(resources.path(), source, cache);
        QCOMPARE(cached.value("reports").toInt(), 1);
        // The default of true makes a missing key fail.
        QCOMPARE(cached.value("converting").toBool(true), false);
        QCOMPARE(cached.value("playlist").toString(),
                 cache + QLatin1Char('/') + PlaybackTranscoder::key(source) + QStringLiteral("/index.m3u8"));
        QCOMPARE(cached.value("error").toString(), QString());

        // Without a finished conversion the missing ffmpeg is a launch error.
        const QJsonObject fresh = runChild(resources.path(), source, freshCache());
        QCOMPARE(fresh.value("reports").toInt(), 1);
        QVERIFY(!fresh.value("error").toString().isEmpty());
        // A positive count shows the command was built before its launch failed.
        QVERIFY(fresh.value("arguments").toInt() > 0);
    }

    void missingFFprobe()
    {
        QTemporaryDir resources;
        QVERIFY(QDir().mkpath(resources.filePath(QStringLiteral("ffmpeg"))));
        QVERIFY(QFile::link(FFmpeg::ffmpeg(), resources.filePath(QStringLiteral("ffmpeg/ffmpeg"))));
        const QJsonObject out = runChild(resources.path(), media("mkv"), freshCache());
        QCOMPARE(out.value("reports").toInt(), 1);
        QCOMPARE(out.value("error").toString(), appName + readError);
        // 0 means no command was built; the -1 default makes a missing key fail.
        QCOMPARE(out.value("arguments").toInt(-1), 0);
    }

    void touchedFileConvertsAgain()
    {
        // A copy under a new name, so changing its time leaves the shared media untouched.
        const QString source = m_media->filePath(QStringLiteral("touched.mkv"));
        QVERIFY(QFile::copy(media("mkv"), source));
        const QString cache = freshCache();
        QString firstFolder;
        {
            PlaybackTranscoder first(EncoderSet::software(), cache);
            QVERIFY(runToReport(first, source).ready());
            QTRY_VERIFY_WITH_TIMEOUT(first.complete(), 60000);
            firstFolder = first.folder();
        }
        // Moving the modification time five seconds ahead changes key(source), so the second run
        // gets a new folder and converts again, while the old folder stays.
        QVERIFY(setModified(source, QDateTime::currentSecsSinceEpoch() + 5));
        PlaybackTranscoder second(EncoderSet::software(), cache);
        Reports reports = runToReport(second, source);
        QVERIFY(reports.ready());
        QVERIFY(second.folder() != firstFolder);
        QVERIFY(!second.lastArguments().isEmpty());  // a fresh conversion
        QVERIFY(QFileInfo::exists(firstFolder + QStringLiteral("/index.m3u8")));
    }

    void incompleteFolderIsRedone()
    {
        // A folder left by an interrupted run (no end list) is cleared and converted again.
        const QString source = media("mkv");
        const QString cache = freshCache();
        const QString folder = cache + QLatin1Char('/') + PlaybackTranscoder::key(source);
        QVERIFY(QDir().mkpath(folder));
        QFile stale(folder + QStringLiteral("/index.m3u8"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        // A playlist with no end marker, as an interrupted run leaves it.
        stale.write("#EXTM3U\n#EXTINF:4.0,\nseg00000.m4s\n");
        stale.close();
        // A stray segment that must be removed before the new conversion writes.
        QFile leftover(folder + QStringLiteral("/seg00099.m4s"));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        PlaybackTranscoder transcoder(EncoderSet::software(), cache);
        Reports reports = runToReport(transcoder, source);
        QVERIFY(reports.ready());
        // Arguments were built, so the folder was converted again rather than reused.
        QVERIFY(!transcoder.lastArguments().isEmpty());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/seg00099.m4s")));
        QTRY_VERIFY_WITH_TIMEOUT(transcoder.complete(), 60000);
    }

    void stopDuringConversion()
    {
        // A long source, so ffmpeg is still running when stop() is called.
        const QString source = media("long-avi");
        PlaybackTranscoder transcoder(EncoderSet::software(), freshCache());
        Reports reports;
        transcoder.start(source, reports.handler());
        QTRY_VERIFY_WITH_TIMEOUT(transcoder.isRunning(), 60000);
        const QString folder = transcoder.folder();
        QVERIFY(QFileInfo(folder).isDir());
        transcoder.stop();
        QVERIFY(!transcoder.isRunning());
        // stop() during a conversion deletes the unfinished folder, and no report follows.
        QVERIFY(!QFileInfo::exists(folder));
        QTest::qWait(800);
        QCOMPARE(reports.results.size(), 0);
    }

    void stopWhileProbing()
    {
        const QString cache = freshCache();
        PlaybackTranscoder transcoder(EncoderSet::software(), cache);
        Reports reports;
        transcoder.start(media("mkv"), reports.handler());
        // Called straight after start(), while probing. No report arrives even after 1.5 seconds,
        // and nothing is created in the cache.
        transcoder.stop();
        QTest::qWait(1500);
        QCOMPARE(reports.results.size(), 0);
        QVERIFY(!transcoder.isRunning());
        QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void releasedTranscoderNeverReports()
    {
        Reports reports;
        auto transcoder = std::make_unique<PlaybackTranscoder>(EncoderSet::software(), freshCache());
        transcoder->start(media("long-avi"), reports.handler());
        QTRY_VERIFY_WITH_TIMEOUT(transcoder->isRunning(), 60000);
        const QString folder = transcoder->folder();
        // Destroying a running transcoder removes its unfinished folder and suppresses the report,
        // as stop() does.
        transcoder.reset();
        QVERIFY(!QFileInfo::exists(folder));
        QTest::qWait(800);
        QCOMPARE(reports.results.size(), 0);
    }

    void deletedInsideReady()
    {
        auto *transcoder = new PlaybackTranscoder(EncoderSet::software(), freshCache());
        // QPointer becomes null once the object is deleted, which the wait below watches for.
        QPointer<PlaybackTranscoder> guard(transcoder);
        int calls = 0;
        // The handler deletes the transcoder from inside its own report, and it must still be
        // called exactly once.
        transcoder->start(media("avi"), [&](const PlaybackTranscoder::Result &) {
            ++calls;
            delete transcoder;
        });
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 60000);
        QTest::qWait(300);
        QCOMPARE(calls, 1);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text named mkv") << "text";
        QTest::newRow("truncated mp4") << "truncated";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("pipe named mkv") << "pipe";
        QTest::newRow("link to a pipe named mkv") << "pipe link";
        QTest::newRow("damaged mkv") << "damaged";
        QTest::newRow("unwritable cache") << "unwritable";
    }

    void errors()
    {
        QFETCH(QString, kind);
        // missing names a file that does not exist; unwritable uses a valid source, so only the
        // cache can fail.
        QString source = kind == "missing" ? m_media->filePath(QStringLiteral("absent.webm"))
            : kind == "unwritable"         ? media("avi")
                                           : media(kind);
        QTemporaryDir pipes;
        if (kind.startsWith(QLatin1String("pipe"))) {
            // Nothing ever writes to it: a reader that opens it waits for good.
            source = pipes.filePath(QStringLiteral("pipe.mkv"));
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
            if (kind == "pipe link") {
                QVERIFY(QFile::link(source, pipes.filePath(QStringLiteral("link.mkv"))));
                source = pipes.filePath(QStringLiteral("link.mkv"));
            }
        }
        QVERIFY(!source.isEmpty());
        QString cache = freshCache();
        if (kind == "unwritable") {
            // A file where the scratch root's parent should be: nothing can be created.
            QFile blocker(cache + QStringLiteral("/blocked"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            // A cache path beneath a regular file, so no folder can be created in it.
            cache = blocker.fileName() + QStringLiteral("/Playback");
        }
        PlaybackTranscoder transcoder(EncoderSet::software(), cache);
        Reports reports = runToReport(transcoder, source);
        // Every failure kind still gives exactly one report.
        QCOMPARE(reports.results.size(), 1);
        const QString error = reports.error();
        // A text is told apart from a video cut short: its bytes say what it is.
        if (kind == "text") {
            // Rejected by the probe, so no ffmpeg arguments are built.
            QCOMPARE(error, damagedError);
            QVERIFY(transcoder.lastArguments().isEmpty());
            return;
        }
        if (kind == "truncated" || kind == "missing") {
            // A truncated or absent file gives the read error, also before any command is built.
            QCOMPARE(error, appName + readError);
            QVERIFY(transcoder.lastArguments().isEmpty());
            return;
        }
        if (kind.startsWith(QLatin1String("pipe"))) {
            // Refused as not a regular file, and reported without blocking on a pipe that never
            // receives data.
            QCOMPARE(error, InputFile::notRegularMessage());
            QVERIFY(transcoder.lastArguments().isEmpty());
            return;
        }
        // ffmpeg itself failed: the message names its last error line, or the damage.
        QVERIFY(!transcoder.lastArguments().isEmpty());
        // Reruns the same command directly, with Job::prefix() in front and the output redirected
        // to a scratch folder, to capture ffmpeg's own stderr. Because that run writes elsewhere,
        // it can succeed in the unwritable case.
        QProcess direct;
        QStringList args = transcoder.lastArguments();
        QTemporaryDir other;
        args.replaceInStrings(transcoder.folder(), other.path());
        direct.start(FFmpeg::ffmpeg(), FFmpeg::Job::prefix() + args);
        QVERIFY(direct.waitForFinished(60000));
        QVERIFY(direct.exitCode() != 0 || kind == "unwritable");
        if (kind == "damaged") {
            // The last six non-empty stderr lines, passed through failure(), must give the same
            // text the transcoder reported.
            QStringList tail = QString::fromUtf8(direct.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
            tail = tail.mid(qMax(0, tail.size() - 6));
            QCOMPARE(error, PlaybackTranscoder::failure(JobResult::failed(tail.join('\n')))->text);
            QVERIFY(error == damagedError || error.startsWith(appName + QStringLiteral(" couldn't play this file. ")));
        } else {
            QVERIFY2(error.startsWith(appName + QStringLiteral(" couldn't play this file. ")), qPrintable(error));
            QVERIFY(error.size() > (appName + QStringLiteral(" couldn't play this file. ")).size());
        }
        // A failed run is never complete.
        QVERIFY(!transcoder.complete());
    }

    void playedToTheEndByPlaybin3_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("rewrapped h264 mkv") << "long-mkv";
        // Several segments: with a one-segment list GStreamer 1.22's HLS reader can
        // reach the end before it exposes its pad, and then reports a download error.
        QTest::newRow("converted vp9 webm") << "long-webm";
    }

    void playedToTheEndByPlaybin3()
    {
        QFETCH(QString, kind);
        const QString source = media(kind);
        PlaybackTranscoder transcoder;  // the run's encoders and the served scratch root
        Reports reports = runToReport(transcoder, source);
        QVERIFY2(reports.ready(), qPrintable(reports.error()));
        // Without arguments, the transcoder writes under cache(), which the stream server serves.
        QVERIFY(reports.ready()->playlist.startsWith(PlaybackTranscoder::cache() + QLatin1Char('/')));
        // stream() turns the playlist into a loopback URL ending in key(source)/index.m3u8.
        const auto url = reports.ready()->stream();
        QVERIFY(url);
        QCOMPARE(url->host(), QStringLiteral("127.0.0.1"));
        QVERIFY(url->path().endsWith(PlaybackTranscoder::key(source) + QStringLiteral("/index.m3u8")));

        // GStreamer 1.22's reader can fail a playlist turning from growing to finished
        // under it ("Couldn't download fragments"); the player opens the stream again
        // then (PlayerEngine::retryStream), and so does this check, a few times.
        QString output;
        int code = -1;
        // Up to four attempts, repeated only while the output shows the download failure.
        for (int attempt = 0; attempt < 4; ++attempt) {
            QProcess gst;
            gst.setProcessChannelMode(QProcess::MergedChannels);
            gst.start(QStringLiteral("gst-launch-1.0"),
                      {QStringLiteral("playbin3"), QStringLiteral("uri=") + url->toString(),
                       QStringLiteral("video-sink=fakesink"), QStringLiteral("audio-sink=fakesink")});
            QVERIFY(gst.waitForStarted());
            QVERIFY(gst.waitForFinished(120000));
            output = QString::fromUtf8(gst.readAll());
            code = gst.exitCode();
            if (!output.contains(QStringLiteral("Couldn't download fragments")))
                break;
        }
        QVERIFY2(code == 0 && output.contains(QStringLiteral("Got EOS")), qPrintable(output));
        QTRY_VERIFY_WITH_TIMEOUT(transcoder.complete(), 60000);
    }
};

// Creates the QCoreApplication that both modes need. It then either acts as the child for runChild
// or runs the test class.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--child-start") == 0)
        return childStart(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestTranscoderRuns test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transcoderruns.moc"
