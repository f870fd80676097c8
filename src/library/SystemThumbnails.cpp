// GLib names a struct member "signals", which Qt defines as a keyword: GLib first.
#include <vips/vips.h>

#include "library/SystemThumbnails.h"

#include "engine/FrameDecoder.h"
#include "platform/FreedesktopThumbnails.h"

#include <QMimeDatabase>

#include <poppler-qt6.h>

#include <memory>
#include <mutex>

namespace SystemThumbnails {

namespace {

using Size = FreedesktopThumbnails::Size;

struct VipsUnref
{
    void operator()(VipsImage *image) const { g_object_unref(image); }
};
using VipsHandle = std::unique_ptr<VipsImage, VipsUnref>;

QImage picture(const QString &path, QSize box)
{
    static std::once_flag once;
    std::call_once(once, [] { vips_init("zentrova-media"); });
    VipsImage *raw = nullptr;
    // Shrink-on-load and EXIF orientation come with vips_thumbnail.
    if (vips_thumbnail(path.toUtf8().constData(), &raw, box.width(), "height", box.height(), "size", VIPS_SIZE_DOWN,
                       nullptr)
        != 0) {
        vips_error_clear();
        return {};
    }
    VipsHandle image(raw);
    if (vips_colourspace(image.get(), &raw, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    image.reset(raw);
    if (vips_cast_uchar(image.get(), &raw, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    image.reset(raw);
    const int bands = vips_image_get_bands(image.get());
    if (bands != 3 && bands != 4)
        return {};
    size_t size = 0;
    void *bytes = vips_image_write_to_memory(image.get(), &size);
    if (!bytes)
        return {};
    const int width = vips_image_get_width(image.get()), height = vips_image_get_height(image.get());
    QImage result(static_cast<const uchar *>(bytes), width, height, width * bands,
                  bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    result = result.copy();  // own the pixels before vips' buffer goes
    g_free(bytes);
    return result;
}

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
        return picture(path, box);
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
