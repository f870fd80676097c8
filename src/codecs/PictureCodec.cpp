// libvips brings in GLib, whose struct fields are named "signals": it goes before
// anything that pulls in Qt's keyword macros.
#include <vips/vips.h>

#include "codecs/PictureCodec.h"
#include "platform/GOwned.h"

#include <QFile>

#include <cmath>
#include <mutex>

namespace PictureCodec {

namespace {

void startVips()
{
    static std::once_flag once;
    std::call_once(once, [] { vips_init("zentrova-media"); });
}

using ImagePtr = GOwned<VipsImage, g_object_unref>;
using SourcePtr = GOwned<VipsSource, g_object_unref>;
using Bytes = GOwned<void, g_free>;

// Sources rather than file names: libvips reads options out of "name[...]" in a
// file name, which a user's file may well contain.
SourcePtr openSource(const QString &path)
{
    return SourcePtr(vips_source_new_from_file(QFile::encodeName(path).constData()));
}

ImagePtr adopt(VipsImage *image)
{
    return ImagePtr(image);
}

// Formats read only through ImageMagick (BMP, ICO, ...) have no streaming loader in
// this libvips: those are read from memory, which their sizes allow.
std::optional<QByteArray> readSmallFile(const QString &path)
{
    constexpr qint64 kLimit = 256 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLimit || file.size() == 0)
        return std::nullopt;
    return file.readAll();
}

// 8-bit sRGB with the alpha band kept, for display and for flattening.
ImagePtr toSRGB8(VipsImage *in)
{
    VipsImage *srgb = nullptr;
    if (vips_colourspace(in, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return nullptr;
    ImagePtr colour = adopt(srgb);
    if (colour->BandFmt == VIPS_FORMAT_UCHAR)
        return colour;
    VipsImage *cast = nullptr;
    if (vips_cast_uchar(colour.get(), &cast, nullptr) != 0)
        return nullptr;
    return adopt(cast);
}

ImagePtr flattenedOnWhite(VipsImage *in)
{
    ImagePtr srgb = toSRGB8(in);
    if (!srgb)
        return nullptr;
    double white[] = {255, 255, 255};
    GOwned<VipsArea, vips_area_unref> background(VIPS_AREA(vips_array_double_new(white, 3)));
    VipsImage *flat = nullptr;
    const int failed = vips_flatten(srgb.get(), &flat, "background", background.get(), nullptr);
    if (failed != 0)
        return nullptr;
    ImagePtr flattened = adopt(flat);
    if (flattened->BandFmt == VIPS_FORMAT_UCHAR)
        return flattened;
    VipsImage *cast = nullptr;
    if (vips_cast_uchar(flattened.get(), &cast, nullptr) != 0)
        return nullptr;
    return adopt(cast);
}

const char *saverName(PictureFormat format)
{
    switch (format) {
    case PictureFormat::jpeg:
        return "jpegsave_buffer";
    case PictureFormat::png:
        return "pngsave_buffer";
    case PictureFormat::heic:
        return "heifsave_buffer";
    case PictureFormat::tiff:
        return "tiffsave_buffer";
    case PictureFormat::bmp:
    case PictureFormat::ico:
        return "magicksave_buffer";
    case PictureFormat::gif:
        return "gifsave_buffer";
    }
    return "";
}

// libheif can be built without any HEVC encoder; only an encode tells.
bool encodesHeic()
{
    static const bool encodes = [] {
        VipsImage *black = nullptr;
        if (vips_black(&black, 16, 16, "bands", 3, nullptr) != 0)
            return false;
        ImagePtr probe = adopt(black);
        void *buffer = nullptr;
        size_t length = 0;
        const bool ok = vips_heifsave_buffer(probe.get(), &buffer, &length, "compression",
                                             VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr)
            == 0;
        Bytes written(buffer);
        vips_error_clear();
        return ok;
    }();
    return encodes;
}

}  // namespace

std::optional<QSize> size(const QString &path)
{
    startVips();
    ImagePtr header;
    if (SourcePtr source = openSource(path); source && vips_foreign_find_load_source(source.get()))
        header = adopt(vips_image_new_from_source(source.get(), "", nullptr));
    else if (const std::optional<QByteArray> bytes = readSmallFile(path))
        header = adopt(vips_image_new_from_buffer(bytes->constData(), size_t(bytes->size()), "", nullptr));
    vips_error_clear();
    if (!header)
        return std::nullopt;
    return QSize(std::max(0, vips_image_get_width(header.get())), std::max(0, vips_image_get_height(header.get())));
}

VipsImage *scaled(const QString &path, int limit, bool flatten)
{
    startVips();
    limit = std::max(limit, 1);
    // Errors in the data fail the load instead of leaving grey or garbled areas.
    // (This libvips hands the loader only its option string, not "fail_on".)
    static constexpr char kFailOnErrors[] = "fail_on=error";
    VipsImage *thumb = nullptr;
    std::optional<QByteArray> bytes;  // must outlive the lazy decode below
    if (SourcePtr source = openSource(path); source && vips_foreign_find_load_source(source.get())) {
        vips_thumbnail_source(source.get(), &thumb, limit, "height", limit, "size", VIPS_SIZE_DOWN, "option_string",
                              kFailOnErrors, nullptr);
    } else if ((bytes = readSmallFile(path))) {
        vips_thumbnail_buffer(bytes->data(), size_t(bytes->size()), &thumb, limit, "height", limit, "size",
                              VIPS_SIZE_DOWN, "option_string", kFailOnErrors, nullptr);
    }
    if (!thumb) {
        vips_error_clear();
        return nullptr;
    }
    ImagePtr image = adopt(thumb);
    if (flatten && vips_image_hasalpha(image.get())) {
        if (ImagePtr flat = flattenedOnWhite(image.get()))
            image = std::move(flat);
        else
            vips_error_clear();  // keep the transparent picture, as a fallback
    }
    // Decode now, so a broken file fails here as unreadable rather than later
    // while being saved.
    VipsImage *decoded = vips_image_copy_memory(image.get());
    if (!decoded)
        vips_error_clear();
    return decoded;
}

bool canWrite(PictureFormat format)
{
    startVips();
    GOwned<VipsOperation, g_object_unref> saver(vips_operation_new(saverName(format)));
    if (!saver) {
        vips_error_clear();
        return false;
    }
    // Also honours savers this process has blocked (libvips' untrusted-operation policy).
    const bool blocked = vips_operation_get_flags(saver.get()) & VIPS_OPERATION_BLOCKED;
    if (blocked)
        return false;
    return format != PictureFormat::heic || encodesHeic();
}

char *encode(VipsImage *in, PictureFormat format, double quality, qsizetype *size)
{
    const int q = std::clamp(int(std::lround(quality * 100)), 1, 100);
    void *buffer = nullptr;
    size_t length = 0;
    int failed = -1;
    switch (format) {
    case PictureFormat::jpeg:
        failed = vips_jpegsave_buffer(in, &buffer, &length, "Q", q, nullptr);
        break;
    case PictureFormat::png:
        failed = vips_pngsave_buffer(in, &buffer, &length, nullptr);
        break;
    case PictureFormat::heic:
        failed = vips_heifsave_buffer(in, &buffer, &length, "Q", q, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC,
                                      nullptr);
        break;
    case PictureFormat::tiff:
        failed = vips_tiffsave_buffer(in, &buffer, &length, nullptr);
        break;
    case PictureFormat::bmp:
        failed = vips_magicksave_buffer(in, &buffer, &length, "format", "bmp", nullptr);
        break;
    case PictureFormat::ico:
        failed = vips_magicksave_buffer(in, &buffer, &length, "format", "ico", nullptr);
        break;
    case PictureFormat::gif:
        failed = vips_gifsave_buffer(in, &buffer, &length, nullptr);
        break;
    }
    Bytes written(buffer);
    if (failed != 0 || !written) {
        vips_error_clear();
        return nullptr;
    }
    *size = qsizetype(length);
    return static_cast<char *>(written.release());
}

QImage image(VipsImage *in)
{
    ImagePtr srgb = toSRGB8(in);
    if (!srgb || (srgb->Bands != 3 && srgb->Bands != 4)) {
        vips_error_clear();
        return {};
    }
    size_t length = 0;
    Bytes pixels(vips_image_write_to_memory(srgb.get(), &length));
    if (!pixels) {
        vips_error_clear();
        return {};
    }
    const int width = srgb->Xsize;
    const int height = srgb->Ysize;
    const bool alpha = srgb->Bands == 4;
    const QImage view(static_cast<const uchar *>(pixels.get()), width, height, qsizetype(width) * srgb->Bands,
                      alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage thumbnail(const QString &path, QSize box)
{
    startVips();
    VipsImage *raw = nullptr;
    // Shrink-on-load and EXIF orientation come with vips_thumbnail.
    if (vips_thumbnail(path.toUtf8().constData(), &raw, box.width(), "height", box.height(), "size", VIPS_SIZE_DOWN,
                       nullptr)
        != 0) {
        vips_error_clear();
        return {};
    }
    ImagePtr shrunk = adopt(raw);
    return image(shrunk.get());
}

}  // namespace PictureCodec
