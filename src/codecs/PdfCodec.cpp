/*
 * Wraps Poppler for the codecs module. open gives an owned PdfFile that the page calls read and
 * close deletes. thumbnail opens a file, renders its first page and releases it by itself.
 */
#include "codecs/PdfCodec.h"

#include <poppler-qt6.h>

#include <memory>

struct PdfFile
{
    std::unique_ptr<Poppler::Document> document;
};

namespace PdfCodec {

// Returns null both for an unreadable file and for a locked one; only *locked tells them apart.
PdfFile *open(const QString &path, bool *locked)
{
    *locked = false;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document)
        return nullptr;
    if (document->isLocked()) {
        *locked = true;
        return nullptr;
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return new PdfFile {std::move(document)};
}

void close(PdfFile *pdf)
{
    delete pdf;
}

int pageCount(PdfFile *pdf)
{
    return pdf->document->numPages();
}

QSizeF pageSize(PdfFile *pdf, int page)
{
    const std::unique_ptr<Poppler::Page> read = pdf->document->page(page);
    return read ? read->pageSizeF() : QSizeF();
}

QImage render(PdfFile *pdf, int page, double dotsPerInch)
{
    const std::unique_ptr<Poppler::Page> read = pdf->document->page(page);
    return read ? read->renderToImage(dotsPerInch, dotsPerInch) : QImage();
}

QList<CodecCalls::PdfLine> lines(PdfFile *pdf, int page)
{
    QList<CodecCalls::PdfLine> lines;
    const std::unique_ptr<Poppler::Page> read = pdf->document->page(page);
    if (!read)
        return lines;
    const auto words = read->textList();
    const Poppler::TextBox *previous = nullptr;
    for (const auto &word : words) {
        // A word starts a new line unless it is the previous word's nextWord; within a line a
        // space goes in only where Poppler marks one after the previous word.
        if (lines.isEmpty() || !previous || previous->nextWord() != word.get())
            lines.append(CodecCalls::PdfLine {});
        else if (previous->hasSpaceAfter())
            lines.last().text += QLatin1Char(' ');
        lines.last().text += word->text();
        lines.last().box |= word->boundingBox();
        previous = word.get();
    }
    return lines;
}

QString text(PdfFile *pdf, int page)
{
    const std::unique_ptr<Poppler::Page> read = pdf->document->page(page);
    return read ? read->text(QRectF()) : QString();
}

QImage thumbnail(const QString &path, QSize box)
{
    bool locked = false;
    const std::unique_ptr<PdfFile> pdf(open(path, &locked));
    if (!pdf || pageCount(pdf.get()) < 1)
        return {};
    const QSizeF points = pageSize(pdf.get(), 0);
    if (points.isEmpty())
        return {};
    // Page sizes are in points, 72 per inch, so 72 times the fitting scale gives the resolution. A
    // 612 by 792 page in a 256 by 256 box gives a scale of 0.323, about 23 dpi, and an image about
    // 198 by 256.
    const double scale = std::min(box.width() / points.width(), box.height() / points.height());
    return render(pdf.get(), 0, 72.0 * scale);
}

}  // namespace PdfCodec
