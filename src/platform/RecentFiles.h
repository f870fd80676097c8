#pragma once

#include <QDateTime>
#include <QString>

// The desktop's recently used files: freedesktop's recently-used.xbel in
// $XDG_DATA_HOME, shared with every other application. A file is added or its entry
// refreshed the way GTK's recent manager does it: the whole file is read, changed
// and replaced in one rename, and every entry other applications wrote stays.
namespace RecentFiles {

// Notes that this application opened the local file `path` (of `mimeType`), on a
// background thread; returns at once. Notes are written in the order given.
void add(const QString &path, const QString &mimeType);

// The same, done before returning: false when the list could not be read (it is
// then left as it was) or written.
bool addNow(const QString &path, const QString &mimeType, const QDateTime &when);

// $XDG_DATA_HOME/recently-used.xbel.
QString file();

}  // namespace RecentFiles
