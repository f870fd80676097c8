/*
 * Starts the zm-slowfs FUSE helper over a fresh temporary folder and reads back its call log. The
 * constructor checks /dev/fuse, fusermount3 and the helper binary, launches the helper with the
 * source folder, mount folder and delay, and blocks until the mount folder shows up as a separate
 * device. Failures are kept as an error string instead of thrown. The destructor lazily unmounts
 * and waits for the helper, and calls() parses the log the helper writes when logging was
 * requested.
 */
#include "support/SlowFilesystem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A mounted file system gives the folder a different st_dev from its parent; false when either
// stat fails, so a missing folder counts as not mounted.
bool isMountPoint(const QString &path)
{
    struct stat inside {}, parent {};
    return ::stat(QFile::encodeName(path).constData(), &inside) == 0
        && ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &parent) == 0
        && inside.st_dev != parent.st_dev;
}

// Returns the first missing prerequisite as a readable reason, or an empty string when everything
// is present.
QString fuseUnavailable()
{
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse cannot be opened");
    ::close(fd);
    if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
        return QStringLiteral("fusermount3 is not installed (fuse3)");
    if (!QFileInfo(SlowFilesystem::program()).isExecutable())
        return QStringLiteral("zm-slowfs is not built");
    return {};
}

}  // namespace

QString SlowFilesystem::program()
{
    const QString here = QCoreApplication::applicationDirPath();
    // Looks beside the running program first, then in a tests folder next to it, and returns the
    // canonical path of the first executable found.
    for (const QString &candidate : {here + QStringLiteral("/zm-slowfs"), here + QStringLiteral("/../tests/zm-slowfs")})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    // With neither found, still returns the first candidate, which fuseUnavailable then reports as
    // not built.
    return here + QStringLiteral("/zm-slowfs");
}

SlowFilesystem::SlowFilesystem(std::chrono::milliseconds delay, bool logCalls)
{
    m_error = fuseUnavailable();
    if (!m_error.isEmpty())
        return;
    QDir(m_dir.path()).mkpath(QStringLiteral("source"));
    QDir(m_dir.path()).mkpath(QStringLiteral("mount"));
    QStringList args;
    if (logCalls)
        args << QStringLiteral("--log") << m_dir.filePath(QStringLiteral("calls.log"));
    // Helper arguments in order: the optional --log file, the real folder, the mount point, and
    // the delay in milliseconds.
    args << source() << path() << QString::number(delay.count());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), args);
    // Polls every 20 ms for up to 10 s; a helper that has exited ends the wait at once instead of
    // using up the deadline.
    const QDeadlineTimer deadline(10000);
    while (!isMountPoint(path())) {
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("zm-slowfs did not mount");
            return;
        }
        QThread::msleep(20);
    }
}

SlowFilesystem::~SlowFilesystem()
{
    // Nothing to unmount when the helper never ran or already exited, as when FUSE was
    // unavailable.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Lazy unmount (-z) detaches the mount even if files on it are still open; the helper is then
    // given 10 s to exit.
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), path()});
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();  // auto_unmount takes the mount away with it
        m_process.waitForFinished();
    }
}

QString SlowFilesystem::path() const
{
    return m_dir.filePath(QStringLiteral("mount"));
}

QString SlowFilesystem::source() const
{
    return m_dir.filePath(QStringLiteral("source"));
}

QList<SlowFilesystem::Call> SlowFilesystem::calls() const
{
    QFile log(m_dir.filePath(QStringLiteral("calls.log")));
    QList<Call> calls;
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    // Each log line is "name path thread"; lines without exactly three space-separated fields,
    // such as the empty piece after the final newline or a path with a space in it, are skipped.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3)
            calls.append(Call {QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]), parts[2].toLongLong()});
    }
    return calls;
}
