/*
 * Picks an unused path by adding a counter before the extension. It asks the caller's predicate
 * about each candidate in turn.
 */
#include "core/FreeName.h"

#include <QDir>
#include <QFileInfo>

QString freeName(const QString &path, const std::function<bool(const QString &)> &taken)
{
    if (!taken(path))
        return path;
    const QFileInfo info(path);
    // A name that is all extension (".hidden") keeps it whole.
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    // For "clip.tar.gz", completeBaseName is "clip.tar" and suffix is "gz", so the first retry is
    // "clip.tar 2.gz". ".hidden" gives ".hidden 2".
    const QString ext = info.completeBaseName().isEmpty() ? QString() : info.suffix();
    for (int n = 2;; ++n) {
        QString name = base + QLatin1Char(' ') + QString::number(n);
        if (!ext.isEmpty())
            name += QLatin1Char('.') + ext;
        const QString candidate = info.dir().filePath(name);
        if (!taken(candidate))
            return candidate;
    }
}
