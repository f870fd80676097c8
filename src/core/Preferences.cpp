#include "core/Preferences.h"

#include "core/MediaApp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString dataKey = QStringLiteral("$data");

QMutex noticeLock;
Preferences::SetAsideNotice setAsideNotice;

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

QString storePath(const QString &id)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + id
        + QStringLiteral("/preferences.json");
}

}  // namespace

Preferences::Preferences(const QString &filePath, QObject *parent) : QObject(parent), m_path(filePath)
{
    m_values = readFile(nullptr);
}

Preferences &Preferences::media()
{
    static Preferences store(storePath(QLatin1String(MediaApp::moxtrelID)));
    return store;
}

Preferences &Preferences::standard()
{
    if (MediaApp::isMoxtrel())
        return media();
    static Preferences store(storePath(QLatin1String(MediaApp::appID)));
    return store;
}

QJsonValue Preferences::value(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool Preferences::contains(const QString &key) const
{
    return !value(key).isUndefined();
}

std::optional<bool> Preferences::boolean(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<double> Preferences::number(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<QString> Preferences::string(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QJsonArray> Preferences::array(const QString &key) const
{
    const QJsonValue v = value(key);
    return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
}

std::optional<QJsonObject> Preferences::object(const QString &key) const
{
    const QJsonValue v = value(key);
    if (!v.isObject() || (v.toObject().size() == 1 && v.toObject().contains(dataKey)))
        return std::nullopt;
    return v.toObject();
}

std::optional<QByteArray> Preferences::data(const QString &key) const
{
    const QJsonObject o = value(key).toObject();
    if (o.size() != 1 || !o.value(dataKey).isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(o.value(dataKey).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? std::optional(*decoded) : std::nullopt;
}

void Preferences::set(const QString &key, const QJsonValue &value)
{
    write(key, value);
}

void Preferences::setData(const QString &key, const QByteArray &bytes)
{
    write(key, QJsonObject {{dataKey, QString::fromLatin1(bytes.toBase64())}});
}

void Preferences::remove(const QString &key)
{
    write(key, QJsonValue::Undefined);
}

void Preferences::reload()
{
    adopt(readFile(nullptr));
}

void Preferences::setSetAsideNotice(SetAsideNotice notice)
{
    QMutexLocker lock(&noticeLock);
    setAsideNotice = std::move(notice);
}

QJsonObject Preferences::readFile(QString *damaged) const
{
    QString why;
    bool absent = false;
    const std::optional<QByteArray> bytes = readBounded(m_path, &why, &absent);
    if (bytes) {
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            return doc.object();
        why = QStringLiteral("it is not a JSON object");
    } else if (absent) {
        why.clear();
    }
    if (damaged)
        *damaged = why;
    return {};
}

void Preferences::adopt(const QJsonObject &fresh)
{
    QStringList differing;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = fresh.begin(); it != fresh.end(); ++it)
            if (m_values.value(it.key()) != it.value())
                differing << it.key();
        for (auto it = m_values.begin(); it != m_values.end(); ++it)
            if (!fresh.contains(it.key()))
                differing << it.key();
        m_values = fresh;
    }
    for (const QString &key : std::as_const(differing))
        emit changed(key);
}

void Preferences::write(const QString &key, const QJsonValue &value)
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(5000);

    QString damaged;
    QJsonObject fresh = readFile(&damaged);
    if (!damaged.isEmpty()) {
        // Keep what a person might still recover before replacing it. The name
        // itself moves: a link stays a link, its target untouched.
        const QString aside = m_path + QStringLiteral(".damaged-")
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0) {
            QMutexLocker lock(&noticeLock);
            if (setAsideNotice)
                setAsideNotice(damaged, aside);
        }
    }
    if (value.isUndefined() || value.isNull())
        fresh.remove(key);
    else
        fresh.insert(key, value);

    QSaveFile out(m_path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(fresh).toJson(QJsonDocument::Indented));
        out.commit();
    }
    if (locked)
        lock.unlock();
    adopt(fresh);
}
