/*
 * Converts one picture to another image format or to PDF, and lays several pictures out as one PDF
 * with a page per picture. convertImage checks the pixel size, picks a Picture format, scales down
 * to the size limit, encodes, and writes through QSaveFile, so a failed write leaves no partial
 * file. picturesToPDF opens its output only when the first usable picture arrives and skips
 * unreadable or oversized ones. It commits only after painting ends and every write succeeded. A
 * JobControl is polled between steps so a stop request ends the work early.
 */
#include "converter/Converting.h"
#include "converter/OutputFile.h"
#include "converter/Picture.h"

#include "engine/ConvertError.h"
#include "engine/ConvertOptions.h"
#include "engine/ConvertTarget.h"
#include "engine/InputFile.h"
#include "engine/LongJob.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <memory>

namespace Converting {

namespace {

ConvertError failure(const char *text)
{
    return ConvertError::message(QString::fromUtf8(text));
}

const char kCannotOpen[] = "This picture couldn't be opened.";
const char kCannotRead[] = "This picture couldn't be read.";
const char kCannotSave[] = "The picture couldn't be saved.";
const char kNoPDF[] = "The PDF couldn't be made.";

// The size limit a scaled copy gets: the picture's own longest side unless the
// chosen limit is smaller, so nothing is ever enlarged.
int sizeLimit(int longestSide, int maxSize)
{
    // For example, with a longest side of 4000: maxSize 0 gives 4000, 1024 gives 1024, and 5000
    // gives 4000.
    return maxSize <= 0 || maxSize >= longestSide ? longestSide : maxSize;
}

Picture::Format formatFor(const QString &targetID)
{
    if (targetID == QLatin1String("jpeg"))
        return Picture::Format::jpeg;
    if (targetID == QLatin1String("png"))
        return Picture::Format::png;
    if (targetID == QLatin1String("heic"))
        return Picture::Format::heic;
    if (targetID == QLatin1String("tiff"))
        return Picture::Format::tiff;
    if (targetID == QLatin1String("bmp"))
        return Picture::Format::bmp;
    if (targetID == QLatin1String("ico"))
        return Picture::Format::ico;
    // Any id not listed above, "gif" included, writes GIF.
    return Picture::Format::gif;
}

double compressionFor(ConvertQuality quality)
{
    switch (quality.value()) {
    case ConvertQuality::best:
        return 0.95;
    case ConvertQuality::balanced:
        return 0.82;
    case ConvertQuality::small:
        return 0.6;
    }
    // Reached only for a value outside the three cases; it matches balanced.
    return 0.82;
}

// `what` failed, followed by the system's reason the file could not be written.
ConvertError writeFailure(const char *what, const QString &systemText)
{
    // With no system reason the message stands alone. Otherwise the reason follows it after a
    // space.
    const QString reason = writeFailureReason(systemText);
    return ConvertError::message(reason.isEmpty() ? QString::fromUtf8(what)
                                                  : QString::fromUtf8(what) + QLatin1Char(' ') + reason);
}

std::optional<ConvertError> writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Commits only after the whole buffer is written. On any failing step the QSaveFile is left
    // uncommitted, and the existing file at path is untouched.
    if (file.open(QIODevice::WriteOnly) && writeAll(file, bytes) && commitOutput(file))
        return std::nullopt;
    return writeFailure(kCannotSave, file.errorString());
}

ConvertError tooLarge()
{
    // Integer division, so the stated megapixel count is rounded down.
    return ConvertError::message(QStringLiteral("This picture is too large to convert (over %1 megapixels).")
                                     .arg(Picture::maxPixels / 1'000'000));
}

}  // namespace

ConvertError stopped()
{
    return ConvertError::message(QStringLiteral("Stopped."));
}

std::optional<ConvertError> convertImage(const QString &input, const QString &output, const ConvertTarget &target,
                                         const ConvertOptions &options, const JobControl *control)
{
    if (JobControl::stopping(control))
        return stopped();
    // A path that is not a regular file is never opened and is reported as unopenable.
    const std::optional<QSize> size = InputFile::isRegular(input) ? Picture::pixelSize(input) : std::nullopt;
    if (!size)
        return failure(kCannotOpen);
    if (Picture::tooLarge(*size))
        return tooLarge();
    if (target.output == ConvertKind::pdf)
        return picturesToPDF({input}, output, options, control);

    const Picture::Format format = formatFor(target.id);
    if (!Picture::canWrite(format))
        return ConvertError::message(QStringLiteral("This system can't write ") + target.title
                                     + QStringLiteral(" files."));

    int maxSize = options.maxSize;
    // ICO keeps a limit from 1 to 255 and otherwise uses 256. For example, maxSize 0 or 1024
    // becomes 256, and sizeLimit still caps it at the picture's own longest side.
    if (format == Picture::Format::ico)
        maxSize = maxSize >= 1 && maxSize <= 255 ? maxSize : 256;
    // Only JPEG and BMP ask Picture::scaled for a flattened copy.
    const bool flatten = format == Picture::Format::jpeg || format == Picture::Format::bmp;
    // The floor of 1 keeps a zero-sized report from giving sizeLimit a zero longest side.
    const int longest = std::max({size->width(), size->height(), 1});
    std::optional<Picture> picture = Picture::scaled(input, sizeLimit(longest, maxSize), flatten);
    if (!picture)
        return failure(kCannotRead);
    if (JobControl::stopping(control))
        return stopped();

    const bool lossy = format == Picture::Format::jpeg || format == Picture::Format::heic;
    // Lossy formats take a compression factor from the quality, for example balanced gives 0.82.
    // All other formats pass 0.0.
    const std::optional<Picture::Encoded> encoded = picture->encode(format,
                                                                    lossy ? compressionFor(options.quality) : 0.0);
    if (!encoded)
        return failure(kCannotSave);
    // Freed before writing, so the decoded pixels and the encoded bytes are not held together any
    // longer than needed.
    picture.reset();  // the decoded pixels are not needed while the file is written
    return writeAtomically(output, encoded->bytes());
}

std::optional<ConvertError> picturesToPDF(const QStringList &pictures, const QString &output,
                                          const ConvertOptions &options, const JobControl *control)
{
    QSaveFile file(output);
    CheckedWrites checked(file);
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    // Counts pages actually painted. If it is still zero after the loop, no picture was usable and
    // no PDF is made.
    int pages = 0;
    for (qsizetype index = 0; index < pictures.size(); ++index) {
        // Between pictures: the unfinished PDF goes with the QSaveFile.
        if (JobControl::stopping(control))
            return stopped();
        // Progress is the share already done before each later picture. For example, four pictures
        // report 0.25, 0.5 and 0.75, then 1.0 after commit.
        if (index > 0)
            JobControl::report(control, double(index) / double(pictures.size()));
        const QString &path = pictures.at(index);
        const std::optional<QSize> size = InputFile::isRegular(path) ? Picture::pixelSize(path) : std::nullopt;
        if (!size)
            continue;
        if (Picture::tooLarge(*size)) {
            // A lone oversized picture gets its own message; in a batch it is only skipped.
            if (pictures.size() == 1)
                return tooLarge();
            continue;  // skipped like an unreadable picture
        }
        const int longest = std::max({size->width(), size->height(), 1});
        std::optional<Picture> picture = Picture::scaled(path, sizeLimit(longest, options.maxSize), false);
        const QImage image = picture ? picture->toImage() : QImage();
        picture.reset();
        if (image.isNull())
            continue;
        // One point per pixel: the page is exactly the picture.
        const QPageSize pageSize(QSizeF(image.size()), QPageSize::Point, QString(), QPageSize::ExactMatch);
        // The file opens only here, at the first usable page. The writer goes through
        // CheckedWrites so write errors are recorded, and at resolution 72 one pixel lands on one
        // point.
        if (!writer) {
            if (!file.open(QIODevice::WriteOnly))
                return writeFailure(kNoPDF, file.errorString());
            writer = std::make_unique<QPdfWriter>(&checked);
            writer->setResolution(72);
            writer->setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF()));
            if (!painter.begin(writer.get()))
                return failure(kNoPDF);
        } else {
            // The layout is set before newPage so the new page takes this picture's size.
            writer->setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF()));
            if (!writer->newPage())
                return failure(kNoPDF);
        }
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), image);
        ++pages;
    }
    if (pages == 0)
        return failure(kNoPDF);
    if (JobControl::stopping(control))
        return stopped();
    // Ending the painter finishes the PDF. Only after that does CheckedWrites know whether every
    // write succeeded.
    if (!painter.end())
        return failure(kNoPDF);
    if (checked.failed())
        return writeFailure(kNoPDF, checked.reason());
    // Nothing reaches the output path unless the commit succeeds.
    if (!commitOutput(file))
        return writeFailure(kNoPDF, file.errorString());
    JobControl::report(control, 1.0);
    return std::nullopt;
}

}  // namespace Converting
