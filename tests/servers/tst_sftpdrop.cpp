// A real drop on the SFTP browser window: a drag source in an X client of its own
// drags two files onto the window, as a file manager does, and both must arrive on
// the loopback sshd. Run under a virtual display by drop-under-xvfb; it skips
// without an X display, without the drag source or without root (the sshd's user).
#include "servers/SFTPBrowserWindow.h"
#include "servers/ServerFakes.h"
#include "shares/StoreFixture.h"
#include "support/SshServer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using NetworkShares::Server;

namespace {

TestSupport::TempHome *home = nullptr;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// xdotool, with our event loop running meanwhile: the drop arrives as X events.
bool xdotool(const QStringList &args, QByteArray *output = nullptr)
{
    QProcess tool;
    tool.start(u"xdotool"_s, args);
    if (!tool.waitForStarted() || !QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000))
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

class TestSftpDrop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void droppedFilesArrive();
    void cleanupTestCase();

private:
    SshServer m_sshd;
    std::unique_ptr<HomeStore<FakeMounts>> m_local;
    RecordingFileActions m_actions;
    QProcess m_source;
    QString m_serverId;
};

void TestSftpDrop::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("needs an X display (run by drop-under-xvfb)");
    if (!QFileInfo(qEnvironmentVariable("ZM_DRAG_SOURCE")).isExecutable())
        QSKIP("no drag source in ZM_DRAG_SOURCE");
    const QString skip = m_sshd.start(u"pw"_s);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    m_sshd.forgetHostKey();
    QVERIFY(m_sshd.makeFolder(u"inbox"_s));
    m_local = std::make_unique<HomeStore<FakeMounts>>(*home);
}

void TestSftpDrop::droppedFilesArrive()
{
    Server server;
    server.id = Server::newId();
    server.name = u"Box"_s;
    server.kind = NetworkShares::Kind::sftp;
    server.host = u"127.0.0.1"_s;
    server.port = m_sshd.port();
    server.user = m_sshd.user();
    server.path = u"inbox"_s;
    m_local->store.save(server, u"pw"_s);
    m_local->store.flushPasswords();

    SFTPBrowserWindow::show(m_local->store, server, m_actions);
    m_serverId = server.id;
    SFTPBrowserWindow *browser = SFTPBrowserWindow::find(server.id);
    QVERIFY(browser);
    QVERIFY(QTest::qWaitForWindowExposed(browser->window()));
    // Clear of the drag source in the top left corner.
    browser->window()->setFramePosition(QPoint(400, 100));
    QTRY_VERIFY(browser->window()->geometry().left() >= 400);
    QTRY_VERIFY_WITH_TIMEOUT(browser->model()->loaded() && !browser->model()->loading(), 30000);
    QCOMPARE(browser->model()->count(), 0);

    const QStringList names {u"first.txt"_s, u"second copy.txt"_s};
    QStringList files;
    for (const QString &name : names) {
        QFile file(home->path() + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8() + " on the way");
        files << file.fileName();
    }
    m_source.setProcessChannelMode(QProcess::MergedChannels);
    m_source.start(qEnvironmentVariable("ZM_DRAG_SOURCE"), files);
    QVERIFY(m_source.waitForStarted());
    QVERIFY2(QTest::qWaitFor(
                 [] {
                     return xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^drag source$"_s});
                 },
                 20000),
             "the drag source never showed");

    // Press on the source, cross to the window in steps (a drag needs motion), let go
    // over the middle of its list.
    const QRect target = browser->window()->geometry();
    const QPoint end = target.center();
    QVERIFY(xdotool({u"mousemove"_s, u"100"_s, u"100"_s, u"mousedown"_s, u"1"_s}));
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = QPoint(100, 100) + (end - QPoint(100, 100)) * step / 8;
        QVERIFY(xdotool({u"mousemove"_s, QString::number(at.x()), QString::number(at.y())}));
        QTest::qWait(100);
    }
    QVERIFY(xdotool({u"mouseup"_s, u"1"_s}));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += m_source.readAll()).contains("drop "), 20000);
    QVERIFY2(said.contains("drop accepted"), said.constData());

    const QString inbox = m_sshd.home() + u"/inbox"_s;
    QTRY_VERIFY_WITH_TIMEOUT(!browser->model()->transferring() && browser->model()->count() == 2, 60000);
    QVERIFY2(browser->model()->error().isEmpty(), qPrintable(browser->model()->error()));
    for (const QString &name : names)
        QCOMPARE(readFile(inbox + u'/' + name), name.toUtf8() + " on the way");
    QCOMPARE(QDir(inbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), names);
    const QString shots = qEnvironmentVariable("ZM_SHOTS");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        TestSupport::run(u"import"_s, {u"-window"_s, u"root"_s, shots + u"/sftp-dropped.png"_s});
}

void TestSftpDrop::cleanupTestCase()
{
    if (m_source.state() != QProcess::NotRunning) {
        m_source.kill();
        m_source.waitForFinished();
    }
    // Before the store it reads from.
    delete SFTPBrowserWindow::find(m_serverId);
}

int main(int argc, char **argv)
{
    // Before any thread starts: it changes the environment.
    TestSupport::TempHome temporaryHome;
    home = &temporaryHome;
    QGuiApplication app(argc, argv);
    TestSftpDrop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sftpdrop.moc"
