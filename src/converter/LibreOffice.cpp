#include "converter/LibreOffice.h"

#include "engine/ChildProcess.h"
#include "engine/LongJob.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

#include <unistd.h>

namespace LibreOffice {

namespace {

// Named export filters: with HTML input LibreOffice would otherwise pick the web
// document's filters, which cannot write most of these formats.
QString filterFor(const QString &ext)
{
    static const QHash<QString, QString> filters {
        {QStringLiteral("pdf"), QStringLiteral("pdf:writer_pdf_Export")},
        {QStringLiteral("docx"), QStringLiteral("docx:MS Word 2007 XML")},
        {QStringLiteral("doc"), QStringLiteral("doc:MS Word 97")},
        {QStringLiteral("odt"), QStringLiteral("odt:writer8")},
        {QStringLiteral("rtf"), QStringLiteral("rtf:Rich Text Format")},
        {QStringLiteral("html"), QStringLiteral("html:HTML (StarWriter)")},
        {QStringLiteral("txt"), QStringLiteral("txt:Text (encoded):UTF8")},
    };
    return filters.value(ext);
}

constexpr int kTimeoutMs = 5 * 60 * 1000;
constexpr int kStopCheckMs = 100;

// The launch: a profile in `work`, the output in `outDir`.
void prepare(QProcess &process, const QString &work, bool htmlInput, const QString &filter, const QString &outDir,
             const QString &input)
{
    QStringList args {
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work + QStringLiteral("/profile")).toString(),
        QStringLiteral("--headless"),
        QStringLiteral("--invisible"),
        QStringLiteral("--nologo"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--nodefault"),
    };
    if (htmlInput)
        args << QStringLiteral("--infilter=HTML (StarWriter)");
    args << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir") << outDir
         << QFileInfo(input).absoluteFilePath();
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Its scratch files in `work` too: an office stopped mid-way leaves them, and
    // they go with the folder.
    const QString scratch = work + QStringLiteral("/tmp");
    QDir().mkpath(scratch);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), scratch);
    process.setProcessEnvironment(env);
    // Its own process group: "soffice" is a launcher whose office process would
    // outlive a kill aimed at the launcher alone.
    ChildProcess::endWithUs(process, true);
}

// Whether nothing listens on the Unix socket at `path` any more.
bool refused(const QByteArray &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool gone = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0
                      && errno == ECONNREFUSED;
    ::close(fd);
    return gone;
}

// A killed office leaves its single-instance pipe in /tmp (its fixed place, whatever
// TMPDIR says). Removes the user's office pipes nothing answers on, as LibreOffice
// itself does at its next start; a running office's pipe answers and stays.
void removeDeadPipes()
{
    const QDir tmp(QStringLiteral("/tmp"));
    const QString pattern = QStringLiteral("OSL_PIPE_%1_SingleOfficeIPC_*").arg(::getuid());
    for (const QString &name : tmp.entryList({pattern}, QDir::System | QDir::Hidden)) {
        const QByteArray path = QFile::encodeName(tmp.filePath(name));
        if (refused(path))
            ::unlink(path.constData());
    }
}

// Kills LibreOffice's whole group, reaps the launcher and clears what the office left.
void killGroup(QProcess &process)
{
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGKILL);
    process.waitForFinished();
    // The office itself may be gone a while after its launcher (longer on a busy
    // machine): its pipe stops answering only then.
    const QDeadlineTimer deadline(2000);
    while (::kill(-group, 0) == 0 && !deadline.hasExpired())
        ::usleep(10 * 1000);
    removeDeadPipes();
}

// Waits for LibreOffice to end. False when it was killed: a stop was requested
// (`stopped` set) or it ran past the time limit.
bool waitFor(QProcess &process, const JobControl *control, bool &stopped)
{
    const QDeadlineTimer deadline(kTimeoutMs);
    while (!process.waitForFinished(kStopCheckMs)) {
        if (process.state() == QProcess::NotRunning)
            return true;
        stopped = JobControl::stopping(control);
        if (stopped || deadline.hasExpired()) {
            killGroup(process);
            return false;
        }
    }
    return true;
}

}  // namespace

Outcome convert(const QString &input, const QString &ext, bool htmlInput, const JobControl *control)
{
    Outcome outcome;
    if (JobControl::stopping(control)) {
        outcome.stopped = true;
        return outcome;
    }
    const QString filter = filterFor(ext);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (filter.isEmpty() || soffice.isEmpty()) {
        outcome.error = QStringLiteral("Documents are converted with LibreOffice, which isn't installed.");
        return outcome;
    }
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/zentrova-office-XXXXXX"));
    if (!work.isValid()) {
        outcome.error = work.errorString();
        return outcome;
    }
    const QString outDir = work.filePath(QStringLiteral("out"));
    QProcess process;
    prepare(process, work.path(), htmlInput, filter, outDir, input);
    process.start(soffice, process.arguments());
    if (!process.waitForStarted()) {
        outcome.error = process.errorString();
        return outcome;
    }
    if (!waitFor(process, control, outcome.stopped)) {
        if (!outcome.stopped)
            outcome.error = QStringLiteral("LibreOffice took too long to convert this document and was stopped.");
        return outcome;
    }
    // LibreOffice exits with 0 even when it could not load the input: the only
    // sure sign of success is the converted file.
    const QStringList made = QDir(outDir).entryList(QDir::Files);
    if (made.isEmpty()) {
        outcome.unreadable = true;
        return outcome;
    }
    QFile file(QDir(outDir).filePath(made.first()));
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.data = file.readAll();
    return outcome;
}

}  // namespace LibreOffice
