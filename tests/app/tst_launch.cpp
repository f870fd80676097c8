/*
 * Runs the built program as a child process under a temporary home and checks its command-line
 * options and the log it writes. initTestCase must run first: it checks that the executable exists
 * and makes a short test clip under Videos. start() points HOME and every XDG folder at that home,
 * strips the display variables and returns the exit code. options matches the exit code, stdout
 * and stderr against each row's values. launchWritesScrubbedLog reads the log file the program
 * writes under XDG_STATE_HOME.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Runs the built zentrova-media with HOME and the XDG folders in a temporary folder.
class TestLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void options_data();
    void options();
    void launchWritesScrubbedLog_data();
    void launchWritesScrubbedLog();

private:
    // Gives -1 when the program runs past 60 s or does not exit normally; out and err are filled
    // only when it finishes in time.
    int start(const QStringList &args, QByteArray *out, QByteArray *err);
    QString m_program;
    // One folder serves every row, so the clip stays for the whole run; each log row removes only
    // the log folder.
    QTemporaryDir m_home;
};

void TestLaunch::initTestCase()
{
    m_program = QStringLiteral(ZM_PROGRAM);  // the built executable, wherever the build puts it
    QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
    QVERIFY(QDir(m_home.path()).mkpath(QStringLiteral("Videos")));
    // The clip's name holds a space, so the relative-path row also covers paths with spaces.
    QVERIFY(!TestSupport::makeMedia(m_home.filePath(QStringLiteral("Videos/clip one.mp4")),
                                    {"-f", "lavfi", "-i", "testsrc=d=1:s=64x48", "-c:v", "mpeg4"})
                 .isEmpty());
}

int TestLaunch::start(const QStringList &args, QByteArray *out, QByteArray *err)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home);
    // With no display variables the program cannot open a window, so every row relies on it ending
    // by itself.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.start(m_program, args);
    if (!process.waitForFinished(60000))
        return -1;
    *out = process.readAllStandardOutput();
    *err = process.readAllStandardError();
    // A crash gives -1, which matches no row's expected exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void TestLaunch::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutPattern");
    QTest::addColumn<QString>("stderrPattern");
    // Every pattern is anchored, and "^$" means that stream must be empty.
    QTest::newRow("--version") << QStringList {"--version"} << 0 << "^Zentrova Media 1\\.0\\.0\\n$"
                               << "^$";
    // [\s\S]* crosses line breaks, which '.' does not do by default, so --convert may appear on
    // any later line.
    QTest::newRow("--help") << QStringList {"--help"} << 0 << "^Usage: zentrova-media \\[FILES…\\]\\n[\\s\\S]*--convert"
                            << "^$";
    QTest::newRow("unknown option") << QStringList {"--frobnicate"} << 2 << "^$"
                                    << "^Unknown option \"--frobnicate\"\\.\\nTry";
}

void TestLaunch::options()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutPattern);
    QFETCH(QString, stderrPattern);
    QByteArray out, err;
    QCOMPARE(start(args, &out, &err), exitCode);
    // Decoding as UTF-8 lets the help text's "…" match the pattern.
    QVERIFY2(QRegularExpression(stdoutPattern).match(QString::fromUtf8(out)).hasMatch(), out.constData());
    QVERIFY2(QRegularExpression(stderrPattern).match(QString::fromUtf8(err)).hasMatch(), err.constData());
}

void TestLaunch::launchWritesScrubbedLog_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lastLine");  // what the launch routes to, after the launch line
    QTest::newRow("plain launch") << QStringList {} << "Media library: not available in this build";
    QTest::newRow("a video, relative path")
        << QStringList {"Videos/clip one.mp4"} << "Player for ~/Videos/clip one.mp4: not available in this build";
    // A file that does not exist falls back to the same route as a plain launch.
    QTest::newRow("a missing file") << QStringList {"Videos/none.mkv"} << "Media library: not available in this build";
}

// A launch logs its line, routes, and ends by itself while no window exists.
void TestLaunch::launchWritesScrubbedLog()
{
    QFETCH(QStringList, args);
    QFETCH(QString, lastLine);
    const QString logs = m_home.filePath(QStringLiteral(".local/state/Moxtrel/logs"));
    // Clearing the folder first means the file read below holds only this run's lines, so its
    // first line is this launch.
    QDir(logs).removeRecursively();

    QByteArray out, err;
    QCOMPARE(start(args, &out, &err), 0);

    QFile file(logs + QStringLiteral("/Zentrova Media.log"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QString text = QString::fromUtf8(file.readAll());
    // No line may carry the absolute home path; it must appear in scrubbed form.
    QVERIFY(!text.contains(m_home.path()));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QRegularExpression launched(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} INFO  \[app\] Launched Zentrova Media 1\.0\.0 on \S.* \d+\.\d+\S*$)"));
    QVERIFY(!lines.isEmpty());
    QVERIFY2(launched.match(lines.first()).hasMatch(), qPrintable(lines.first()));
    // endsWith skips the timestamp at the start of the line.
    QVERIFY2(lines.last().endsWith(QStringLiteral(" INFO  [app] ") + lastLine), qPrintable(lines.last()));
}

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
