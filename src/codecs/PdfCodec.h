#pragma once

#include "platform/CodecCalls.h"

// The Poppler part of the codecs module.
namespace PdfCodec {
PdfFile *open(const QString &path, bool *locked);
void close(PdfFile *pdf);
int pageCount(PdfFile *pdf);
QSizeF pageSize(PdfFile *pdf, int page);
QImage render(PdfFile *pdf, int page, double dotsPerInch);
QList<CodecCalls::PdfLine> lines(PdfFile *pdf, int page);
QString text(PdfFile *pdf, int page);
QImage thumbnail(const QString &path, QSize box);
}  // namespace PdfCodec
