#include "library/SystemThumbnails.h"

#include "engine/FrameDecoder.h"
#include "platform/CodecCalls.h"
#include "platform/CodecModule.h"
#include "platform/FreedesktopThumbnails.h"

#include <QMimeDatabase>

#include <poppler-qt6.h>

#include <memory>

namespace SystemThumbnails {

namespace {

using Size = FreedesktopThumbnails::Size;

QImage pdfPage(const QString &path, QSize box)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked() || document->numPages() < 1)
        return {};
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return {};
    const QSizeF points = page->pageSizeF();
    if (points.isEmpty())
        return {};
    const double scale = std::min(box.width() / points.width(), box.height() / points.height());
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return page->renderToImage(72.0 * scale, 72.0 * scale);
}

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
        return pdfPage(path, box);
    if (type.startsWith(QLatin1String("image/")))
        return CodecModule::calls().pictureThumbnail(path, box);
    if (type.startsWith(QLatin1String("audio/"))) {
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
