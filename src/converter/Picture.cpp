// GLib before Qt: a GLib struct has a member named as Qt's "signals" keyword.
#include <glib-object.h>

#include "converter/Picture.h"
#include "platform/CodecCalls.h"
#include "platform/CodecModule.h"

// libvips does the work, in the codecs module; the handles it gives are GObjects
// and GLib memory, released here without it.

Picture::Picture(VipsImage *image) : m_image(image, [](VipsImage *handle) { g_object_unref(handle); }) {}

std::optional<QSize> Picture::pixelSize(const QString &path)
{
    return CodecModule::calls().pictureSize(path);
}

std::optional<Picture> Picture::scaled(const QString &path, int limit, bool flatten)
{
    VipsImage *image = CodecModule::calls().pictureScaled(path, limit, flatten);
    if (!image)
        return std::nullopt;
    return Picture(image);
}

bool Picture::canWrite(Format format)
{
    return CodecModule::calls().pictureCanWrite(format);
}

std::optional<Picture::Encoded> Picture::encode(Format format, double quality) const
{
    qsizetype size = 0;
    char *bytes = CodecModule::calls().pictureEncode(m_image.get(), format, quality, &size);
    if (!bytes)
        return std::nullopt;
    // Handed on as it is: a picture's encoded bytes can be large, so no copy.
    return Encoded {std::shared_ptr<char>(bytes, g_free), size};
}

QImage Picture::toImage() const
{
    return CodecModule::calls().pictureImage(m_image.get());
}
