#pragma once

#include "platform/PictureFormat.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <optional>

typedef struct _VipsImage VipsImage;
struct AvVideo;  // a video the codecs module holds open
struct PdfFile;  // a PDF the codecs module holds open

// The calls into libvips, libav and Poppler, made by the codecs module, which the program
// loads at their first use: its hundred-odd libraries would otherwise be loaded by
// every launch before its first picture. Picture, FrameDecoder, MediaTags, the PDF
// conversions and the library's thumbnails say what each call does; here are only
// their shapes.
struct CodecCalls
{
    // The module and the program were built from the same sources only when equal.
    static constexpr int currentVersion = 1;
    int version = 0;

    // libvips.
    std::optional<QSize> (*pictureSize)(const QString &path);
    VipsImage *(*pictureScaled)(const QString &path, int limit, bool flatten);
    bool (*pictureCanWrite)(PictureFormat format);
    char *(*pictureEncode)(VipsImage *image, PictureFormat format, double quality, qsizetype *size);  // g_malloc'ed
    QImage (*pictureImage)(VipsImage *image);
    QImage (*pictureThumbnail)(const QString &path, QSize box);

    // libavformat and libavcodec.
    struct Frame
    {
        QImage image;
        double seconds = 0;
    };
    struct Tags
    {
        std::optional<double> duration;
        QSize size;
        QString title;
        QString artist;
        QString album;
    };
    AvVideo *(*videoOpen)(const QString &path, const std::atomic_bool *cancel);
    void (*videoClose)(AvVideo *video);
    double (*videoDuration)(const AvVideo *video);
    std::optional<Frame> (*videoFrameAt)(AvVideo *video, double seconds, int width);
    QImage (*audioCover)(const QString &path);
    Tags (*containerTags)(const QString &path);

    // Poppler. Pages count from 0; sizes are in points.
    struct PdfLine
    {
        QString text;
        QRectF box;
    };
    PdfFile *(*pdfOpen)(const QString &path, bool *locked);  // null when it can't be read, or locked
    void (*pdfClose)(PdfFile *pdf);
    int (*pdfPageCount)(PdfFile *pdf);
    QSizeF (*pdfPageSize)(PdfFile *pdf, int page);  // empty when the page can't be read
    QImage (*pdfRender)(PdfFile *pdf, int page, double dotsPerInch);
    QList<PdfLine> (*pdfLines)(PdfFile *pdf, int page);  // words joined into Poppler's lines
    QString (*pdfText)(PdfFile *pdf, int page);
    QImage (*pdfThumbnail)(const QString &path, QSize box);  // the first page, within `box`
};

// The module's one exported symbol.
extern "C" const CodecCalls *zentrova_codec_calls();
