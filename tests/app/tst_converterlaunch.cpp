// `zentrova-media --convert FILES` against a running instance: the files join the
// running instance's converter list, whose log says so. Runs the built program on
// Qt's offscreen platform with HOME and the XDG folders in a temporary folder.
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestConverterLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handedToTheRunningInstance_data();
    void handedToTheRunningInstance();
    void missingFilesAreSaid();

private:
    QProcessEnvironment environment() const;
    QString logText() const;
    QString m_program;
    QTemporaryDir m_home;
};

void TestConverterLaunch::initTestCase()
{
    m_program = QStringLiteral(ZM_PROGRAM);
    QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
    using TestSupport::makeMedia;
    QVERIFY(
        !makeMedia(m_home.filePath("a.mkv"), {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-c:v", "mpeg4"}).isEmpty());
    QVERIFY(!makeMedia(m_home.filePath("b.png"), {"-f", "lavfi", "-i", "testsrc=s=64x48", "-frames:v", "1"}).isEmpty());
    // Bytes of no kind the converter takes: neither media nor text.
    QFile junk(m_home.filePath("junk.bin"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    for (int i = 0; i < 4096; ++i)
        junk.putChar(char((i * 7919) % 256));
}

QProcessEnvironment TestConverterLaunch::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

QString TestConverterLaunch::logText() const
{
    QFile file(m_home.filePath(".local/state/Moxtrel/logs/Zentrova Media.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestConverterLaunch::handedToTheRunningInstance_data()
{
    QTest::addColumn<QStringList>("first");  // the running instance's own arguments
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("line");  // what the running instance logs
    QTest::newRow("two files to a plain launch") << QStringList {} << QStringList {"--convert", "a.mkv", "b.png"}
                                                 << "Converter: 2 files handed over, 0 skipped, 2 in the list";
    QTest::newRow("a file already queued is not queued twice; others are skipped")
        << QStringList {"--convert", "a.mkv"} << QStringList {"--convert", "a.mkv", "b.png", "junk.bin"}
        << "Converter: 3 files handed over, 1 skipped, 2 in the list";
}

void TestConverterLaunch::handedToTheRunningInstance()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, line);
    QDir(m_home.filePath(".local/state/Moxtrel/logs")).removeRecursively();

    QProcess running;
    running.setProcessEnvironment(environment());
    running.setWorkingDirectory(m_home.path());
    running.setProcessChannelMode(QProcess::ForwardedChannels);
    running.start(m_program, first);
    QVERIFY(running.waitForStarted());
    // It listens before it logs its launch.
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("Launched ")), 30000);

    QProcess sender;
    sender.setProcessEnvironment(environment());
    sender.setWorkingDirectory(m_home.path());
    sender.start(m_program, second);
    QVERIFY(sender.waitForFinished(30000));
    QCOMPARE(sender.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(line), qPrintable(logText()), 30000);
    // The running instance still runs: the converter window keeps it.
    QCOMPARE(running.state(), QProcess::Running);
    running.terminate();
    QVERIFY(running.waitForFinished(30000));
}

// A path that is not there is said where it was typed; with nothing there at all, no
// window opens (an empty converter would say nothing) and the launch fails.
void TestConverterLaunch::missingFilesAreSaid()
{
    QDir(m_home.filePath(".local/state/Moxtrel/logs")).removeRecursively();
    QProcess launch;
    launch.setProcessEnvironment(environment());
    launch.setWorkingDirectory(m_home.path());
    launch.start(m_program, {"--convert", "gone.mkv", "also gone.png"});
    QVERIFY(launch.waitForFinished(30000));
    QCOMPARE(launch.exitCode(), 1);
    const QString err = QString::fromUtf8(launch.readAllStandardError());
    QVERIFY2(err.contains(m_home.filePath("gone.mkv") + ": No such file or folder."), qPrintable(err));
    QVERIFY2(err.contains(m_home.filePath("also gone.png") + ": No such file or folder."), qPrintable(err));
    QVERIFY2(!logText().contains(QStringLiteral("Launched ")), qPrintable(logText()));
}

QTEST_GUILESS_MAIN(TestConverterLaunch)
#include "tst_converterlaunch.moc"
