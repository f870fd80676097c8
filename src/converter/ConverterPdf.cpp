/*
 * Converts a PDF, read through the codecs module, into a folder of page pictures, a docx with
 * rebuilt paragraphs and headings, or plain text. convertPDF opens only regular files, refuses
 * locked or unreadable ones, and picks the path from target.pageFolder and the extension. Each
 * path checks JobControl between pages, so it can stop, and reports the share of pages done, with
 * 1.0 on success. The Pdf handle closes the document through pdfClose when convertPDF returns on
 * any path.
 */
#include "converter/Converting.h"
#include "converter/OutputFile.h"
#include "converter/Picture.h"
#include "converter/RichText.h"

#include "engine/ConvertError.h"
#include "engine/ConvertOptions.h"
#include "engine/ConvertTarget.h"
#include "engine/InputFile.h"
#include "engine/LongJob.h"
#include "platform/CodecCalls.h"
#include "platform/CodecModule.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QtMath>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

namespace Converting {

namespace {

// Deleter for the Pdf handle, so every early return closes the document.
struct PdfClose
{
    void operator()(PdfFile *pdf) const { CodecModule::calls().pdfClose(pdf); }
};
using Pdf = std::unique_ptr<PdfFile, PdfClose>;  // read by Poppler, in the codecs module

// Pixels per point of page. Rendering at 72 × scale dots per inch, best gives 216 DPI and small
// gives 90 DPI. Any other value falls back to balanced.
double scaleFor(ConvertQuality quality)
{
    switch (quality.value()) {
    case ConvertQuality::best:
        return 3.0;
    case ConvertQuality::balanced:
        return 2.0;
    case ConvertQuality::small:
        return 1.25;
    }
    return 2.0;
}

// An empty result means the encoder failed, and the caller skips that page. JPEG is written at
// quality 85 from an RGB32 copy, which has no alpha.
QByteArray encodePage(const QImage &image, bool jpeg)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg)
        writer.setQuality(85);
    if (!writer.write(jpeg ? image.convertToFormat(QImage::Format_RGB32) : image))
        return {};
    return bytes;
}

// A page's picture at `scale` pixels per point.
QSize renderedSize(const QSizeF &points, double scale)
{
    // Rounded up so no part of the page is cut. For example, a 612 × 792 point page at scale 2.0
    // gives 1224 × 1584 pixels.
    return QSize(qCeil(points.width() * scale), qCeil(points.height() * scale));
}

// Pages are held decoded while they are encoded, as pictures are: the same limit, said
// before anything is written (a 100-inch poster at best quality would need 1.9 GB).
bool hasPageTooLarge(PdfFile *pdf, double scale)
{
    // Every page is checked before the folder is made, so a too-large page leaves nothing behind.
    const CodecCalls &calls = CodecModule::calls();
    for (int index = 0; index < calls.pdfPageCount(pdf); ++index)
        if (Picture::tooLarge(renderedSize(calls.pdfPageSize(pdf, index), scale)))
            return true;
    return false;
}

// Writes every page as a picture into the folder `output`. On failure the pages
// written so far, and the folder when this call made it, are removed again.
std::optional<ConvertError> pagesToPictures(PdfFile *pdf, const QString &output, const ConvertTarget &target,
                                            double scale, const JobControl *control)
{
    if (hasPageTooLarge(pdf, scale))
        return ConvertError::message(
            QStringLiteral("A page of this PDF is too large to make into a picture (over %1 megapixels).")
                .arg(Picture::maxPixels / 1'000'000));
    const std::filesystem::path folder(QFile::encodeName(output).toStdString());
    std::error_code ec;
    // Whether the folder existed is recorded before it is created, so undo removes it only when
    // this call made it.
    const bool existed = std::filesystem::is_directory(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return ConvertError::message(QString::fromLocal8Bit(ec.message().c_str()));

    const bool jpeg = target.ext == QLatin1String("jpg");
    const CodecCalls &calls = CodecModule::calls();
    const int count = calls.pdfPageCount(pdf);
    QStringList written;
    auto undo = [&] {
        for (const QString &page : std::as_const(written))
            QFile::remove(page);
        if (!existed)
            QDir().rmdir(output);
    };
    for (int index = 0; index < count; ++index) {
        // Progress is reported before each page but the first. For example, page 3 of 4 reports
        // 0.5.
        if (index > 0)
            JobControl::report(control, double(index) / count);
        if (JobControl::stopping(control)) {
            undo();
            return stopped();
        }
        const QImage image = calls.pdfRender(pdf, index, 72.0 * scale);
        // A page that fails to render or encode is skipped. The call fails only when no page was
        // written.
        if (image.isNull())
            continue;
        const QByteArray bytes = encodePage(image, jpeg);
        if (bytes.isEmpty())
            continue;
        // A one-page PDF gives "Page.png". Longer ones give "Page 1.png", "Page 2.png" and so on.
        const QString name = count == 1 ? QStringLiteral("Page") : QStringLiteral("Page %1").arg(index + 1);
        const QString path = QDir(output).filePath(name + QLatin1Char('.') + target.ext);
        QSaveFile file(path);
        // QSaveFile writes to a temporary file, so a failed page leaves no half-written picture
        // under its name.
        if (!file.open(QIODevice::WriteOnly) || !writeAll(file, bytes) || !commitOutput(file)) {
            const QString error = file.errorString();
            undo();
            return ConvertError::message(error);
        }
        written << path;
    }
    if (written.isEmpty()) {
        undo();
        return ConvertError::message(QStringLiteral("None of this PDF's pages could be made into pictures."));
    }
    JobControl::report(control, 1.0);
    return std::nullopt;
}

using Line = CodecCalls::PdfLine;

// The line height most of the text is set in.
double bodyHeight(const QList<QList<Line>> &pages)
{
    std::map<int, qsizetype> characters;
    for (const auto &lines : pages)
        for (const Line &line : lines)
            characters[qRound(line.box.height() * 2)] += line.text.size();
    const auto most = std::max_element(characters.begin(), characters.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    // Falls back to 12 when there is no text, or when most characters sit in the zero-height
    // bucket.
    return most == characters.end() || most->first == 0 ? 12.0 : most->first / 2.0;
}

// The PDF's words with what formatting survives the trip: paragraphs rejoined
// from lines, and larger type set larger and bold, as headings usually are.
// False when stopped between pages.
bool fillRichText(PdfFile *pdf, QTextDocument &rich, const JobControl *control)
{
    const CodecCalls &calls = CodecModule::calls();
    QList<QList<Line>> pages;
    const int count = calls.pdfPageCount(pdf);
    for (int index = 0; index < count; ++index) {
        if (JobControl::stopping(control))
            return false;
        JobControl::report(control, double(index) / count);
        pages.append(calls.pdfLines(pdf, index));
    }
    const double body = bodyHeight(pages);
    constexpr double bodyPoints = 12.0;
    QTextCursor cursor(&rich);
    bool first = true;
    for (const auto &lines : pages) {
        const Line *previous = nullptr;
        for (const Line &line : lines) {
            const double ratio = line.box.height() / body;
            const bool heading = ratio >= 1.25;
            // A line joins the previous one only when both are body text of about the same height,
            // the line is not above the previous one, and the gap between them is under 0.6 of a
            // body line.
            const bool sameParagraph = previous && !heading
                && std::abs(previous->box.height() - line.box.height()) < 0.15 * body
                && line.box.top() >= previous->box.top() && line.box.top() - previous->box.bottom() < 0.6 * body;
            if (sameParagraph) {
                cursor.insertText(QStringLiteral(" "));
            } else if (!first) {
                cursor.insertBlock();
            }
            QTextCharFormat format;
            format.setFontPointSize(heading ? std::round(bodyPoints * ratio) : bodyPoints);
            format.setFontWeight(heading ? QFont::Bold : QFont::Normal);
            cursor.insertText(line.text, format);
            first = false;
            // After a heading, previous is cleared, so the next line always starts a new
            // paragraph.
            previous = heading ? nullptr : &line;
        }
        // Each page ends with "\n\n", as an empty paragraph after it.
        cursor.insertBlock();
        cursor.insertBlock();
        // Each page's first line then starts without an extra block.
        first = true;
    }
    return true;
}

// Absent when stopped between pages.
std::optional<QString> plainText(PdfFile *pdf, const JobControl *control)
{
    const CodecCalls &calls = CodecModule::calls();
    QStringList pages;
    const int count = calls.pdfPageCount(pdf);
    for (int index = 0; index < count; ++index) {
        if (JobControl::stopping(control))
            return std::nullopt;
        JobControl::report(control, double(index) / count);
        pages << calls.pdfText(pdf, index);
    }
    // Pages are joined with single newlines.
    return pages.join(QLatin1Char('\n'));
}

}  // namespace

std::optional<ConvertError> convertPDF(const QString &input, const QString &output, const ConvertTarget &target,
                                       const ConvertOptions &options, const JobControl *control)
{
    // A job stopped before it began does not open the file.
    if (JobControl::stopping(control))
        return stopped();
    bool locked = false;
    // Only regular files are opened, so a pipe or device cannot block the read.
    const Pdf pdf(InputFile::isRegular(input) ? CodecModule::calls().pdfOpen(input, &locked) : nullptr);
    if (locked)
        return ConvertError::message(QStringLiteral("This PDF is password-protected."));
    if (!pdf)
        return ConvertError::message(QStringLiteral("This PDF couldn't be opened."));

    if (target.pageFolder)
        return pagesToPictures(pdf.get(), output, target, scaleFor(options.quality), control);
    std::optional<ConvertError> error;
    if (target.ext == QLatin1String("docx")) {
        // Checked before any page is read, so a missing layout fails at once.
        if (!RichText::canLayOutText())
            return RichText::noTextLayout();
        QTextDocument rich;
        if (!fillRichText(pdf.get(), rich, control))
            return stopped();
        error = RichText::save(rich, output, QStringLiteral("docx"), control);
    } else {
        const std::optional<QString> text = plainText(pdf.get(), control);
        if (!text)
            return stopped();
        error = RichText::writePlainText(*text, output);
    }
    // 1.0 is reported only on success.
    if (!error)
        JobControl::report(control, 1.0);
    return error;
}

}  // namespace Converting
