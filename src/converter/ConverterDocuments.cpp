#include "converter/Converting.h"
#include "converter/LibreOffice.h"
#include "converter/RichText.h"

#include "engine/ConvertError.h"
#include "engine/ConvertKind.h"
#include "engine/ConvertTarget.h"
#include "engine/InputFile.h"
#include "engine/LongJob.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

namespace Converting {

namespace {

ConvertError unreadable()
{
    return ConvertError::message(QStringLiteral("This document couldn't be read. Supported: Word (.docx, .doc), "
                                                "OpenDocument, RTF, HTML, Markdown and plain text."));
}

enum class Reader { plainText, markdown, html, office, none };

Reader readerFor(const QString &ext)
{
    static const QStringList plain {QStringLiteral("txt"), QStringLiteral("text")};
    static const QStringList markdown {QStringLiteral("md"), QStringLiteral("markdown")};
    static const QStringList html {QStringLiteral("html"), QStringLiteral("htm")};
    static const QStringList office {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("odt"),
                                     QStringLiteral("rtf"), QStringLiteral("wordml")};
    if (plain.contains(ext))
        return Reader::plainText;
    if (markdown.contains(ext))
        return Reader::markdown;
    if (html.contains(ext))
        return Reader::html;
    if (office.contains(ext))
        return Reader::office;
    return Reader::none;
}

// A file whose name says nothing we know (.srt, .csv, .log, source code, README):
// its bytes decide. Text with markup of its own keeps its reader.
Reader readerForContent(const QString &path)
{
    QFile file(path);
    if (!InputFile::isRegular(path) || !file.open(QIODevice::ReadOnly))
        return Reader::none;
    const QByteArray head = file.read(64 * 1024);
    const QMimeType type = QMimeDatabase().mimeTypeForData(head);
    if (type.inherits(QStringLiteral("text/html")))
        return Reader::html;
    if (type.inherits(QStringLiteral("text/rtf")) || type.inherits(QStringLiteral("application/rtf")))
        return Reader::office;
    if (QStringConverter::encodingForData(head))
        return Reader::plainText;  // a byte-order mark: UTF-16 and UTF-32 carry NULs
    if (head.contains('\0'))
        return Reader::none;
    return type.inherits(QStringLiteral("text/plain")) ? Reader::plainText : Reader::none;
}

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!InputFile::isRegular(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// LibreOffice reads almost anything as plain text as a last resort, so bytes that
// are no known kind of file at all are refused before it sees them.
bool looksLikeADocument(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    return type.isValid() && !type.isDefault();
}

// Text we lay out ourselves: plain text, Markdown, and HTML on its way to PDF.
std::optional<ConvertError> convertText(const QString &input, Reader reader, const QString &output, const QString &ext,
                                        const JobControl *control)
{
    const std::optional<QByteArray> bytes = readAll(input);
    if (!bytes)
        return unreadable();
    if (!RichText::canLayOutText())
        return RichText::noTextLayout();
    QTextDocument document;
    if (reader == Reader::markdown) {
        if (!RichText::readMarkdown(*bytes, document))
            return unreadable();
    } else if (reader == Reader::html) {
        document.setBaseUrl(QUrl::fromLocalFile(QFileInfo(input).absoluteFilePath()));
        QStringDecoder decoder(QStringConverter::encodingForHtml(*bytes).value_or(QStringConverter::Utf8));
        document.setHtml(decoder(*bytes));
    } else {
        RichText::readPlainText(*bytes, document);
    }
    if (JobControl::stopping(control))
        return stopped();
    return RichText::save(document, output, ext, control);
}

// Documents that carry their own layout go through LibreOffice, which keeps it.
std::optional<ConvertError> convertOffice(const QString &input, bool html, const QString &output, const QString &ext,
                                          const JobControl *control)
{
    if (!InputFile::isRegular(input) || !looksLikeADocument(input))
        return unreadable();
    LibreOffice::Outcome outcome = LibreOffice::convert(input, ext, html, control);
    // LibreOffice wrote into its own scratch folder, gone with it: nothing to undo.
    if (outcome.stopped || JobControl::stopping(control))
        return stopped();
    if (outcome.unreadable)
        return unreadable();
    if (!outcome.data) {
        if (ext == QLatin1String("pdf"))
            return ConvertError::message(QStringLiteral("The PDF couldn't be made."));
        return ConvertError::message(outcome.error);
    }
    if (ext == QLatin1String("txt")) {
        // LibreOffice starts UTF-8 text with a byte-order mark; plain text has none.
        if (outcome.data->startsWith("\xEF\xBB\xBF"))
            outcome.data->remove(0, 3);
    }
    std::optional<ConvertError> error = RichText::writeBytes(*outcome.data, output);
    if (error && ext == QLatin1String("pdf"))
        return ConvertError::message(QStringLiteral("The PDF couldn't be made."));
    return error;
}

}  // namespace

std::optional<QString> refusedUpFront(const QString &path, ConvertKind kind)
{
    // A pipe or device named like a file would keep any reader (a probe, an estimate,
    // the conversion) waiting for good.
    if (!InputFile::isRegular(path))
        return InputFile::notRegularMessage();
    // Safari's archive format has no reader here: better said at once than after the queue.
    if (kind == ConvertKind::document
        && QFileInfo(path).suffix().compare(QLatin1String("webarchive"), Qt::CaseInsensitive) == 0)
        return unreadable().text;
    return std::nullopt;
}

std::optional<ConvertError> convertDocument(const QString &input, const QString &output, const ConvertTarget &target,
                                            const JobControl *control)
{
    if (JobControl::stopping(control))
        return stopped();
    QString path = input;
    QString ext = QFileInfo(input).suffix().toLower();
    if (ext == QLatin1String("rtfd")) {
        // An RTFD package is a folder whose text lives in TXT.rtf.
        path = input + QStringLiteral("/TXT.rtf");
        ext = QStringLiteral("rtf");
    }
    const QString outExt = target.ext;
    Reader reader = readerFor(ext);
    if (reader == Reader::none)
        reader = readerForContent(path);
    switch (reader) {
    case Reader::plainText:
    case Reader::markdown:
        return convertText(path, reader, output, outExt, control);
    case Reader::html:
        if (outExt == QLatin1String("pdf"))
            return convertText(path, reader, output, outExt, control);
        return convertOffice(path, true, output, outExt, control);
    case Reader::office:
        return convertOffice(path, false, output, outExt, control);
    case Reader::none:
        break;
    }
    return unreadable();
}

}  // namespace Converting
