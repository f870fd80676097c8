#include "library/LibraryThumbProvider.h"

#include "library/LibraryThumbnails.h"

LibraryThumbProvider::LibraryThumbProvider(LibraryThumbnails &thumbnails)
    : QQuickImageProvider(QQuickImageProvider::Image), m_thumbnails(thumbnails)
{}

QString LibraryThumbProvider::source(const QUrl &file, bool large)
{
    if (file.isEmpty())
        return {};
    return QStringLiteral("image://librarythumb/") + (large ? QStringLiteral("large/") : QStringLiteral("small/"))
        + QString::fromLatin1(file.toString(QUrl::FullyEncoded)
                                  .toUtf8()
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QImage LibraryThumbProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const bool large = id.left(slash) == QLatin1String("large");
    const QUrl url(
        QString::fromUtf8(QByteArray::fromBase64(id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding)));
    QImage image = m_thumbnails.picture(url, large);
    // Views ask for the size they draw: a copy that size is all the view and its
    // texture hold, never more than the picture itself.
    if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty()) {
        const QSize covering = image.size().scaled(requestedSize, Qt::KeepAspectRatioByExpanding);
        if (covering.width() < image.width() && covering.height() < image.height())
            image = image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The scene graph takes these two formats as they are and converts any other.
    if (!image.isNull() && image.format() != QImage::Format_RGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (size)
        *size = image.size();
    return image;
}
