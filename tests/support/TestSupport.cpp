#include "support/TestSupport.h"

#include "core/Preferences.h"

#include "core/Preferences.h"

#include <QDir>
#include <QProcess>

namespace TestSupport {

namespace {
const char *const kVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"};
}

TempHome::TempHome()
{
    for (const char *var : kVars)
        m_saved << qEnvironmentVariable(var);
    const QString root = m_dir.path();
    qputenv("HOME", root.toUtf8());
    const QString sub[] = {QStringLiteral("/.config"), QStringLiteral("/.cache"), QStringLiteral("/.local/state"),
                           QStringLiteral("/.local/share")};
    for (int i = 0; i < 4; ++i) {
        QDir().mkpath(root + sub[i]);
        qputenv(kVars[i + 1], (root + sub[i]).toUtf8());
    }
}

TempHome::~TempHome()
{
    // Written now, while the home is there: written behind later, it would make the
    // home's folders again after they are gone.
    Preferences::flushAll();
    // The stores write behind: what they queued goes to the folder before it goes.
    Preferences::flushAll();
    for (int i = 0; i < 5; ++i)
        qputenv(kVars[i], m_saved.value(i).toUtf8());
}

QString TempHome::config() const
{
    return path() + QStringLiteral("/.config");
}
QString TempHome::cache() const
{
    return path() + QStringLiteral("/.cache");
}
QString TempHome::state() const
{
    return path() + QStringLiteral("/.local/state");
}

int run(const QString &program, const QStringList &args, QByteArray *output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString makeMedia(const QString &path, const QStringList &ffmpegArgs)
{
    QStringList args {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y")};
    args << ffmpegArgs << path;
    // Once more when it fails: a fixture's ffmpeg once ended with no word under a
    // loaded parallel run, and a missing fixture says nothing of the code under test.
    for (int attempt = 1;; ++attempt) {
        QByteArray out;
        const int code = run(QStringLiteral("ffmpeg"), args, &out);
        if (code == 0)
            return path;
        qWarning("ffmpeg failed for %s (attempt %d, exit %d): %s", qPrintable(path), attempt, code, out.constData());
        if (attempt == 2)
            return {};
    }
}

QString sourceDir()
{
    return qEnvironmentVariable("ZM_SOURCE_DIR");
}

QStringList xvfbArguments(int numberFd, const QString &screenSize)
{
    return {QStringLiteral("-displayfd"), QString::number(numberFd), QStringLiteral("-noreset"),
            QStringLiteral("-screen"),    QStringLiteral("0"),       screenSize + QStringLiteral("x24"),
            QStringLiteral("-nolisten"),  QStringLiteral("tcp")};
}

}  // namespace TestSupport
