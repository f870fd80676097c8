// Where the ffmpeg tools are, what happens without them, and how ffprobe's answers
// are read, from JSON and from real files.
#include "FFmpegFixture.h"

#include "support/EngineMedia.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using FFmpeg::Probe;
using FFmpeg::Stream;

namespace {

// Runs the asynchronous probe and spins the event loop for up to 60 seconds waiting for its
// callback; on timeout it warns and returns an empty optional. The callback writes through
// references to these locals, so the local context matters: once it is destroyed at return, a late
// answer is dropped rather than delivered, as probeDroppedWithContext checks. When onMain is
// given, it records whether the callback ran on the application's main thread.
std::optional<Probe> probeAndWait(const QString &path, bool *onMain = nullptr)
{
    QObject context;
    bool done = false;
    std::optional<Probe> result;
    FFmpeg::probe(path, &context, [&](std::optional<Probe> probe) {
        if (onMain)
            *onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = probe;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        qWarning("probe never completed");
    return result;
}

// The test runs itself with another resources folder for the missing-tools case;
// the tool locations are fixed for a process's life.
int childMissingTools()
{
    // Each result goes into the JSON for the parent process to judge. /etc/hostname serves only as
    // a non-media file to probe.
    QJsonObject out;
    out[QStringLiteral("available")] = FFmpeg::available();
    out[QStringLiteral("probeNow")] = FFmpeg::probeNow(QStringLiteral("/etc/hostname")).has_value();
    const auto probed = probeAndWait(QStringLiteral("/etc/hostname"));
    out[QStringLiteral("probe")] = probed.has_value();
    Recorder recorder;
    // With ffmpeg absent, starting a job must fail with a message instead of starting and calling
    // back later.
    Job job({QStringLiteral("-version")}, 0, 0, recorder.onProgress(), recorder.onFinished());
    const auto error = job.start();
    // When no error comes back, an empty string is written, and the parent rejects it.
    out[QStringLiteral("startError")] = error.value_or(QString());
    QTest::qWait(300);  // a callback, were one wrongly sent, would arrive by now
    out[QStringLiteral("callbacks")] = int(recorder.progress.size() + recorder.finished.size());
    // Compact JSON on a single line lets the parent parse stdout after trimming it.
    QTextStream(stdout) << QJsonDocument(out).toJson(QJsonDocument::Compact) << Qt::endl;
    return 0;
}

}  // namespace

class TestFFmpeg : public QObject
{
    Q_OBJECT

private:
    // Generated media for the tests goes here; the directory lasts as long as the test object and
    // is removed with it.
    QTemporaryDir m_media;

private slots:
    void locations()
    {
        // The harness must set the resources variable, and every tool path is its ffmpeg
        // subfolder.
        const QString resources = qEnvironmentVariable("ZENTROVA_MEDIA_RESOURCES");
        QVERIFY(!resources.isEmpty());
        QCOMPARE(FFmpeg::folder(), resources + QStringLiteral("/ffmpeg"));
        QCOMPARE(FFmpeg::ffmpeg(), resources + QStringLiteral("/ffmpeg/ffmpeg"));
        QCOMPARE(FFmpeg::ffprobe(), resources + QStringLiteral("/ffmpeg/ffprobe"));
        QVERIFY(FFmpeg::available());
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("streams");

        // The decoding rules these rows show: the top level must be an object with a streams
        // array, and each stream needs an integer index that fits an int. Width and channels are
        // numbers, while sample_rate and duration are strings; tag values are strings and
        // disposition values are numbers. Unknown members are ignored and null counts as absent.
        // Any violation rejects the whole document, not only the offending stream.
        QTest::newRow("empty streams") << QByteArray(R"({"streams":[]})") << true << 0;
        QTest::newRow("streams and format")
            << QByteArray(R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","width":1920,)"
                          R"("height":1080,"avg_frame_rate":"25/1","disposition":{"default":1,"attached_pic":0},)"
                          R"("tags":{"language":"eng"}},{"index":1,"codec_type":"audio","channels":2,)"
                          R"("sample_rate":"48000"}],"format":{"format_name":"matroska,webm","duration":"12.5"}})")
            << true << 2;
        QTest::newRow("unknown members ignored")
            << QByteArray(R"({"streams":[{"index":0,"profile":"High","refs":1,"extra":{"a":[1,2]}}],"x":5})") << true
            << 1;
        QTest::newRow("optional members null")
            << QByteArray(R"({"streams":[{"index":0,"codec_type":null,"width":null,"tags":null}],"format":null})")
            << true << 1;
        QTest::newRow("missing streams") << QByteArray(R"({"format":{"duration":"1.0"}})") << false << 0;
        // ffprobe run on a text file prints an empty object, which lacks streams and is therefore
        // rejected.
        QTest::newRow("ffprobe on text") << QByteArray("{\n\n}\n") << false << 0;
        QTest::newRow("streams not array") << QByteArray(R"({"streams":{}})") << false << 0;
        QTest::newRow("missing index") << QByteArray(R"({"streams":[{"codec_type":"video"}]})") << false << 0;
        QTest::newRow("index as text") << QByteArray(R"({"streams":[{"index":"0"}]})") << false << 0;
        QTest::newRow("fractional index") << QByteArray(R"({"streams":[{"index":1.5}]})") << false << 0;
        // Found by fuzz_ffprobe: a number past qint64 was cast before its range was checked.
        QTest::newRow("width past any integer")
            << QByteArray(R"({"streams":[{"index":0,"width":1.55556e+29}]})") << false << 0;
        // 3000000000 is above the int maximum of 2147483647, so it is refused instead of wrapping
        // around.
        QTest::newRow("index past int") << QByteArray(R"({"streams":[{"index":3000000000}]})") << false << 0;
        QTest::newRow("index far below int") << QByteArray(R"({"streams":[{"index":-1e300}]})") << false << 0;
        QTest::newRow("width as text") << QByteArray(R"({"streams":[{"index":0,"width":"1920"}]})") << false << 0;
        QTest::newRow("sample rate as number")
            << QByteArray(R"({"streams":[{"index":0,"sample_rate":48000}]})") << false << 0;
        QTest::newRow("tag value number")
            << QByteArray(R"({"streams":[{"index":0,"tags":{"track":3}}]})") << false << 0;
        QTest::newRow("disposition value text")
            << QByteArray(R"({"streams":[{"index":0,"disposition":{"attached_pic":"1"}}]})") << false << 0;
        QTest::newRow("format duration number")
            << QByteArray(R"({"streams":[],"format":{"duration":12.5}})") << false << 0;
        QTest::newRow("format not object") << QByteArray(R"({"streams":[],"format":"mkv"})") << false << 0;
        QTest::newRow("stream not object") << QByteArray(R"({"streams":[3]})") << false << 0;
        QTest::newRow("top level array") << QByteArray(R"([{"streams":[]}])") << false << 0;
        QTest::newRow("truncated") << QByteArray(R"({"streams":[{"index":0)") << false << 0;
        QTest::newRow("empty") << QByteArray() << false << 0;
    }

    void decode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(int, streams);
        const auto probe = Probe::decode(json);
        QCOMPARE(probe.has_value(), valid);
        if (probe)
            QCOMPARE(probe->streams.size(), streams);
    }

    void decodeFields()
    {
        // One document covering every field kind: a null channels becomes absent, the duration
        // string 12.500000 is parsed to 12.5, and tag keys keep their case.
        const auto probe = Probe::decode(
            R"({"streams":[{"index":0,"codec_type":"video","codec_name":"h264","width":1920,"height":1080,)"
            R"("channels":null,"avg_frame_rate":"30000/1001","disposition":{"default":1,"attached_pic":0},)"
            R"("tags":{"language":"eng","title":"Main","DURATION":"00:00:12"}},)"
            R"({"index":1,"codec_type":"audio","codec_name":"aac","channels":6,"sample_rate":"48000"}],)"
            R"("format":{"format_name":"matroska,webm","duration":"12.500000","tags":{"title":"Film"}}})");
        QVERIFY(probe);
        const Stream &v = probe->streams[0];
        QCOMPARE(v.index, 0);
        QCOMPARE(v.codecType, QStringLiteral("video"));
        QCOMPARE(v.codecName, QStringLiteral("h264"));
        QCOMPARE(v.width, 1920);
        QCOMPARE(v.height, 1080);
        QVERIFY(!v.channels);
        QCOMPARE(v.avgFrameRate, QStringLiteral("30000/1001"));
        QCOMPARE(v.disposition->value(QStringLiteral("default")), 1);
        QCOMPARE(v.tags->value(QStringLiteral("DURATION")), QStringLiteral("00:00:12"));
        const Stream &a = probe->streams[1];
        QCOMPARE(a.channels, 6);
        QCOMPARE(a.sampleRate, QStringLiteral("48000"));
        // A stream without tags or disposition leaves those optionals empty rather than holding
        // empty maps.
        QVERIFY(!a.tags);
        QVERIFY(!a.disposition);
        QCOMPARE(probe->format->formatName, QStringLiteral("matroska,webm"));
        QCOMPARE(probe->format->tags->value(QStringLiteral("title")), QStringLiteral("Film"));
        QCOMPARE(probe->duration(), 12.5);
    }

    void fps_data()
    {
        // These rows show how avg_frame_rate is read. It is split at '/', empty and non-numeric
        // pieces are dropped, and exactly two remaining numbers are divided; any other count, or a
        // zero denominator, gives 0. So /48//2/ keeps 48 and 2 for 24, and x/50/2 keeps 50 and 2
        // for 25.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<double>("fps");
        QTest::newRow("ntsc") << QStringLiteral("30000/1001") << 29.97;
        QTest::newRow("integer fraction") << QStringLiteral("25/1") << 25.0;
        QTest::newRow("zero over zero") << QStringLiteral("0/0") << 0.0;
        QTest::newRow("bare number") << QStringLiteral("25") << 0.0;
        QTest::newRow("absent") << QString() << 0.0;
        QTest::newRow("zero denominator") << QStringLiteral("24/0") << 0.0;
        QTest::newRow("empty pieces dropped") << QStringLiteral("/48//2/") << 24.0;
        QTest::newRow("non-number dropped") << QStringLiteral("x/50/2") << 25.0;
        QTest::newRow("three numbers") << QStringLiteral("1/2/3") << 0.0;
        QTest::newRow("decimal pieces") << QStringLiteral("59.94/1") << 59.94;
    }

    void fps()
    {
        QFETCH(QString, rate);
        QFETCH(double, fps);
        Stream s;
        // A null rate leaves avgFrameRate at its default, which is exactly the case the absent row
        // covers.
        if (!rate.isNull())
            s.avgFrameRate = rate;
        // Rounding to two decimals lets 30000/1001, about 29.97003, match 29.97.
        QCOMPARE(qRound(s.fps() * 100) / 100.0, fps);
    }

    void tagLookups_data()
    {
        QTest::addColumn<QByteArray>("tags");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("both") << QByteArray(R"({"language":"ger","title":"Deutsch"})") << "ger"
                              << "Deutsch";
        QTest::newRow("language only") << QByteArray(R"({"language":"jpn"})") << "jpn" << QString();
        // Lookups match only the exact lowercase keys language and title.
        QTest::newRow("case kept exactly") << QByteArray(R"({"LANGUAGE":"eng","Title":"x"})") << QString() << QString();
        QTest::newRow("no tags") << QByteArray("null") << QString() << QString();
    }

    void tagLookups()
    {
        QFETCH(QByteArray, tags);
        QFETCH(QString, language);
        QFETCH(QString, title);
        // The tags fragment is spliced into a one-stream document, so the null row yields a stream
        // with no tags map.
        const auto probe = Probe::decode(R"({"streams":[{"index":0,"tags":)" + tags + "}]}");
        QVERIFY(probe);
        const Stream &s = probe->streams[0];
        QCOMPARE(s.language().value_or(QString()), language);
        // has_value is checked too, so an absent tag is not confused with a present empty one; a
        // null expected QString means the tag is absent.
        QCOMPARE(s.language().has_value(), !language.isNull());
        QCOMPARE(s.title().value_or(QString()), title);
        QCOMPARE(s.title().has_value(), !title.isNull());
    }

    // The main video is the first video stream whose attached_pic is not 1, and cover art is any
    // stream with attached_pic equal to 1, whatever its type. Frames are the duration times the
    // main video's fps, e.g. 10.0 s at 25/1 gives 250. They are 0 without a main video, even when
    // a cover stream carries a rate. A missing format, a missing duration or N/A gives a duration
    // of 0.
    void derived_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("video");  // index of Probe::video(), -1 when absent
        QTest::addColumn<QList<int>>("audio");
        QTest::addColumn<QList<int>>("subtitles");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("frames");

        QTest::newRow("cover then video") << QByteArray(
            R"({"streams":[{"index":0,"codec_type":"video","disposition":{"attached_pic":1}},)"
            R"({"index":1,"codec_type":"video","avg_frame_rate":"25/1","disposition":{"attached_pic":0}},)"
            R"({"index":2,"codec_type":"audio"},{"index":3,"codec_type":"subtitle"},)"
            R"({"index":4,"codec_type":"audio"}],"format":{"duration":"10.0"}})")
                                          << 1 << QList<int> {2, 4} << QList<int> {3} << true << 10.0 << 250.0;
        QTest::newRow("audio with cover only") << QByteArray(
            R"({"streams":[{"index":0,"codec_type":"audio"},)"
            R"({"index":1,"codec_type":"video","avg_frame_rate":"90000/1","disposition":{"attached_pic":1}}],)"
            R"("format":{"duration":"3.5"}})") << -1
                                               << QList<int> {0} << QList<int> {} << true << 3.5 << 0.0;
        QTest::newRow("attached_pic other than 1")
            << QByteArray(R"({"streams":[{"index":0,"codec_type":"video","avg_frame_rate":"30/1",)"
                          R"("disposition":{"attached_pic":2}}],"format":{"duration":"2"}})")
            << 0 << QList<int> {} << QList<int> {} << false << 2.0 << 60.0;
        // video() reports the stream's own index field, 7, not its position in the array.
        QTest::newRow("empty disposition")
            << QByteArray(R"({"streams":[{"index":7,"codec_type":"video","disposition":{}}]})") << 7 << QList<int> {}
            << QList<int> {} << false << 0.0 << 0.0;
        QTest::newRow("cover on data stream")
            << QByteArray(R"({"streams":[{"index":0,"codec_type":"data","disposition":{"attached_pic":1}}],)"
                          R"("format":{"duration":"N/A"}})")
            << -1 << QList<int> {} << QList<int> {} << true << 0.0 << 0.0;
        QTest::newRow("no format") << QByteArray(R"({"streams":[{"index":0,"codec_type":"video"}]})") << 0
                                   << QList<int> {} << QList<int> {} << false << 0.0 << 0.0;
        QTest::newRow("format without duration") << QByteArray(R"({"streams":[],"format":{"format_name":"mp3"}})") << -1
                                                 << QList<int> {} << QList<int> {} << false << 0.0 << 0.0;
    }

    void derived()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, video);
        QFETCH(QList<int>, audio);
        QFETCH(QList<int>, subtitles);
        QFETCH(bool, cover);
        QFETCH(double, duration);
        QFETCH(double, frames);
        const auto probe = Probe::decode(json);
        QVERIFY(probe);
        QCOMPARE(probe->video() ? probe->video()->index : -1, video);
        QList<int> a, s;
        // The audio and subtitle lists keep the order the streams have in the document.
        for (const Stream &x : probe->audio())
            a << x.index;
        for (const Stream &x : probe->subtitles())
            s << x.index;
        QCOMPARE(a, audio);
        QCOMPARE(s, subtitles);
        QCOMPARE(probe->hasCoverArt(), cover);
        QCOMPARE(probe->duration(), duration);
        QCOMPARE(probe->frameCount(), frames);
    }

    void probeRealFiles_data()
    {
        // kind selects one of the EngineMedia generators below. An empty videoCodec means the file
        // has no main video: either audio alone or audio with a cover.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("videoCodec");  // empty: no main video
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<bool>("cover");
        QTest::addColumn<int>("subtitleCount");
        QTest::newRow("h264 aac mkv") << "mkv"
                                      << "h264"
                                      << "aac" << false << 1;
        QTest::newRow("hevc mkv") << "hevc"
                                  << "hevc"
                                  << "aac" << false << 0;
        QTest::newRow("mpeg4 mp3 avi") << "avi"
                                       << "mpeg4"
                                       << "mp3" << false << 0;
        QTest::newRow("vp9 opus webm") << "webm"
                                       << "vp9"
                                       << "opus" << false << 0;
        QTest::newRow("opus audio") << "opus" << QString() << "opus" << false << 0;
        QTest::newRow("mp3 with cover") << "mp3cover" << QString() << "mp3" << true << 0;
        QTest::newRow("mp4 with cover and video") << "mp4cover"
                                                  << "h264"
                                                  << "aac" << true << 0;
    }

    void probeRealFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        QFETCH(bool, cover);
        QFETCH(int, subtitleCount);
        const QString dir = m_media.path();
        // Each kind maps to a generated file; any kind not listed falls through to the cover-art
        // MP4.
        const QString path = kind == "mkv" ? EngineMedia::h264AacMkv(dir)
            : kind == "hevc"               ? EngineMedia::hevcMkv(dir)
            : kind == "avi"                ? EngineMedia::mpeg4Mp3Avi(dir)
            : kind == "webm"               ? EngineMedia::vp9OpusWebm(dir)
            : kind == "opus"               ? EngineMedia::opusFile(dir)
            : kind == "mp3cover"           ? EngineMedia::coverArtMp3(dir)
                                           : EngineMedia::coverArtMp4(dir);
        // An empty path means the generator failed, and there would be nothing to probe.
        QVERIFY(!path.isEmpty());
        bool onMain = false;
        const auto probe = probeAndWait(path, &onMain);
        QVERIFY(probe);
        // The callback must arrive on the main thread, even though the probe itself answers from a
        // worker.
        QVERIFY(onMain);
        QCOMPARE(probe->video().has_value(), !videoCodec.isEmpty());
        if (probe->video()) {
            QCOMPARE(probe->video()->codecName, videoCodec);
            QCOMPARE(probe->video()->width, 320);
            QCOMPARE(probe->video()->height, 240);
            QCOMPARE(probe->video()->fps(), 25.0);
            // The generated clips are 2 s at 25 fps, so about 50 frames, checked within 2 frames.
            QVERIFY(qAbs(probe->frameCount() - 50) <= 2);
        } else {
            QCOMPARE(probe->frameCount(), 0.0);
        }
        QCOMPARE(probe->audio().size(), 1);
        QCOMPARE(probe->audio().first().codecName, audioCodec);
        QCOMPARE(probe->hasCoverArt(), cover);
        QCOMPARE(probe->subtitles().size(), subtitleCount);
        QVERIFY(qAbs(probe->duration() - 2.0) < 0.1);
        // Only the MKV carries language and title tags: a French commentary audio track and an
        // English subtitle.
        if (kind == "mkv") {
            QCOMPARE(probe->audio().first().language(), QStringLiteral("fra"));
            QCOMPARE(probe->audio().first().title(), QStringLiteral("Commentary"));
            QCOMPARE(probe->subtitles().first().language(), QStringLiteral("eng"));
        }
        // The synchronous form reads the same file the same way.
        QCOMPARE(FFmpeg::probeNow(path), probe);
    }

    void probeNonMedia_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text named mkv") << "text";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("directory") << "dir";
    }

    void probeNonMedia()
    {
        QFETCH(QString, kind);
        // The three paths are a text file with a media extension, a path never created in the temp
        // folder, and the temp folder itself; each must probe to nothing.
        const QString path = kind == "text" ? EngineMedia::textNamedMkv(m_media.path())
            : kind == "missing"             ? m_media.filePath(QStringLiteral("nothing-here.mkv"))
                                            : m_media.path();
        QVERIFY(!path.isEmpty());
        QVERIFY(!probeAndWait(path));
    }

    void probeDroppedWithContext()
    {
        const QString path = EngineMedia::h264AacMkv(m_media.path());
        // The context is deleted before the event loop can deliver the answer, so the callback
        // must never run.
        auto context = std::make_unique<QObject>();
        int calls = 0;
        FFmpeg::probe(path, context.get(), [&](std::optional<Probe>) { ++calls; });
        context.reset();
        // A second probe of the same file, started later, finishes after the first.
        QVERIFY(probeAndWait(path));
        // This extra wait lets any callback still queued run before the count is read.
        QTest::qWait(100);
        QCOMPARE(calls, 0);
    }

    // Contexts deleted on the main thread just as their probes answer on the workers:
    // no callback runs, nothing is touched after its end (the sanitizer build watches).
    void probeContextsGoneAsTheyAnswer()
    {
        const QString path = EngineMedia::h264AacMkv(m_media.path());
        int calls = 0;
        std::vector<std::unique_ptr<QObject>> contexts;
        // Sixty probes of one file run at once, each tied to its own context.
        for (int i = 0; i < 60; ++i) {
            contexts.push_back(std::make_unique<QObject>());
            FFmpeg::probe(path, contexts.back().get(), [&](std::optional<Probe>) { ++calls; });
        }
        // Deleted one by one, without the event loop, while the answers come in.
        for (auto &context : contexts) {
            // Five milliseconds between deletions spreads them over about 300 ms, overlapping the
            // time when answers arrive; no events are processed in the meantime.
            QThread::msleep(5);
            context.reset();
        }
        // Waiting for one more probe runs the event loop, which would deliver any answer whose
        // context had escaped deletion.
        QVERIFY(probeAndWait(path));
        QTest::qWait(200);
        QCOMPARE(calls, 0);
    }

    void missingTools()
    {
        QTemporaryDir empty;
        // The ffmpeg folder exists but is empty, so the tool paths resolve while the binaries are
        // missing.
        QVERIFY(QDir().mkpath(empty.filePath(QStringLiteral("ffmpeg"))));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZENTROVA_MEDIA_RESOURCES"), empty.path());
        child.setProcessEnvironment(env);
        // The child is this same test binary, switched by the flag into childMissingTools.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-missing-tools")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        const QJsonObject out = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
        // Each default is the opposite of the expected value, so a missing key fails: toBool(true)
        // for the flags and toInt(-1) for the count.
        QCOMPARE(out.value("available").toBool(true), false);
        QCOMPARE(out.value("probeNow").toBool(true), false);
        QCOMPARE(out.value("probe").toBool(true), false);
        QVERIFY(!out.value("startError").toString().isEmpty());
        QCOMPARE(out.value("callbacks").toInt(-1), 0);
    }
};

// A custom main checks for the child flag before QTest parses the arguments, and otherwise runs
// the test object as usual.
int main(int argc, char **argv)
{
    // A QCoreApplication without a GUI is enough, and the child mode needs its event loop for the
    // asynchronous probe and the job.
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--child-missing-tools") == 0)
        return childMissingTools();
    TestFFmpeg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ffmpeg.moc"
