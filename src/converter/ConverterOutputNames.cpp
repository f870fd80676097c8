#include "converter/Converting.h"
#include "converter/OutputFile.h"
#include "core/FreeName.h"

#include "engine/ConvertTarget.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace Converting {

namespace {

QMutex reservationLock;
QSet<QString> &reservations()
{
    static QSet<QString> set;
    return set;
}

// A dangling symbolic link counts as taken: writing there would follow it.
bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString suffix(int n)
{
    if (n == 0)
        return {};
    if (n == 1)
        return QStringLiteral(" (converted)");
    return QStringLiteral(" (converted %1)").arg(n);
}

// Most file systems take names of at most 255 bytes.
constexpr qsizetype kMaxNameBytes = 255;

// `base` + `rest`, the base cut at a character boundary so the whole fits in a
// name: a long name stays convertible when " (converted)" is added to it.
QString fitted(const QString &base, const QString &rest)
{
    const qsizetype room = kMaxNameBytes - rest.toUtf8().size();
    QString kept = base;
    while (!kept.isEmpty() && kept.toUtf8().size() > room) {
        kept.chop(1);
        if (!kept.isEmpty() && kept.back().isHighSurrogate())
            kept.chop(1);  // never half of a character
    }
    return kept + rest;
}

}  // namespace

QString outputPath(const QString &source, const ConvertTarget &target, const QString &folder, bool isFolder)
{
    const QFileInfo info(source);
    const QString dir = folder.isEmpty() ? info.absolutePath() : folder;
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString self = standardized(source);

    QMutexLocker lock(&reservationLock);
    for (int n = 0;; ++n) {
        const QString name = fitted(
            base, isFolder ? suffix(n) + QStringLiteral(" pages") : suffix(n) + QLatin1Char('.') + target.ext);
        const QString candidate = standardized(QDir(dir).filePath(name));
        if (candidate == self || taken(candidate) || reservations().contains(candidate))
            continue;
        reservations().insert(candidate);
        return candidate;
    }
}

void release(const QString &output)
{
    QMutexLocker lock(&reservationLock);
    reservations().remove(standardized(output));
}

QString uniqueURL(const QString &path)
{
    return freeName(path, taken);
}

}  // namespace Converting
