/*
 * Tests FrameDecoder against ffmpeg itself. Each case encodes a short clip with
 * TestSupport::makeMedia, asks the decoder for a frame at a given time and width, and compares the
 * picture with ffmpeg's own decode of the same moment using the mean per-channel difference. The
 * source's hue turns with time, so a frame from the wrong second scores far higher than the right
 * one, and the checks rely on that gap. Further cases cover rotation metadata, files with no video
 * stream, a file with damaged bytes, and a cancel flag that makes open() fail.
 */
#include "engine/FrameDecoder.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <cmath>

namespace {

// Ten frames a second, a key frame each second, and a hue that turns with time:
// a frame from a neighbouring second differs from the wanted one all over.
QStringList source(const QString &size, const QString &seconds = QStringLiteral("4"))
{
    // testsrc2 at 10 frames a second for `seconds` seconds, at the size given as "WxH"; hue's H is
    // an angle in radians, so the hue turns 1.3 radians each second.
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=%1:r=10:d=%2,hue=H=t*1.3").arg(size, seconds)};
}

// Mean absolute difference per channel, 0-255.
double difference(const QImage &a, const QImage &b)
{
    // Pictures of different sizes get 255, the largest mean possible, so a size mismatch never
    // passes a closeness check and never divides by a wrong pixel count.
    if (a.size() != b.size())
        return 255;
    // Both are brought to 32-bit RGB so one pixel layout serves whatever format each image came
    // in.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // The sum covers three channels per pixel, so it is divided by three times the pixel count: a
    // 2x1 pair where only one pixel's red differs by 60 gives 60 / 6 = 10.
    return sum / (3.0 * x.width() * x.height());
}

// ffmpeg's own decode of the frame at `seconds`, scaled to `size`.
QImage reference(const QString &video, double seconds, QSize size, const QString &out)
{
    // -ss ahead of -i seeks in the input, a single frame is written, scaled with bicubic filtering
    // to exactly `size` and stored as RGB; a non-zero exit code yields a null image, which every
    // caller checks for.
    QByteArray log;
    const int code = TestSupport::run(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-ss", QString::number(seconds, 'f', 2), "-i", video,
                   "-frames:v", "1", "-vf",
                   QStringLiteral("scale=%1:%2:flags=bicubic").arg(size.width()).arg(size.height()), "-pix_fmt",
                   "rgb24", out},
        &log);
    return code == 0 ? QImage(out) : QImage();
}

}  // namespace

class TestFrameDecoder : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Grabbed at 2.5 s, the key frame of 2.0 s comes, as ffmpeg decodes it.
    void formats_data()
    {
        // Columns: output file name, source size, encoder options, the width asked of the decoder,
        // and the picture size it must return, whose height follows the source's aspect ratio.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("expected");

        // A key frame every 10 frames and none added at scene changes: at 10 frames a second that
        // is one each second, so 2.0 s is the last key frame at or before 2.5 s.
        const QStringList keys {"-g", "10", "-keyint_min", "10", "-sc_threshold", "0"};
        // -bf 2 adds B-frames, so in this row decode order differs from display order.
        QTest::newRow("H.264 8-bit") << "h264.mp4" << "640x360"
                                     << (QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                                      "-bf", "2"}
                                         + keys)
                                     << 480 << QSize(480, 270);
        QTest::newRow("H.264 10-bit") << "h264-10.mkv" << "640x360"
                                      << (QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                                       "yuv420p10le"}
                                          + keys)
                                      << 480 << QSize(480, 270);
        // An odd size with no chroma subsampling: 201 * 480 / 333 is about 289.7, and the decoder
        // must return 290.
        QTest::newRow("H.264 odd size 4:4:4") << "odd.mp4" << "333x201"
                                              << (QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                                               "yuv444p"}
                                                  + keys)
                                              << 480 << QSize(480, 290);
        const QStringList x265 {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                "keyint=10:min-keyint=10:scenecut=0:log-level=error"};
        QTest::newRow("HEVC 8-bit") << "hevc.mp4" << "640x360" << (x265 + QStringList {"-pix_fmt", "yuv420p"}) << 480
                                    << QSize(480, 270);
        // This row asks for width 320, so 640x360 becomes 320x180.
        QTest::newRow("HEVC 10-bit") << "hevc-10.mkv" << "640x360"
                                     << (x265 + QStringList {"-pix_fmt", "yuv420p10le"}) << 320 << QSize(320, 180);
        const QStringList vp9 {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1M"};
        // keys.mid(0, 4) keeps only -g 10 and -keyint_min 10 for the VP9 encoder.
        QTest::newRow("VP9") << "vp9.webm" << "640x360" << (vp9 + keys.mid(0, 4)) << 480 << QSize(480, 270);
        // The 320x240 source is scaled up here: 240 * 480 / 320 = 360.
        QTest::newRow("VP9 10-bit") << "vp9-10.webm" << "320x240"
                                    << (vp9 + keys.mid(0, 4) + QStringList {"-pix_fmt", "yuv420p10le"}) << 480
                                    << QSize(480, 360);
        QTest::newRow("AV1") << "av1.mkv" << "320x180"
                             << QStringList {"-c:v", "libaom-av1", "-cpu-used", "8", "-row-mt", "1", "-b:v", "500k",
                                             "-g", "10", "-keyint_min", "10"}
                             << 480 << QSize(480, 270);
        // keys.mid(0, 2) keeps only -g 10.
        QTest::newRow("MPEG-4 Part 2 in AVI") << "part2.avi" << "640x480"
                                             << (QStringList {"-c:v", "mpeg4", "-q:v", "3"} + keys.mid(0, 2)) << 480
                                             << QSize(480, 360);
    }
    void formats()
    {
        QFETCH(QString, name);
        QFETCH(QString, size);
        QFETCH(QStringList, codec);
        QFETCH(int, width);
        QFETCH(QSize, expected);
        const QString video = TestSupport::makeMedia(path(name), source(size) + codec);
        // makeMedia returns an empty path when encoding fails; only the AV1 rows may skip on that,
        // every other row must get its file.
        if (video.isEmpty() && name.startsWith("av1"))
            QSKIP("no AV1 encoder here");
        QVERIFY(!video.isEmpty());

        FrameDecoder decoder;
        QVERIFY(decoder.open(video));
        // The four-second source must report about 4 s, within 0.15 s either way.
        QVERIFY(std::abs(decoder.duration() - 4.0) < 0.15);
        const auto frame = decoder.frameAt(2.5, width);
        QVERIFY(frame);
        QCOMPARE(frame->image.size(), expected);
        // The grab at 2.5 s must land on the key frame of 2.0 s, within 0.01 s.
        QVERIFY2(std::abs(frame->seconds - 2.0) < 0.01, qPrintable(QString::number(frame->seconds)));

        const QImage wanted = reference(video, 2.0, expected, path(name + ".png"));
        const QImage before = reference(video, 1.0, expected, path(name + ".1.png"));
        QVERIFY(!wanted.isNull() && !before.isNull());
        const double off = difference(frame->image, wanted), wrong = difference(frame->image, before);
        QVERIFY2(off < 3.0, qPrintable(QStringLiteral("%1 from ffmpeg's frame").arg(off)));
        // Taking at least 1 for off keeps the bar at 10 or more when the decoder matches ffmpeg
        // almost exactly: with off at 0.2, wrong must still exceed 10.
        QVERIFY2(wrong > 10 * std::max(off, 1.0), qPrintable(QStringLiteral("%1 from the frame before").arg(wrong)));

        // The same decoder goes back and forth.
        const auto start = decoder.frameAt(0, width);
        QVERIFY(start);
        QCOMPARE(start->seconds, 0.0);
        // Seeking back to 0 and then forward again must give exactly the same picture as the first
        // grab at 2.5 s.
        const auto again = decoder.frameAt(2.5, width);
        QVERIFY(again);
        QCOMPARE(again->image, frame->image);
    }

    // A phone's portrait video: stored on its side, shown upright, as ffmpeg shows it.
    void turned()
    {
        // Encoded flat at 640x360, then stream-copied with a rotate=90 tag, so only the metadata
        // says to turn it.
        const QString flat = TestSupport::makeMedia(
            path("flat.mp4"), source("640x360", "2") + QStringList {"-c:v", "libx264", "-preset", "ultrafast"});
        const QString video = TestSupport::makeMedia(
            path("turned.mp4"), {"-i", flat, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
        QVERIFY(!video.isEmpty());
        FrameDecoder decoder;
        QVERIFY(decoder.open(video));
        const auto frame = decoder.frameAt(0, 180);
        QVERIFY(frame);
        // Upright the picture is 360x640, which at width 180 is 180x320.
        QCOMPARE(frame->image.size(), QSize(180, 320));
        const QImage wanted = reference(video, 0, QSize(180, 320), path("turned.png"));
        // Scaled before it is turned (ffmpeg turns first): a little further off at the edges.
        const double off = difference(frame->image, wanted);
        QVERIFY2(off < 5.0, qPrintable(QString::number(off)));
        // Turned the other way (270 instead of 90 degrees) the result would be this picture
        // rotated by 180, which must lie far further from ffmpeg's frame than the decoder's own.
        QVERIFY(difference(frame->image.transformed(QTransform().rotate(180)), wanted) > 10 * off);
    }

    // Neither opens: nothing to decode, and no crash.
    void notVideos_data()
    {
        // make holds the ffmpeg inputs and options that build the file; an empty list means ffmpeg
        // writes nothing for that row.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("make");
        QTest::newRow("words named .mp4") << "words.mp4" << QStringList();
        QTest::newRow("a song") << "song.m4a"
                                << QStringList {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"};
        // One red frame stored as an attached picture gives the MP3 a video stream that is only a
        // cover; it must not count as video.
        QTest::newRow("a song with its cover")
            << "cover.mp3"
            << QStringList {"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i", "color=red:s=64x64:d=1",
                            "-map", "0", "-map", "1", "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v",
                            "attached_pic"};
        // Never created, so open() meets a path with no file behind it.
        QTest::newRow("missing") << "missing.mp4" << QStringList();
    }
    void notVideos()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, make);
        // Plain text, repeated 200 times, under a video extension.
        if (name == "words.mp4") {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("just some words, no video at all\n").repeated(200));
        } else if (!make.isEmpty()) {
            QVERIFY(!TestSupport::makeMedia(path(name), make).isEmpty());
        }
        FrameDecoder decoder;
        QVERIFY(!decoder.open(path(name)));
        QVERIFY(!decoder.isOpen());
        QVERIFY(!decoder.frameAt(0, 480));
    }

    // Garbage over the middle of the file: the start still decodes; a grab in the
    // damaged part ends with a picture of the right size or none.
    void damaged()
    {
        // +faststart puts the index at the file's start, so the garbage over the middle third
        // leaves it intact and open() must still succeed.
        const QString video = TestSupport::makeMedia(
            path("damaged.mp4"), source("640x360", "6")
                + QStringList {"-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-movflags", "+faststart"});
        QVERIFY(!video.isEmpty());
        QFile f(video);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // Overwrites the middle third: from size/3 onwards, for size/3 bytes.
        f.seek(size / 3);
        QByteArray junk(int(size / 3), '\0');
        // The junk is a fixed function of the position, so every run damages the file in the same
        // way.
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) ^ (i >> 3));
        f.write(junk);
        f.close();

        FrameDecoder decoder;
        QVERIFY(decoder.open(video));
        const auto start = decoder.frameAt(0, 320);
        QVERIFY(start);
        QCOMPARE(start->image.size(), QSize(320, 180));
        // These grabs may run into damaged data; a frame is not required there, but any frame
        // returned must have the full size.
        for (double at : {2.0, 3.0, 4.0, 5.5}) {
            const auto frame = decoder.frameAt(at, 320);
            if (frame)
                QCOMPARE(frame->image.size(), QSize(320, 180));
        }
    }

    void cancelled()
    {
        const QString video = TestSupport::makeMedia(
            path("cancel.mp4"), source("320x180", "1") + QStringList {"-c:v", "libx264", "-preset", "ultrafast"});
        // While the flag is true, open() fails; once cleared, the same decoder opens the same file
        // and decodes from it.
        std::atomic_bool cancel {true};
        FrameDecoder decoder(&cancel);
        QVERIFY(!decoder.open(video));
        cancel = false;
        QVERIFY(decoder.open(video));
        QVERIFY(decoder.frameAt(0, 160));
    }
};

QTEST_GUILESS_MAIN(TestFrameDecoder)
#include "tst_framedecoder.moc"
