/*
 * Produces a thumbnail for a file. make first looks in the shared freedesktop cache, at the sizes
 * that suit the box. On a miss it renders by MIME type through render, then stores any result at
 * the largest of those sizes.
 */
#include "library/SystemThumbnails.h"

#include "engine/FrameDecoder.h"
#include "platform/CodecCalls.h"
#include "platform/CodecModule.h"
#include "platform/FreedesktopThumbnails.h"

#include <QMimeDatabase>

namespace SystemThumbnails {

namespace {

using Size = FreedesktopThumbnails::Size;

// Lists the cache sizes to search, largest first. A box whose longer side is over 1024, e.g.
// 1200×800, gets the two largest sizes; any other box gets the next three.
QList<Size> cacheSizesFor(QSize box)
{
    const int side = std::max(box.width(), box.height());
    if (side > 1024)
        return {Size::xxLarge, Size::xLarge};
    return {Size::xLarge, Size::large, Size::normal};
}

}  // namespace

QImage render(const QString &path, QSize box)
{
    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    if (type == QLatin1String("application/pdf"))
        return CodecModule::calls().pdfThumbnail(path, box);
    if (type.startsWith(QLatin1String("image/")))
        return CodecModule::calls().pictureThumbnail(path, box);
    if (type.startsWith(QLatin1String("audio/"))) {
        // A cover is only shrunk to fit the box, never enlarged; a null cover has width 0 and is
        // returned as it is.
        const QImage cover = FrameDecoder::cover(path);
        return cover.width() > box.width() || cover.height() > box.height()
            ? cover.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : cover;
    }
    return {};
}

QImage make(const QString &path, QSize box)
{
    QImage image = FreedesktopThumbnails::find(path, cacheSizesFor(box));
    if (!image.isNull())
        return image;
    image = render(path, box);
    if (!image.isNull())
        FreedesktopThumbnails::store(path, image, cacheSizesFor(box).first());
    return image;
}

}  // namespace SystemThumbnails
