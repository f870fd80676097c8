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
    if (!image.isNull() && requestedSize.isValid())
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (size)
        *size = image.size();
    return image;
}
