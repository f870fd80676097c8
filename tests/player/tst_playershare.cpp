#include "PlayerMediaFixture.h"
#include "platform/GioShareMounts.h"
#include "shares/ShareServers.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Videos on a connected FTP share, played through the player as a user opens them
// from the library: a real FTP server on loopback (pyftpdlib), mounted through GVfs
// and read through its FUSE folder, where files can only be read in order.
class TestPlayerShare : public PlayerMediaFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void videoPlaysWithItsLength_data();
    void videoPlaysWithItsLength();

private:
    QTemporaryDir m_root;
    ShareServers::Gvfs m_gvfs;
    ShareServers::FtpServer m_ftp;
    std::unique_ptr<GioShareMounts> m_mounts;
    QString m_mountPoint;
};

void TestPlayerShare::initTestCase()
{
    m_home = std::make_unique<TestSupport::TempHome>();
    m_settings = std::make_shared<MediaPlayerSettings>(Preferences::media(), WindowsSettings::shared());
    const QStringList clip {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:d=8", "-f", "lavfi", "-i",
                            "sine=sample_rate=44100:d=8", "-c:a", "aac", "-shortest"};
    const QStringList h264 {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"};
    // ffmpeg writes an MP4's index after the media unless asked to move it.
    QVERIFY(!TestSupport::makeMedia(m_root.path() + u"/index last.mp4"_s, clip + h264).isEmpty());
    QVERIFY(!TestSupport::makeMedia(m_root.path() + u"/index first.mp4"_s, clip + h264 + QStringList {"-movflags", "+faststart"})
                 .isEmpty());
    QVERIFY(!TestSupport::makeMedia(m_root.path() + u"/film.mkv"_s, clip + h264).isEmpty());

    QVERIFY2(m_gvfs.start(), "gvfsd and gvfsd-fuse did not start");
    QVERIFY(m_ftp.start(m_root.path(), u"anna"_s, u"secret"_s, true, m_home->path() + u"/ftp.log"_s));
    m_mounts = std::make_unique<GioShareMounts>();
    std::optional<ShareMounts::Outcome> mounted;
    m_mounts->mount(QUrl(u"ftp://127.0.0.1:%1/"_s.arg(m_ftp.port())), {}, std::nullopt,
                    [&](const ShareMounts::Outcome &outcome) { mounted = outcome; });
    QVERIFY(QTest::qWaitFor([&] { return mounted.has_value(); }, 60000));
    QVERIFY2(mounted->code == 0, qPrintable(u"mount failed with %1"_s.arg(mounted->code)));
    m_mountPoint = mounted->mountPoint;
    QVERIFY(QFile::exists(m_mountPoint + u"/index last.mp4"_s));
}

void TestPlayerShare::cleanupTestCase()
{
    if (m_mounts && !m_mountPoint.isEmpty()) {
        // gvfsd-fuse may hold a file just read for a moment: asked again, the share goes.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::optional<std::optional<QString>> result;
            m_mounts->unmount(m_mountPoint, [&](const std::optional<QString> &error) { result = error; });
            (void)QTest::qWaitFor([&] { return result.has_value(); }, 30000);  // judged below
            if (result && !*result)
                break;
            QTest::qWait(500);
        }
    }
    m_mounts.reset();
    m_home.reset();
}

void TestPlayerShare::videoPlaysWithItsLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("MP4, index after the media") << u"index last.mp4"_s;
    QTest::newRow("MP4, index first") << u"index first.mp4"_s;
    QTest::newRow("MKV") << u"film.mkv"_s;
}

void TestPlayerShare::videoPlaysWithItsLength()
{
    QFETCH(QString, name);
    const QString path = m_mountPoint + u'/' + name;
    FakeStage stage;
    auto controller = controllerFor({path}, 0, &stage);
    controller->start();
    QVERIFY(waitStarted(*controller, 30000));
    MediaPlayerModel &model = *controller->model();
    QVERIFY2(std::abs(model.duration() - 8) < 0.3, qPrintable(u"length %1"_s.arg(model.duration())));
    QTRY_VERIFY_WITH_TIMEOUT(model.current() > 1, 10000);
    QVERIFY(model.playing());

    // The whole file can be reached, not only what has already gone by.
    PlayerEngine *engine = controller->player();
    std::optional<bool> sought;
    engine->seek(6, 0, 0, [&](bool finished) { sought = finished; });
    QTRY_VERIFY_WITH_TIMEOUT(sought.has_value(), 10000);
    QVERIFY(*sought);
    QVERIFY2(engine->position() >= 5.9, qPrintable(u"at %1"_s.arg(engine->position())));

    // No seek bar pictures: they would read the whole file a second time, beside the
    // copy it plays from.
    QTRY_VERIFY_WITH_TIMEOUT(!controller->preview()->building(), 20000);
    QCOMPARE(controller->preview()->points(), 0);
    controller->windowWillClose();
}

QTEST_MAIN(TestPlayerShare)
#include "tst_playershare.moc"
