/*
 * Reads, sets aside and replaces the preferences file, with no locking of its own. read goes
 * through readBounded, which opens the path non-blocking, accepts only a regular file within
 * Preferences::sizeLimit and never reads past that limit; read then keeps the bytes only if they
 * parse as a JSON object. An absent file reads as empty with an empty reason; any other failure
 * reads as empty with a reason, which tells the caller to call setAside before writing the new
 * contents with replace.
 */
#include "core/PreferencesFile.h"

#include "core/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns a POSIX descriptor so that every early return in readBounded closes it; a negative value,
// from a failed open, is never closed.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The file's bytes, or why they cannot be used. Only a regular file of sane
// size is read (a link to /dev/zero or a FIFO would otherwise exhaust memory or
// hang the start), and never more than the limit even if it grows meanwhile.
std::optional<QByteArray> readBounded(const QString &path, QString *why, bool *absent)
{
    *absent = false;
    // Non-blocking, so that opening a FIFO returns at once.
    Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        *absent = errno == ENOENT;
        *why = QStringLiteral("it cannot be opened");
        return std::nullopt;
    }
    struct stat info
    {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    const QString tooLarge = QStringLiteral("it is larger than %1 MB").arg(Preferences::sizeLimit >> 20);
    if (info.st_size > Preferences::sizeLimit) {
        *why = tooLarge;
        return std::nullopt;
    }
    // Sized one byte past the reported size, so a file that grew after fstat fills the buffer and
    // makes it grow instead of being cut short: a 10-byte file gets 11 bytes, reads 10, then a
    // read of 0 ends the loop and truncation leaves 10.
    QByteArray bytes(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, Preferences::sizeLimit + 1));
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = QStringLiteral("it cannot be read");
            return std::nullopt;
        }
        if (n == 0)
            break;
        filled += n;
        if (filled > Preferences::sizeLimit) {
            *why = tooLarge;
            return std::nullopt;
        }
    }
    bytes.truncate(filled);
    return bytes;
}

}  // namespace

namespace PreferencesFile {

QJsonObject read(const QString &path, QString *damaged)
{
    QString why;
    bool absent = false;
    const std::optional<QByteArray> bytes = readBounded(path, &why, &absent);
    if (bytes) {
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            return doc.object();
        // Reached both on a parse error and on valid JSON whose top level is an array or a scalar.
        why = QStringLiteral("it is not a JSON object");
    } else if (absent) {
        // A missing file is not damage: the reason stays empty, so the caller has nothing to set
        // aside.
        why.clear();
    }
    if (damaged)
        *damaged = why;
    return {};
}

QString setAside(const QString &path)
{
    // Keep what a person might still recover before replacing it.
    const QString aside = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // The UTC time, down to the millisecond, in the new name keeps successive set-aside copies
    // from overwriting each other.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    return aside;
}

bool replace(const QString &path, const QJsonObject &values)
{
    // The parent directory is created first, because QSaveFile cannot create its temporary file in
    // a directory that does not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
    // If the write failed, commit discards the temporary file and returns false, leaving the old
    // file as it was.
    return out.commit();
}

}  // namespace PreferencesFile
