/*
 * Builds the application's window icon: one QIcon holding an embedded PNG per compiled-in size,
 * used whenever the icon theme lacks the application's own icon.
 */
#include "app/AppIcon.h"

#include "core/MediaApp.h"

namespace AppIcon {

QList<int> embeddedSizes()
{
    return {ZM_EMBEDDED_ICON_SIZES};
}

QIcon embedded()
{
    QIcon icon;
    for (const int size : embeddedSizes())
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(MediaApp::appID)),
                     QSize(size, size));
    return icon;
}

QIcon forWindows()
{
    return QIcon::fromTheme(QString::fromLatin1(MediaApp::appID), embedded());
}

}  // namespace AppIcon
