#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The thumbnail cache that file managers share ($XDG_CACHE_HOME/thumbnails): a PNG
// per file and size, named by the MD5 of the file's URI, valid while its Thumb::MTime
// equals the file's modification time. Safe on any thread.
namespace FreedesktopThumbnails {

enum class Size { normal = 128, large = 256, xLarge = 512, xxLarge = 1024 };

QString folder(Size size);
// The file's URI as GLib writes it (the form the MD5 is taken of).
QString uri(const QString &path);
QString fileFor(const QString &path, Size size);

// The first valid thumbnail of the file among `sizes`, in that order; a null image
// when none is there, readable, and current.
QImage find(const QString &path, const QList<Size> &sizes);

// Writes `image` (shrunk to fit the size) atomically, with Thumb::URI and Thumb::MTime,
// readable only by the user. False when the file or the cache folder cannot be written.
bool store(const QString &path, const QImage &image, Size size);

}  // namespace FreedesktopThumbnails
