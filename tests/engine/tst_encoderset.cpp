/*
 * Checks the encoder sets that choose ffmpeg's arguments: the VideoToolbox set, the software
 * x264/x265 set and the VAAPI set bound to a render node. Table rows pin each set's encoder names,
 * its mapping from quality to arguments, its filter rewriting and its input options as exact
 * argument lists, so a changed mapping shows up as a row mismatch. Detection runs the real ffmpeg
 * from FFmpeg::ffmpeg() and must fall back to the software set whenever a node is missing or
 * cannot encode. The process-wide choice is prepared once on a worker and then read through
 * current(). The last test encodes real frames with that choice.
 */
#include "engine/EncoderSet.h"

#include "engine/FFmpeg.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

// Registering both types lets them serve as data-table columns, since addColumn and QFETCH need
// them known to QMetaType.
Q_DECLARE_METATYPE(EncoderSet)
Q_DECLARE_METATYPE(EncoderSet::Codec)

class TestEncoderSet : public QObject
{
    Q_OBJECT

private slots:
    // Runs first, before anything has asked for the set: the launch's call detects on
    // a thread of its own, and the set is there without current() detecting it.
    void preparedOnAWorker()
    {
        // If any earlier call had already detected the set, the worker path below would go
        // untested, so this precondition guards the test itself.
        QVERIFY(!EncoderSet::isReady());
        EncoderSet::prepare();
        EncoderSet::prepare();  // a second call starts nothing more
        // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running while it polls, which gives the
        // worker up to 60 seconds for its ffmpeg test encodes.
        QTRY_VERIFY_WITH_TIMEOUT(EncoderSet::isReady(), 60000);
        // A fresh detect() on the same ffmpeg and render node must agree with what the worker
        // stored, so preparing adds no choice of its own.
        QCOMPARE(EncoderSet::current(), EncoderSet::detect(FFmpeg::ffmpeg(), EncoderSet::findRenderNode()));
    }

    void names_data()
    {
        QTest::addColumn<EncoderSet>("set");
        QTest::addColumn<QString>("h264");
        QTest::addColumn<QString>("hevc");
        QTest::addColumn<QString>("aac");
        // Only the VideoToolbox set swaps the audio encoder; the VAAPI set keeps ffmpeg's built-in
        // aac, like the software set.
        QTest::newRow("macOS") << EncoderSet::macOS() << "h264_videotoolbox"
                               << "hevc_videotoolbox"
                               << "aac_at";
        QTest::newRow("software") << EncoderSet::software() << "libx264"
                                  << "libx265"
                                  << "aac";
        QTest::newRow("vaapi") << EncoderSet::vaapi("/dev/dri/renderD128") << "h264_vaapi"
                               << "hevc_vaapi"
                               << "aac";
    }

    void names()
    {
        QFETCH(EncoderSet, set);
        QFETCH(QString, h264);
        QFETCH(QString, hevc);
        QFETCH(QString, aac);
        QCOMPARE(set.h264(), h264);
        QCOMPARE(set.hevc(), hevc);
        QCOMPARE(set.aac(), aac);
        QCOMPARE(set.name(EncoderSet::Codec::h264), h264);
        QCOMPARE(set.name(EncoderSet::Codec::hevc), hevc);
        // audioEncoder passes the bitrate through untouched and places it after the set's aac
        // encoder name.
        QCOMPARE(set.audioEncoder("192k"), QStringList({"-c:a", aac, "-b:a", "192k"}));
    }

    void videoEncoder_data()
    {
        QTest::addColumn<EncoderSet>("set");
        QTest::addColumn<EncoderSet::Codec>("codec");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QStringList>("args");
        const auto h264 = EncoderSet::Codec::h264;
        const auto hevc = EncoderSet::Codec::hevc;
        const auto mac = EncoderSet::macOS();
        const auto sw = EncoderSet::software();
        const auto va = EncoderSet::vaapi("/dev/dri/renderD129");
        // VideoToolbox takes the quality number straight as -q:v, while the other sets turn it
        // into a CRF or QP through crf().
        QTest::newRow("macOS playback") << mac << h264 << 65 << QStringList {"-c:v", "h264_videotoolbox", "-q:v", "65"};
        QTest::newRow("macOS hevc best") << mac << hevc << 75
                                         << QStringList {"-c:v", "hevc_videotoolbox", "-q:v", "75"};
        // Every software row uses the veryfast preset, and in each row x265's CRF sits exactly 5
        // above x264's for the same quality, e.g. 60 gives 23 for x264 and 28 for x265.
        QTest::newRow("x264 best") << sw << h264 << 75
                                   << QStringList {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"};
        QTest::newRow("x264 balanced") << sw << h264 << 60
                                       << QStringList {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"};
        QTest::newRow("x264 small") << sw << h264 << 45
                                    << QStringList {"-c:v", "libx264", "-preset", "veryfast", "-crf", "28"};
        QTest::newRow("x264 playback") << sw << h264 << 65
                                       << QStringList {"-c:v", "libx264", "-preset", "veryfast", "-crf", "22"};
        QTest::newRow("x265 best") << sw << hevc << 75
                                   << QStringList {"-c:v", "libx265", "-preset", "veryfast", "-crf", "25"};
        QTest::newRow("x265 balanced") << sw << hevc << 60
                                       << QStringList {"-c:v", "libx265", "-preset", "veryfast", "-crf", "28"};
        QTest::newRow("x265 small") << sw << hevc << 45
                                    << QStringList {"-c:v", "libx265", "-preset", "veryfast", "-crf", "33"};
        // VAAPI uses -qp with the same numbers as x264's CRF: 60 gives 23 and 45 gives 28. The
        // render node appears only in inputOptions, not here.
        QTest::newRow("vaapi balanced") << va << h264 << 60 << QStringList {"-c:v", "h264_vaapi", "-qp", "23"};
        QTest::newRow("vaapi hevc small") << va << hevc << 45 << QStringList {"-c:v", "hevc_vaapi", "-qp", "28"};
    }

    void videoEncoder()
    {
        QFETCH(EncoderSet, set);
        QFETCH(EncoderSet::Codec, codec);
        QFETCH(int, quality);
        QFETCH(QStringList, args);
        QCOMPARE(set.videoEncoder(codec, quality), args);
    }

    // Quality is clamped to 0..100 before mapping: 140 yields the same 15/20 as 100, and -20
    // yields the same 43/48 as 0.
    void crfBounds_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("x264");
        QTest::addColumn<int>("x265");
        QTest::newRow("top") << 100 << 15 << 20;
        QTest::newRow("above range") << 140 << 15 << 20;
        QTest::newRow("bottom") << 0 << 43 << 48;
        QTest::newRow("below range") << -20 << 43 << 48;
    }

    void crfBounds()
    {
        QFETCH(int, quality);
        QFETCH(int, x264);
        QFETCH(int, x265);
        QCOMPARE(EncoderSet::crf(EncoderSet::Codec::h264, quality), x264);
        QCOMPARE(EncoderSet::crf(EncoderSet::Codec::hevc, quality), x265);
    }

    void crfFallsAsQualityRises()
    {
        // Starting at q = 1 and comparing with q - 1 covers every step from 0 to 100; equal
        // neighbours pass, and only a rise fails.
        for (int q = 1; q <= 100; ++q)
            QVERIFY(EncoderSet::crf(EncoderSet::Codec::h264, q) <= EncoderSet::crf(EncoderSet::Codec::h264, q - 1));
    }

    void videoFilter_data()
    {
        QTest::addColumn<EncoderSet>("set");
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("result");
        const auto va = EncoderSet::vaapi("/dev/dri/renderD128");
        QTest::newRow("macOS unchanged") << EncoderSet::macOS() << "format=yuv420p"
                                         << "format=yuv420p";
        QTest::newRow("software unchanged") << EncoderSet::software() << "scale=-2:'min(1080,ih)',format=yuv420p"
                                            << "scale=-2:'min(1080,ih)',format=yuv420p";
        // For VAAPI the trailing format=yuv420p becomes format=nv12,hwupload so frames are
        // uploaded for the hardware encoder. A chain without a format gets the pair appended after
        // a comma, and an empty chain becomes the pair alone.
        QTest::newRow("vaapi format") << va << "format=yuv420p"
                                      << "format=nv12,hwupload";
        QTest::newRow("vaapi scale and format") << va << "scale=-2:'min(1080,ih)',format=yuv420p"
                                                << "scale=-2:'min(1080,ih)',format=nv12,hwupload";
        QTest::newRow("vaapi without format") << va << "fps=10"
                                              << "fps=10,format=nv12,hwupload";
        QTest::newRow("vaapi empty") << va << ""
                                     << "format=nv12,hwupload";
    }

    void videoFilter()
    {
        QFETCH(EncoderSet, set);
        QFETCH(QString, chain);
        QFETCH(QString, result);
        QCOMPARE(set.videoFilter(chain), result);
    }

    void inputOptions()
    {
        // Only VAAPI needs an option on the input side, which names its device for ffmpeg.
        QCOMPARE(EncoderSet::macOS().inputOptions(), QStringList());
        QCOMPARE(EncoderSet::software().inputOptions(), QStringList());
        QCOMPARE(EncoderSet::vaapi("/dev/dri/renderD130").inputOptions(),
                 QStringList({"-vaapi_device", "/dev/dri/renderD130"}));
    }

    void detect_data()
    {
        // Every row must detect the software set: no node at all, a node that opens but is no
        // VAAPI device, and a path with no device behind it.
        QTest::addColumn<QString>("renderNode");
        QTest::newRow("no render node") << QString();
        // Not a VAAPI device: the one-frame test encode fails.
        QTest::newRow("node that cannot encode") << "/dev/null";
        QTest::newRow("node that does not exist") << "/dev/dri/renderD199";
    }

    void detect()
    {
        QFETCH(QString, renderNode);
        QCOMPARE(EncoderSet::detect(FFmpeg::ffmpeg(), renderNode), EncoderSet::software());
    }

    void detectWithoutFFmpeg()
    {
        // The temporary directory holds no ffmpeg binary, so detection cannot run and must still
        // return the software set instead of failing.
        QTemporaryDir dir;
        QCOMPARE(EncoderSet::detect(dir.filePath("ffmpeg"), "/dev/null"), EncoderSet::software());
    }

    void currentIsChosenOnce()
    {
        const EncoderSet &first = EncoderSet::current();
        // Comparing addresses checks that current() hands back the same stored object on each call
        // rather than detecting again.
        QCOMPARE(&EncoderSet::current(), &first);
        // The suite asserts that the set chosen on the machine running it is not the VideoToolbox
        // one.
        QVERIFY(first.kind() != EncoderSet::Kind::macOS);
        if (EncoderSet::findRenderNode().isEmpty())
            QCOMPARE(first, EncoderSet::software());
    }

    void chosenSetEncodes()
    {
        // What the run chose really encodes a frame of each codec.
        QTemporaryDir dir;
        const EncoderSet &set = EncoderSet::current();
        for (const auto codec : {EncoderSet::Codec::h264, EncoderSet::Codec::hevc}) {
            // ffmpeg applies options to the next input, so inputOptions() must come before the
            // first -i. The lavfi sources supply 0.2 s of test pattern and tone, so no media file
            // is needed.
            QStringList args {"-hide_banner", "-loglevel", "error", "-y"};
            args << set.inputOptions() << "-f"
                 << "lavfi"
                 << "-i"
                 << "testsrc2=size=320x240:rate=25:duration=0.2"
                 << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=duration=0.2" << set.videoEncoder(codec, 60) << "-vf" << set.videoFilter("format=yuv420p")
                 << set.audioEncoder("128k") << dir.filePath("out.mp4");
            QByteArray output;
            // A zero exit from ffmpeg shows that the set's encoder, filter and device options work
            // together on this machine.
            QCOMPARE(TestSupport::run(FFmpeg::ffmpeg(), args, &output), 0);
            QByteArray probe;
            QCOMPARE(TestSupport::run("ffprobe",
                                      {"-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                       dir.filePath("out.mp4")},
                                      &probe),
                     0);
            // csv=p=0 prints one codec name per line in stream order, and the video input was
            // given first, so the first line names the codec just encoded.
            QCOMPARE(probe.split('\n').first(),
                     codec == EncoderSet::Codec::h264 ? QByteArray("h264") : QByteArray("hevc"));
        }
    }
};

QTEST_GUILESS_MAIN(TestEncoderSet)
#include "tst_encoderset.moc"
