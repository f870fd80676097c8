#pragma once

#include <QString>

// How the program's own picture caches name what they keep of a file: 24 hex digits
// of SHA-256("path|mtime"), so a changed file gets new names and its old pictures
// are never read again.
namespace ThumbnailKey {

// Seconds since 1970 in the shortest form that reads back, always with a fraction.
QString timeText(double seconds);
// The file's modification time with its fraction; 0 when it cannot be read.
double modified(const QString &path);
QString of(const QString &path, double mtime);
QString of(const QString &path);

}  // namespace ThumbnailKey
