/*
 * Checks how MediaAppDelegate turns launches, opened files, reopens and conversions into calls on
 * an AppRoutes implementation that records each call as a short string. Launch tests call
 * applicationDidFinishLaunching, hand over files with openFiles or convertFiles, then wait for
 * launchFinished. They compare the recorded calls with the three start steps followed by one
 * player per playable file, the converter, or the library when nothing playable came. The other
 * tests skip the launch and expect only the routed call. initTestCase makes the media once in a
 * temporary folder, and urls() resolves names against that folder.
 */
#include "app/AppRoutes.h"
#include "app/MediaAppDelegate.h"
#include "log/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records every call the delegate makes into the later subsystems.
class RecordingRoutes : public AppRoutes
{
public:
    // Each override appends a tag, so a test can compare the whole ordered sequence of calls as
    // one QStringList.
    void startUpdates() override { calls << QStringLiteral("updates"); }
    void reconnectShares() override { calls << QStringLiteral("shares"); }
    void prunePlayback() override { calls << QStringLiteral("prune"); }
    void showLibrary() override { calls << QStringLiteral("library"); }
    void raiseWindows() override { calls << QStringLiteral("raise"); }
    // Only the file name is kept so expectations do not depend on the temporary path: a player for
    // a URL ending in clip.mp4 records "player:clip.mp4".
    void openPlayer(const QUrl &url) override { calls << QStringLiteral("player:") + url.fileName(); }
    // Only the count is recorded, so "convert:2" shows that a list of two URLs was passed on
    // whole, whatever the files are.
    void convertFiles(const QList<QUrl> &urls) override { calls << QStringLiteral("convert:%1").arg(urls.size()); }
    // One flag answers both queries; the reopen rows set it to choose between raising windows and
    // showing the library.
    bool hasVisibleWindows() const override { return visible; }
    bool keepsRunning() const override { return visible; }

    QStringList calls;
    bool visible = false;
};

// The calls every launch makes first, in this order, before any step that depends on files; launch
// rows append their own steps to it.
const QStringList kStart {"updates", "shares", "prune"};

}  // namespace

class TestRouting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void launch_data();
    void launch();
    void launchLineIsLogged();
    void openAfterLaunch_data();
    void openAfterLaunch();
    void openedFilesNotifiesOnce();
    void reopen_data();
    void reopen();
    void convertIsHandedOn();
    void convertOnLaunchShowsNoLibrary();

private:
    QList<QUrl> urls(const QStringList &names) const;
    TestSupport::TempHome m_home;
    QTemporaryDir m_media;
};

// Real content made with ffmpeg's lavfi test sources (a video, a sound, a still), plus a text file
// and a folder, so routing is checked against what files hold and not just their extensions.
void TestRouting::initTestCase()
{
    using TestSupport::makeMedia;
    QVERIFY(!makeMedia(m_media.filePath("clip.mp4"), {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-c:v", "mpeg4"})
                 .isEmpty());
    QVERIFY(!makeMedia(m_media.filePath("song.mp3"), {"-f", "lavfi", "-i", "sine=d=1"}).isEmpty());
    QVERIFY(
        !makeMedia(m_media.filePath("pic.png"), {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"}).isEmpty());
    QFile notes(m_media.filePath("notes.txt"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("plain words\n");
    notes.close();
    // A directory named like a video, so a media extension alone must not open a player.
    QVERIFY(QDir(m_media.path()).mkdir("folder.mkv"));
}

// A name containing "://" becomes a URL as given, like the https row; any other name becomes a
// local file URL in the media folder whether or not it exists, so "gone.mp4" points at nothing.
QList<QUrl> TestRouting::urls(const QStringList &names) const
{
    QList<QUrl> out;
    for (const QString &name : names)
        out << (name.contains(QLatin1String("://")) ? QUrl(name) : QUrl::fromLocalFile(m_media.filePath(name)));
    return out;
}

void TestRouting::launch_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // With no playable file the launch falls back to the library after the start steps.
    QTest::newRow("plain launch shows the library") << QStringList {} << kStart + QStringList {"library"};
    QTest::newRow("one video opens one player, no library")
        << QStringList {"clip.mp4"} << kStart + QStringList {"player:clip.mp4"};
    QTest::newRow("three files open three players")
        << QStringList {"clip.mp4", "song.mp3", "pic.png"}
        << kStart + QStringList {"player:clip.mp4", "player:song.mp3", "player:pic.png"};
    QTest::newRow("a text file is ignored") << QStringList {"notes.txt"} << kStart + QStringList {"library"};
    QTest::newRow("a missing file is ignored") << QStringList {"gone.mp4"} << kStart + QStringList {"library"};
    QTest::newRow("a web address is ignored")
        << QStringList {"https://example.org/a.mp4"} << kStart + QStringList {"library"};
    QTest::newRow("a folder with a media name is ignored")
        << QStringList {"folder.mkv"} << kStart + QStringList {"library"};
    // A text file and a missing file around one video give just that video's player, so files are
    // judged one by one.
    QTest::newRow("only the media of a mix")
        << QStringList {"notes.txt", "clip.mp4", "gone.mkv"} << kStart + QStringList {"player:clip.mp4"};
}

// The files of a launch arrive before the launch's posted step, as on a cold start.
void TestRouting::launch()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    RecordingRoutes routes;
    MediaAppDelegate delegate(routes);
    QSignalSpy finished(&delegate, &MediaAppDelegate::launchFinished);
    // The launch call comes first, and openFiles runs before its posted step has run.
    delegate.applicationDidFinishLaunching();
    delegate.openFiles(urls(files));
    // The comparison waits for launchFinished; only then is the step that chooses between players
    // and the library known to have run.
    QVERIFY(finished.wait());
    QCOMPARE(routes.calls, expected);
    // openedFiles() must be true exactly when the last expected call is a player: false for the
    // library rows, true for the row ending "player:pic.png".
    QCOMPARE(delegate.openedFiles(), expected.last().startsWith(QLatin1String("player:")));
}

void TestRouting::launchLineIsLogged()
{
    // The expected line is rebuilt from PRETTY_NAME in /etc/os-release, with its quotes removed,
    // followed by the kernel version, so this test needs that file to exist.
    QString pretty;
    QFile release(QStringLiteral("/etc/os-release"));
    QVERIFY(release.open(QIODevice::ReadOnly));
    // mid(12) skips the twelve characters of "PRETTY_NAME=".
    for (const QByteArray &line : release.readAll().split('\n'))
        if (line.startsWith("PRETTY_NAME="))
            pretty = QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"'));
    QVERIFY(!pretty.isEmpty());
    const QString expected = QStringLiteral("Launched Zentrova Media 1.0.0 on ") + pretty + QLatin1Char(' ')
        + QSysInfo::kernelVersion();
    QCOMPARE(MediaAppDelegate::launchLine(), expected);

    RecordingRoutes routes;
    MediaAppDelegate delegate(routes);
    delegate.applicationDidFinishLaunching();
    // Only the end of the last log line is compared, since it begins with fields not fixed here;
    // the expected text goes through Log::scrub, as the log is expected to hold it.
    const QStringList lines = Log::tail(1);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().endsWith(QStringLiteral(" INFO  [app] ") + Log::scrub(expected)), qPrintable(lines.first()));
}

void TestRouting::openAfterLaunch_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("media") << QStringList {"song.mp3"} << QStringList {"player:song.mp3"};
    QTest::newRow("text opens nothing, not even the library") << QStringList {"notes.txt"} << QStringList {};
}

void TestRouting::openAfterLaunch()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    RecordingRoutes routes;
    MediaAppDelegate delegate(routes);
    // With no launch call, files are routed at once: media opens a player, and a text file records
    // nothing, not even the library.
    delegate.openFiles(urls(files));
    QCOMPARE(routes.calls, expected);
}

// openedFilesChanged must fire once, on the first call that opens media. A call with only text
// leaves the flag false with no signal, and later media keeps it true without another emission.
void TestRouting::openedFilesNotifiesOnce()
{
    RecordingRoutes routes;
    MediaAppDelegate delegate(routes);
    QSignalSpy spy(&delegate, &MediaAppDelegate::openedFilesChanged);
    delegate.openFiles(urls({"notes.txt"}));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!delegate.openedFiles());
    delegate.openFiles(urls({"clip.mp4", "song.mp3"}));
    delegate.openFiles(urls({"pic.png"}));
    QCOMPARE(spy.count(), 1);
    QVERIFY(delegate.openedFiles());
}

void TestRouting::reopen_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a window is open: it comes forward") << true << QStringList {"raise"};
    QTest::newRow("no window: the library") << false << QStringList {"library"};
}

void TestRouting::reopen()
{
    QFETCH(bool, visible);
    QFETCH(QStringList, expected);
    RecordingRoutes routes;
    routes.visible = visible;
    MediaAppDelegate delegate(routes);
    // reopen returns true in both rows; which call is recorded depends only on hasVisibleWindows,
    // which follows visible.
    QVERIFY(delegate.reopen());
    QCOMPARE(routes.calls, expected);
}

void TestRouting::convertIsHandedOn()
{
    RecordingRoutes routes;
    MediaAppDelegate delegate(routes);
    // Both URLs, including the text file, are handed to the converter unfiltered, unlike
    // openFiles, which drops non-media.
    delegate.convertFiles(urls({"clip.mp4", "notes.txt"}));
    QCOMPARE(routes.calls, QStringList {"convert:2"});
}

// Files for the converter come with the launch: its window shows them, no library.
void TestRouting::convertOnLaunchShowsNoLibrary()
{
    RecordingRoutes routes;
    MediaAppDelegate delegate(routes);
    QSignalSpy finished(&delegate, &MediaAppDelegate::launchFinished);
    delegate.applicationDidFinishLaunching();
    delegate.convertFiles(urls({"clip.mp4"}));
    QVERIFY(finished.wait());
    // The converter call takes the place of the library that a launch without files would show.
    QCOMPARE(routes.calls, kStart + QStringList {"convert:1"});
}

QTEST_GUILESS_MAIN(TestRouting)
#include "tst_routing.moc"
