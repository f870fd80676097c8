/*
 * Drives the loopback stream server with real clients. curl fetches files from the fixture's KEY
 * folder, whole, by range or as HEAD, and the test compares the HTTP status, content type and
 * bytes curl wrote against the fixture's contents. Then TestSupport::makeMedia writes a six-second
 * fragmented-MP4 HLS stream, and gst-launch-1.0 plays it through the server to its end.
 * initTestCase starts one server that both tests share, and every URL comes from its url().
 */
#include "StreamServerFixture.h"

#include <QRegularExpression>

using namespace StreamServerTest;

// Real clients: curl asking for ranges, GStreamer playing an HLS stream to its end.
class TestStreamServerPlayers : public QObject, private StreamServerFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void curlRanges_data();
    void curlRanges();
    void playsHlsToTheEnd();
};

void TestStreamServerPlayers::initTestCase()
{
    startServer();
}

void TestStreamServerPlayers::curlRanges_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    // The HTTP code curl prints through %{http_code}.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A request without a range gets 200 and the whole file. A valid range gets 206 and just those
    // inclusive bytes, so "100-199" is 100 bytes from offset 100.
    QTest::newRow("whole") << QStringList {} << u"seg0.m4s"_s << 200 << segment;
    QTest::newRow("first two bytes") << QStringList {u"-r"_s, u"0-1"_s} << u"seg0.m4s"_s << 206 << segment.left(2);
    QTest::newRow("middle") << QStringList {u"-r"_s, u"100-199"_s} << u"seg0.m4s"_s << 206 << segment.mid(100, 100);
    QTest::newRow("open-ended") << QStringList {u"-r"_s, u"500-"_s} << u"seg0.m4s"_s << 206 << segment.mid(500);
    // An end past the file is clipped: "990-5000" returns byte 990 through the last byte.
    QTest::newRow("end past the file") << QStringList {u"-r"_s, u"990-5000"_s} << u"seg0.m4s"_s << 206
                                       << segment.mid(990);
    // A reversed range is ignored, and the whole file comes back with 200.
    QTest::newRow("reversed") << QStringList {u"-r"_s, u"900-100"_s} << u"seg0.m4s"_s << 200 << segment;
    QTest::newRow("playlist") << QStringList {} << u"index.m3u8"_s << 200 << playlist;
    // Names with a space, a non-ASCII letter or "#" reach the server percent-encoded through
    // url(). Both rows expect the same spaced contents.
    QTest::newRow("encoded name") << QStringList {} << u"a b.m4s"_s << 200 << spaced;
    QTest::newRow("non-ASCII name") << QStringList {} << u"\u00e9t\u00e9 #1.m4s"_s << 200 << spaced;
    // With -I, curl sends HEAD and the output file receives the response headers instead of a
    // body.
    QTest::newRow("head") << QStringList {u"-I"_s} << u"init.mp4"_s << 200 << QByteArray();
}

void TestStreamServerPlayers::curlRanges()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    // url() maps a file under the root to a server URL. An empty optional means the server refused
    // that file.
    const auto url = m_server->url(root() + u"/KEY/"_s + file);
    QVERIFY(url.has_value());
    const QString out = m_dir.path() + u"/curl.out"_s;
    // Removed first so that a stale file from an earlier row is never compared.
    QFile::remove(out);
    QByteArray written;
    // -w prints "<code> <type>" to stdout, which is captured in written. -s -S hides progress but
    // keeps errors, and the call gives up after 30 seconds.
    const int code = TestSupport::run(
        u"curl"_s,
        QStringList {u"-s"_s, u"-S"_s, u"-o"_s, out, u"-w"_s, u"%{http_code} %{content_type}"_s} + arguments
            + QStringList {url->toString(QUrl::FullyEncoded)},
        &written, 30000);
    // Exit code 0 only means curl completed; the HTTP status is checked next from its own output.
    QCOMPARE(code, 0);
    const QList<QByteArray> reported = written.split(' ');
    QCOMPARE(reported.value(0).toInt(), status);
    // For HEAD, the headers must equal what ok() builds for init.mp4 with the body left out.
    if (arguments.contains(u"-I"_s)) {
        QCOMPARE(reported.value(1), QByteArray("video/mp4"));
        QFile head(out);
        QVERIFY(head.open(QIODevice::ReadOnly));
        QCOMPARE(head.readAll(), ok("video/mp4", init, false));
        return;
    }
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), body);
}

void TestStreamServerPlayers::playsHlsToTheEnd()
{
    // The stream gets its own folder under the root, so the server exposes it like the KEY files.
    const QString folder = root() + u"/HLSKEY"_s;
    QVERIFY(QDir().mkpath(folder));
    // Six seconds of 25 fps test video with a sine tone, a keyframe every 25 frames, one-second
    // fMP4 segments, an event playlist, init.mp4 and seg%d.m4s names. made is the playlist path,
    // or empty on failure.
    const QString made = TestSupport::makeMedia(folder + u"/index.m3u8"_s,
                                                {u"-f"_s,
                                                 u"lavfi"_s,
                                                 u"-i"_s,
                                                 u"testsrc=d=6:s=320x240:r=25"_s,
                                                 u"-f"_s,
                                                 u"lavfi"_s,
                                                 u"-i"_s,
                                                 u"sine=f=440:d=6"_s,
                                                 u"-c:v"_s,
                                                 u"libx264"_s,
                                                 u"-preset"_s,
                                                 u"veryfast"_s,
                                                 u"-g"_s,
                                                 u"25"_s,
                                                 u"-pix_fmt"_s,
                                                 u"yuv420p"_s,
                                                 u"-c:a"_s,
                                                 u"aac"_s,
                                                 u"-f"_s,
                                                 u"hls"_s,
                                                 u"-hls_time"_s,
                                                 u"1"_s,
                                                 u"-hls_segment_type"_s,
                                                 u"fmp4"_s,
                                                 u"-hls_playlist_type"_s,
                                                 u"event"_s,
                                                 u"-hls_fmp4_init_filename"_s,
                                                 u"init.mp4"_s,
                                                 u"-hls_segment_filename"_s,
                                                 folder + u"/seg%d.m4s"_s});
    QVERIFY(!made.isEmpty());

    // This url() overload takes a file URL instead of a path.
    const auto url = m_server->url(QUrl::fromLocalFile(made));
    QVERIFY(url.has_value());
    QByteArray output;
    // Fakesinks that do not sync to the clock let playback run as fast as possible. -v together
    // with silent=false on the video sink prints one line per buffer with its pts, which the loop
    // below parses. The run gives up after 120 seconds.
    const int code = TestSupport::run(u"gst-launch-1.0"_s,
                                      {u"-v"_s, u"playbin3"_s, u"uri="_s + url->toString(QUrl::FullyEncoded),
                                       u"video-sink=fakesink name=vsink sync=false silent=false"_s,
                                       u"audio-sink=fakesink name=asink sync=false"_s},
                                      &output, 120000);
    // On failure only the last 2000 bytes of output are shown.
    QVERIFY2(code == 0, output.right(2000).constData());
    QVERIFY2(output.contains("Got EOS"), output.right(2000).constData());

    // The last video frame that reached the sink must be near the clip's end.
    static const QRegularExpression frame(u"vsink.*pts: (\\d+):(\\d+):(\\d+\\.\\d+)"_s);
    double last = -1;
    int frames = 0;
    // Each matching line is one video buffer. Its h:m:s.frac pts is turned into seconds, e.g.
    // 0:00:05.960000000 gives 5.96, and the largest value is kept.
    for (const QByteArray &line : output.split('\n')) {
        const auto match = frame.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        ++frames;
        last = std::max(last,
                        match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60
                            + match.captured(3).toDouble());
    }
    // Six seconds at 25 fps is 150 frames. At least 140 must reach the sink, and the last must
    // start at 5.9 s or later, so playback did not stop early.
    QVERIFY2(frames >= 140, qPrintable(QString::number(frames)));
    QVERIFY2(last >= 5.9, qPrintable(QString::number(last)));
}

QTEST_GUILESS_MAIN(TestStreamServerPlayers)
#include "tst_streamserverplayers.moc"
