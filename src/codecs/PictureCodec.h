#pragma once

#include "platform/CodecCalls.h"

// The libvips half of the codecs module.
namespace PictureCodec {
std::optional<QSize> size(const QString &path);
VipsImage *scaled(const QString &path, int limit, bool flatten);
bool canWrite(PictureFormat format);
char *encode(VipsImage *image, PictureFormat format, double quality, qsizetype *size);
QImage image(VipsImage *image);
QImage thumbnail(const QString &path, QSize box);
}  // namespace PictureCodec
