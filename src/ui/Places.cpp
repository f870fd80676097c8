#include "ui/Places.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Qt names ~/Videos even where no such folder exists.
QUrl existingOrHome(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (!path.isEmpty() && QDir(path).exists())
        return QUrl::fromLocalFile(path);
    return Places::home();
}

}  // namespace

QUrl Places::home()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

QUrl Places::videos()
{
    return existingOrHome(QStandardPaths::MoviesLocation);
}
