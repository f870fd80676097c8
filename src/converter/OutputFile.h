#pragma once

#include "core/MediaApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

// Writes all of `bytes`, retrying after a short write so that a real failure (a
// full disk) surfaces as an error with its errorString().
inline bool writeAll(QIODevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Why a file could not be written, as a sentence, from the system's words in a
// QFileDevice::errorString(): the reason a video's or a PDF's failure gives too.
inline QString writeFailureReason(const QString &system)
{
    const QString lower = system.toLower();
    if (lower.contains(QLatin1String("no space left")) || lower.contains(QLatin1String("quota")))
        return QStringLiteral("The disk is full.");
    if (lower.contains(QLatin1String("permission denied")) || lower.contains(QLatin1String("read-only file system")))
        return MediaApp::name() + QStringLiteral(" isn't allowed to save in that folder. Choose another folder.");
    if (lower.contains(QLatin1String("name too long")))
        return QStringLiteral("The name is too long for that folder.");
    if (lower.contains(QLatin1String("no such file or directory")))
        return QStringLiteral("The folder to save in isn't there.");
    const QString text = system.trimmed();
    return text.isEmpty() || text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

// Commits a QSaveFile only when every byte reached the disk. QSaveFile::commit()
// alone misses a failure of the last buffered write (a full disk, say), which
// would leave a cut-off file reported as a success. On failure errorString() says
// why, and the temporary file goes when the QSaveFile does.
inline bool commitOutput(QSaveFile &file)
{
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return false;
    return file.commit();
}

// Hands writes on to a file and remembers any that came up short. QPdfWriter
// writes through a QDataStream, which after one short write (a full disk) drops
// everything else without telling the file, so the file alone sees no error.
class CheckedWrites : public QIODevice
{
public:
    explicit CheckedWrites(QIODevice &target) : m_target(target) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool failed() const { return m_failed; }
    // The target's errorString() at the first short write: QSaveFile forgets it when
    // its commit gives up.
    QString reason() const { return m_reason; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        errno = 0;
        const qint64 written = m_target.write(data, length);
        if (written != length && !m_failed) {
            m_failed = true;
            // A buffered device's failed flush may leave only "Unknown error" behind;
            // the system's own errno then still says why.
            const QFileDevice *file = qobject_cast<const QFileDevice *>(&m_target);
            m_reason = errno != 0 && (!file || file->error() == QFileDevice::NoError)
                ? QString::fromLocal8Bit(std::strerror(errno))
                : m_target.errorString();
        }
        return written;
    }

private:
    QIODevice &m_target;
    bool m_failed = false;
    QString m_reason;
};

// One spelling of a path for comparing: absolute, without "." and "..", links kept.
inline QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Takes a conversion's output away: a file, a link, or a folder of pages with all
// it holds. Only for outputs this run made (fresh names from outputPath).
inline void removeOutput(const QString &output)
{
    const QFileInfo info(output);
    if (info.isDir() && !info.isSymLink())
        QDir(output).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(output);
}
