#pragma once

#include <QJsonObject>
#include <QString>

// The preferences file on disk: read within bounds, moved aside when unusable,
// replaced atomically. No locking here; the store's writer holds the lock.
namespace PreferencesFile {

// Empty with `damaged` saying why when the file is there but unusable.
QJsonObject read(const QString &path, QString *damaged = nullptr);

// Renames the unusable file aside (a link stays a link, its target untouched);
// the new name, or empty when nothing was moved.
QString setAside(const QString &path);

// Writes the whole object to a temporary file, syncs it and renames it over `path`.
bool replace(const QString &path, const QJsonObject &values);

}  // namespace PreferencesFile
