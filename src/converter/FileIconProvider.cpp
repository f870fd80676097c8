/*
 * Serves the icon theme's pictures for file types to QML. source turns a file's MIME type into an
 * image URL carrying its specific and generic icon names. requestImage splits that id apart again,
 * falling back from the specific icon to the generic one.
 */
#include "converter/FileIconProvider.h"

#include <QIcon>
#include <QMimeDatabase>

QString FileIconProvider::source(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // Returning empty when neither name exists in the theme lets QML show no icon.
    if (!QIcon::hasThemeIcon(type.iconName()) && !QIcon::hasThemeIcon(type.genericIconName()))
        return {};
    return QStringLiteral("image://") + QLatin1String(name) + QLatin1Char('/') + type.iconName() + QLatin1Char('/')
        + type.genericIconName();
}

QImage FileIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QString specific = id.section(QLatin1Char('/'), 0, 0);
    const QString generic = id.section(QLatin1Char('/'), 1, 1);
    const QIcon icon = QIcon::fromTheme(specific, QIcon::fromTheme(generic));
    // The larger requested side is used, or 56 px when no size is requested.
    const int side = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 56;
    const QImage image = icon.isNull() ? QImage() : icon.pixmap(side).toImage();
    if (size)
        *size = image.size();
    return image;
}
