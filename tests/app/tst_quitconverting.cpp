// Quitting the real application while it converts or estimates: SIGTERM (a logout),
// SIGINT (Ctrl+C), SIGHUP (the terminal gone) and MPRIS Quit (sent with dbus-send, as
// a desktop panel sends it) each stop the work and leave neither a partial output
// beside the originals nor a scratch file, and the log says so in one line. Quitting
// while it plays, or while shares connect, ends cleanly; so does losing the X server.
// The program runs on its own virtual display (Xvfb), where Return on the converter
// window starts the conversions; HOME, the XDG folders and TMPDIR lie in a temporary
// folder, and MPRIS talks over a private session bus.
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

// A process of one case (the program under test, its own X server): a check that
// fails while it runs must not leave it behind.
class CaseProcess : public QProcess
{
public:
    ~CaseProcess() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished();
        }
    }
};

class TestQuitConverting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void quitLeavesNothingHalfWritten_data();
    void quitLeavesNothingHalfWritten();
    void quitWhilePlayingEndsCleanly_data();
    void quitWhilePlayingEndsCleanly();
    void quitWhileSharesConnectEndsCleanly_data();
    void quitWhileSharesConnectEndsCleanly();
    void displayGoneWhileSharesConnect_data();
    void displayGoneWhileSharesConnect();
    void displayGoneWhileConverting();

private:
    // Saved SMB and FTP servers flagged to connect at launch, on two listeners that
    // take every connection and never say a word: both mounts stay under way.
    void saveSilentServers(QTcpServer &smb, QTcpServer &ftp);
    static bool mountsUnderWay(const QTcpServer &smb, const QTcpServer &ftp);
    QProcessEnvironment environment() const;
    QString logText() const;
    bool xdotool(const QStringList &args, QByteArray *output = nullptr) const;
    bool pressConvert(const QDir &in);
    // Xvfb on a display number it picks; the display's name, empty if it did not start.
    static QString startDisplay(QProcess &xvfb);

    QString m_program;
    QTemporaryDir m_media;  // the clips, made once
    QString m_display;
    QProcess m_xvfb;
    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_bus;
    QString m_busAddress;
};

void TestQuitConverting::initTestCase()
{
    m_program = QStringLiteral(ZM_PROGRAM);
    QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
    for (const char *tool : {"Xvfb", "xdotool", "dbus-send", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(tool)));
    }
    using TestSupport::makeMedia;
    // Long enough that two VP9 conversions, or the estimate's three slices, are still
    // under way when the quit comes.
    const QStringList film {"-f",      "lavfi",     "-i",   "testsrc2=d=40:s=640x360:r=25",
                            "-f",      "lavfi",     "-i",   "sine=d=40",
                            "-c:v",    "libx264",   "-preset", "ultrafast",
                            "-c:a",    "aac",       "-shortest"};
    QVERIFY(!makeMedia(m_media.filePath("a.mkv"), film).isEmpty());
    QVERIFY(QFile::copy(m_media.filePath("a.mkv"), m_media.filePath("b.mkv")));

    m_display = startDisplay(m_xvfb);
    QVERIFY2(!m_display.isEmpty(), "Xvfb did not start");
}

QString TestQuitConverting::startDisplay(QProcess &xvfb)
{
    // Xvfb writes the number on descriptor 3 once it takes clients.
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    xvfb.setChildProcessModifier([ends] {
        ::dup2(ends[1], 3);
        ::close(ends[0]);
    });
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("Xvfb"), TestSupport::xvfbArguments(3, QStringLiteral("1280x1024")));
    ::close(ends[1]);
    QFile number;
    if (!xvfb.waitForStarted() || !number.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(ends[0]);
        return {};
    }
    const QByteArray digits = number.readLine().trimmed();
    return digits.isEmpty() ? QString() : u':' + QString::fromLatin1(digits);
}

void TestQuitConverting::cleanupTestCase()
{
    m_xvfb.terminate();
    m_xvfb.waitForFinished();
}

void TestQuitConverting::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    const QDir home(m_home->path());
    for (const char *dir : {"in", "tmp", ".config/com.zentrova.moxtrel.studio"})
        QVERIFY(home.mkpath(QString::fromLatin1(dir)));
    // WebM: a slow encoder, so the work is still under way when the quit comes.
    QFile prefs(home.filePath(".config/com.zentrova.moxtrel.studio/preferences.json"));
    QVERIFY(prefs.open(QIODevice::WriteOnly));
    prefs.write(QJsonDocument(QJsonObject {{"fx.converter.video", "webm"}}).toJson());
    prefs.close();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {"--session", "--nofork", "--print-address=1",
                 "--address=unix:path=" + home.filePath("bus")});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY(m_bus.canReadLine());
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
}

void TestQuitConverting::cleanup()
{
    m_bus.kill();
    m_bus.waitForFinished();
    m_home.reset();
}

QProcessEnvironment TestQuitConverting::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home->path();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("TMPDIR", home + "/tmp");
    env.insert("DISPLAY", m_display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    env.remove("QT_QPA_PLATFORM");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

QString TestQuitConverting::logText() const
{
    QFile file(m_home->filePath(".local/state/Moxtrel/logs/Zentrova Media.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool TestQuitConverting::xdotool(const QStringList &args, QByteArray *output) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), args);
    if (!process.waitForFinished(30000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode() == 0;
}

// Return on the converter window: its default button, Convert. A key sent before the
// window has focus is lost, so it is pressed again until the first output appears;
// Return does nothing once every conversion runs.
bool TestQuitConverting::pressConvert(const QDir &in)
{
    QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
        QByteArray found;
        if (xdotool({"search", "--onlyvisible", "--name", "^Converter$"}, &found)) {
            const QString window = QString::fromUtf8(found).split('\n', Qt::SkipEmptyParts).value(0);
            if (!window.isEmpty() && xdotool({"windowfocus", window}))
                xdotool({"key", "--window", window, "Return"});
        }
        if (QTest::qWaitFor([&] { return in.exists(QStringLiteral("a.webm")); }, 3000))
            return true;
    }
    return false;
}

void TestQuitConverting::quitLeavesNothingHalfWritten_data()
{
    QTest::addColumn<QString>("quit");  // a signal's name, or "mpris"
    QTest::addColumn<bool>("converting");  // else a size estimate runs
    QTest::addColumn<QString>("line");  // what the log says
    const QString two = QStringLiteral("Converter: quitting, 2 conversions stopped, partial files removed");
    const QString estimate = QStringLiteral("Converter: quitting, a size estimate stopped, partial files removed");
    QTest::newRow("SIGTERM while converting") << "SIGTERM" << true << two;
    QTest::newRow("SIGINT while converting") << "SIGINT" << true << two;
    QTest::newRow("SIGHUP while converting") << "SIGHUP" << true << two;
    QTest::newRow("MPRIS Quit while converting") << "mpris" << true << two;
    QTest::newRow("SIGTERM while estimating") << "SIGTERM" << false << estimate;
    QTest::newRow("MPRIS Quit while estimating") << "mpris" << false << estimate;
}

void TestQuitConverting::quitLeavesNothingHalfWritten()
{
    QFETCH(QString, quit);
    QFETCH(bool, converting);
    QFETCH(QString, line);
    const QDir in(m_home->filePath("in"));
    const QDir tmp(m_home->filePath("tmp"));
    QStringList inputs {"a.mkv"};
    if (converting)
        inputs << "b.mkv";
    for (const QString &name : std::as_const(inputs))
        QVERIFY(QFile::copy(m_media.filePath(name), in.filePath(name)));

    CaseProcess app;
    app.setProcessEnvironment(environment());
    app.setWorkingDirectory(in.path());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(m_program, QStringList {"--convert"} + inputs);
    QVERIFY(app.waitForStarted());

    if (converting) {
        QVERIFY(pressConvert(in));
        // Both outputs begun, neither finished.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(in.filePath("a.webm")).size() > 0
                                     && QFileInfo(in.filePath("b.webm")).size() > 0,
                                 60000);
        QVERIFY(!logText().contains(" done"));
    } else {
        // A slice being encoded into the scratch folder.
        QTRY_VERIFY_WITH_TIMEOUT(!tmp.entryList({"converter-estimate-*"}, QDir::Files).isEmpty(), 60000);
    }

    if (quit == QLatin1String("mpris")) {
        // What a desktop panel's Quit sends (playerctl has no quit command).
        QProcess client;
        client.setProcessEnvironment(environment());
        client.start(QStringLiteral("dbus-send"),
                     {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.zentrova_media",
                      "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Quit"});
        QVERIFY(client.waitForFinished(30000));
        QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
    } else {
        const int number = quit == QLatin1String("SIGTERM") ? SIGTERM : quit == QLatin1String("SIGINT") ? SIGINT
                                                                                                         : SIGHUP;
        QCOMPARE(::kill(pid_t(app.processId()), number), 0);
    }
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    QCOMPARE(in.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), inputs);
    QCOMPARE(tmp.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY2(logText().contains(line), qPrintable(logText()));
    QCOMPARE(logText().count(QStringLiteral("Converter: quitting")), 1);
}

void TestQuitConverting::quitWhilePlayingEndsCleanly_data()
{
    QTest::addColumn<QString>("quit");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
}

// A player open at quit saves its place while the application still stands, not from
// a destructor at process exit, where the store it saves into is gone (an abort or a
// crash at every logout while a film played).
void TestQuitConverting::quitWhilePlayingEndsCleanly()
{
    QFETCH(QString, quit);
    const QDir in(m_home->filePath("in"));
    QVERIFY(QFile::copy(m_media.filePath("a.mkv"), in.filePath("a.mkv")));
    CaseProcess app;
    app.setProcessEnvironment(environment());
    app.setWorkingDirectory(in.path());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(m_program, {in.filePath("a.mkv")});
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Media player opened a video file")), 60000);
    QTest::qWait(3000);  // playing
    QCOMPARE(::kill(pid_t(app.processId()), quit == QLatin1String("SIGTERM") ? SIGTERM : SIGINT), 0);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void TestQuitConverting::saveSilentServers(QTcpServer &smb, QTcpServer &ftp)
{
    for (QTcpServer *server : {&smb, &ftp}) {
        QVERIFY(server->listen(QHostAddress::LocalHost));
        // Kept open, never answered.
        connect(server, &QTcpServer::newConnection, server, [server] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                socket->setParent(server);
        });
    }
    const auto entry = [](const char *id, const char *kind, quint16 port) {
        return QJsonObject {{"id", QString::fromLatin1(id)}, {"name", QString::fromLatin1(kind)},
                            {"kind", QString::fromLatin1(kind)}, {"host", "127.0.0.1"}, {"port", port},
                            {"path", ""}, {"user", ""}, {"reconnect", true}};
    };
    const QJsonArray servers {entry("6b1c6c1e-0d36-4d5e-9a51-0d0c8d3c1a01", "smb", smb.serverPort()),
                              entry("6b1c6c1e-0d36-4d5e-9a51-0d0c8d3c1a02", "ftp", ftp.serverPort())};
    const QByteArray data = QJsonDocument(servers).toJson(QJsonDocument::Compact).toBase64();
    QFile prefs(m_home->filePath(".config/com.zentrova.moxtrel.studio/preferences.json"));
    QVERIFY(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    prefs.write(QJsonDocument(QJsonObject {{"fx.networkServers", QJsonObject {{"$data", QString::fromLatin1(data)}}}})
                    .toJson());
}

// The reachability probe's connection comes and goes; GVfs's backend's stays.
bool TestQuitConverting::mountsUnderWay(const QTcpServer &smb, const QTcpServer &ftp)
{
    for (const QTcpServer *server : {&smb, &ftp}) {
        const auto sockets = server->findChildren<QTcpSocket *>();
        if (std::count_if(sockets.begin(), sockets.end(),
                          [](QTcpSocket *s) { return s->state() == QAbstractSocket::ConnectedState; })
            == 0 || sockets.size() < 2)
            return false;
    }
    return true;
}

void TestQuitConverting::quitWhileSharesConnectEndsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestQuitConverting::quitWhileSharesConnectEndsCleanly()
{
    QFETCH(int, signal);
    QTcpServer smb, ftp;
    saveSilentServers(smb, ftp);
    CaseProcess app;
    app.setProcessEnvironment(environment());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(m_program);
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(mountsUnderWay(smb, ftp), 60000);
    QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void TestQuitConverting::displayGoneWhileSharesConnect_data()
{
    QTest::addColumn<bool>("signalFirst");  // a logout: SIGTERM, then the X server goes
    QTest::newRow("SIGTERM, then the X server gone") << true;
    QTest::newRow("the X server gone") << false;
}

// The X server ends while windows draw (the Servers tab's spinners). Xlib ends the
// process on the drawing thread while Qt ends it on the main one: two exit() at once
// crashed. Its own X server, since this one dies.
void TestQuitConverting::displayGoneWhileSharesConnect()
{
    QFETCH(bool, signalFirst);
    QTcpServer smb, ftp;
    saveSilentServers(smb, ftp);
    CaseProcess xvfb;
    const QString display = startDisplay(xvfb);
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");

    QProcessEnvironment env = environment();
    env.insert("DISPLAY", display);
    CaseProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(m_program);
    QVERIFY(app.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(mountsUnderWay(smb, ftp), 60000);
    // Settings opens on its Servers tab, whose connecting rows spin.
    QProcess key;
    key.setProcessEnvironment(env);
    key.start(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "ctrl+comma"});
    QVERIFY(key.waitForFinished(30000));
    QTest::qWait(1500);
    if (signalFirst)
        QCOMPARE(::kill(pid_t(app.processId()), SIGTERM), 0);
    xvfb.kill();
    QVERIFY(app.waitForFinished(30000));
    // Ended by the quit (0) or by the lost display (1), never by a crash.
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY2(app.exitCode() == 0 || app.exitCode() == 1, qPrintable(QString::number(app.exitCode())));
}

// A logout that takes the X server while files convert: the conversions stop and
// their partial outputs go, as at any quit, and the log says so.
void TestQuitConverting::displayGoneWhileConverting()
{
    const QDir in(m_home->filePath("in"));
    const QStringList inputs {"a.mkv", "b.mkv"};
    for (const QString &name : inputs)
        QVERIFY(QFile::copy(m_media.filePath(name), in.filePath(name)));
    CaseProcess xvfb;
    const QString display = startDisplay(xvfb);
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    // This case's display for the program and the keys.
    const QString shared = std::exchange(m_display, display);
    const auto restore = qScopeGuard([&] { m_display = shared; });

    CaseProcess app;
    app.setProcessEnvironment(environment());
    app.setWorkingDirectory(in.path());
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(m_program, QStringList {"--convert"} + inputs);
    QVERIFY(app.waitForStarted());
    QVERIFY(pressConvert(in));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(in.filePath("a.webm")).size() > 0 && QFileInfo(in.filePath("b.webm")).size() > 0,
                             60000);
    xvfb.kill();
    QVERIFY(app.waitForFinished(30000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 1);
    QCOMPARE(in.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), inputs);
    QVERIFY2(logText().contains(QStringLiteral("Converter: quitting, 2 conversions stopped, partial files removed")),
             qPrintable(logText()));
}

QTEST_GUILESS_MAIN(TestQuitConverting)
#include "tst_quitconverting.moc"
