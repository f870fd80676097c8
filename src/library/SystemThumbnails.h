#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// What stands in for the system's thumbnail generator: the shared freedesktop cache
// first, so pictures the file manager made show at once; then pictures through
// libvips and a PDF's first page through Poppler. Blocking and thread-safe: run it
// off the main thread.
namespace SystemThumbnails {

// `box` in pixels. A null image when there is no thumbnail (a video not in the shared
// cache, a damaged file, another kind). Pictures made here are added to the shared cache.
QImage make(const QString &path, QSize box);

// The libvips and Poppler steps alone, without the shared cache.
QImage render(const QString &path, QSize box);

}  // namespace SystemThumbnails
