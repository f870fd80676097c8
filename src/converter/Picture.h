#pragma once

#include "platform/PictureFormat.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

typedef struct _VipsImage VipsImage;

// A decoded picture in memory, made and encoded with libvips. Safe to use on any
// thread; each Picture is used by one thread at a time.
class Picture
{
public:
    using Format = PictureFormat;

    // The pixel size stored in the file's header; absent when the file is not a
    // picture libvips can open.
    static std::optional<QSize> pixelSize(const QString &path);

    // The largest picture converted, in pixels. Every conversion holds the whole
    // picture decoded, at up to 8 bytes a pixel (16-bit RGBA), plus one encoded copy
    // about as large (TIFF) or an 8-bit copy for a PDF page: 50 megapixels keeps that
    // under about 800 MB, so no picture conversion needs 1 GB. Larger than any
    // camera's 8-bit pictures need: those are 3 to 4 bytes a pixel.
    static constexpr qint64 maxPixels = 50'000'000;
    static bool tooLarge(QSize size) { return qint64(size.width()) * size.height() > maxPixels; }

    // The first frame, turned upright by its EXIF orientation and shrunk (never
    // enlarged) so its longest side is at most `limit`, decoded right away. With
    // `flatten`, transparency is drawn over white into 8-bit sRGB when possible.
    static std::optional<Picture> scaled(const QString &path, int limit, bool flatten);

    // Whether this libvips build has a writer for the format.
    static bool canWrite(Format format);

    // The encoded bytes, owned by libvips' allocator: a big picture's file is not
    // copied once more on its way to the disk.
    struct Encoded
    {
        std::shared_ptr<char> data;
        qsizetype size = 0;
        // A view of `data`, valid while this Encoded lives.
        QByteArray bytes() const { return QByteArray::fromRawData(data.get(), size); }
    };
    // `quality` in 0..1 for JPEG and HEIC; ignored by the others.
    std::optional<Encoded> encode(Format format, double quality) const;
    // 8-bit sRGB, with alpha when the picture has it; null on failure.
    QImage toImage() const;

private:
    explicit Picture(VipsImage *image);
    std::shared_ptr<VipsImage> m_image;
};
