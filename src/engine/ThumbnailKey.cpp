/*
 * Names cache entries after a file's path and modification time: of() joins them as "path|time",
 * hashes that with SHA-256 and keeps the first 12 bytes as 24 hex digits.
 */
#include "engine/ThumbnailKey.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>

#include <sys/stat.h>

namespace ThumbnailKey {

QString timeText(double seconds)
{
    // FloatingPointShortest gives the fewest digits that read back to the same double; whole
    // numbers get ".0", so 5 becomes "5.0".
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

double modified(const QString &path)
{
    struct stat info
    {};
    // A file that cannot be stat'ed gets the key for time 0.
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

QString of(const QString &path, double mtime)
{
    const QByteArray text = (path + QLatin1Char('|') + timeText(mtime)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(12).toHex());
}

QString of(const QString &path)
{
    return of(path, modified(path));
}

}  // namespace ThumbnailKey
