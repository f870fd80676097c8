/*
 * Fetches one SFTP entry into a folder. start makes the folder and a hidden temporary file, runs
 * the client's download job into that file and, if the size is known, polls its size every 250 ms
 * for progress. When the job ends, the hidden file is renamed to the entry's name, or removed on
 * failure or cancel. finish then records the outcome and emits finished.
 */
#include "servers/SftpDownload.h"

#include "core/FreeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The process's file mode mask, read where it is shown rather than by setting it:
// umask() changes it for every thread for a moment.
mode_t processUmask()
{
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // The line reads like "Umask:\t0027"; the text after the six-character tag is
                // parsed as octal, giving 027.
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(value);
            }
    // If the file cannot be read or has no usable line, the common default 022 is assumed.
    return mode_t(022);
}

}  // namespace

SftpDownload::SftpDownload(const SFTPClient &client, const SFTPClient::Entry &entry, const QString &folder,
                           Naming naming, QObject *parent)
    : QObject(parent), m_client(client), m_entry(entry), m_folder(folder), m_naming(naming)
{
    // A zero or negative size leaves progress unset, and with it the timer, so measure never
    // divides by that size.
    if (entry.size <= 0)
        return;
    m_progress = 0.0;
}

SftpDownload::~SftpDownload()
{
    if (!m_outcome && !m_partial.isEmpty()) {
        delete m_job;  // ends the tool before its file goes
        QFile::remove(m_partial);
    }
}

void SftpDownload::start()
{
    if (m_started)
        return;
    m_started = true;
    const QString name = QFileInfo(m_folder).fileName();
    if (!QDir().mkpath(m_folder)) {
        // The failure is reported through the event loop, so finished is not emitted while the
        // caller is still inside start.
        QTimer::singleShot(0, this,
                           [this, name] { finish(Outcome::failed, u"Couldn't make the folder “%1”."_s.arg(name)); });
        return;
    }
    // Made here rather than by the tool: a folder we cannot write to is told in our
    // own words, and the hidden name never clashes with what is there.
    QTemporaryFile partial(m_folder + u"/.download-XXXXXX"_s);
    // The file must outlive this object so that the tool can write to it and the rename can move
    // it.
    partial.setAutoRemove(false);
    if (!partial.open()) {
        const QString reason = partial.errorString();
        QTimer::singleShot(0, this, [this, name, reason] {
            finish(Outcome::failed, u"Couldn't save in “%1” (%2)."_s.arg(name, reason));
        });
        return;
    }
    m_partial = partial.fileName();
    partial.close();
    m_job = m_client.download(m_entry.path, m_partial, this);
    connect(m_job, &SFTPJob::finished, this, &SftpDownload::jobEnded);
    if (m_progress) {
        m_timer = new QTimer(this);
        m_timer->setInterval(250);
        connect(m_timer, &QTimer::timeout, this, &SftpDownload::measure);
        m_timer->start();
    }
    m_job->start();
}

void SftpDownload::cancel()
{
    if (m_job && !m_outcome)
        m_job->cancel();
}

void SftpDownload::measure()
{
    // Example: 250 bytes written of a 1000-byte entry gives 0.25; the clamp holds the value at 1
    // if the file grows past the listed size.
    const double part = std::clamp(double(QFileInfo(m_partial).size()) / double(m_entry.size), 0.0, 1.0);
    if (m_progress != part) {
        m_progress = part;
        emit progressChanged();
    }
}

void SftpDownload::jobEnded()
{
    // A job that ends without an outcome counts as failed.
    const SFTPJob::Outcome outcome = m_job->outcome().value_or(SFTPJob::Outcome::failed);
    const QString error = m_job->error() ? m_job->error()->message : QString();
    m_job->deleteLater();
    m_job = nullptr;
    if (outcome == SFTPJob::Outcome::cancelled) {
        QFile::remove(m_partial);
        finish(Outcome::cancelled);
        return;
    }
    if (outcome != SFTPJob::Outcome::succeeded) {
        QFile::remove(m_partial);
        finish(Outcome::failed, error.isEmpty() ? u"SFTP failed."_s : error);
        return;
    }
    const QString wanted = m_folder + u'/' + m_entry.name;
    QString target = wanted;
    if (m_naming == Naming::unique)
        target = freeName(wanted, [](const QString &path) { return QFileInfo::exists(path); });
    else
        QFile::remove(wanted);
    if (!QFile::rename(m_partial, target)) {
        QFile::remove(m_partial);
        finish(Outcome::failed, u"Couldn't save “%1”."_s.arg(m_entry.name));
        return;
    }
    // The hidden file was made private; the download gets what a new file would.
    ::chmod(QFile::encodeName(target).constData(), 0666 & ~processUmask());
    m_file = target;
    // Progress jumps to 1 in case the last poll saw less than the whole file.
    if (m_progress && m_progress != 1.0) {
        m_progress = 1.0;
        emit progressChanged();
    }
    finish(Outcome::succeeded);
}

void SftpDownload::finish(Outcome outcome, const QString &error)
{
    if (m_timer)
        m_timer->stop();
    m_outcome = outcome;
    m_error = error;
    emit finished();
}
