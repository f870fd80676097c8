/*
 * Builds the addresses of the legal pages and the support contact, preferring a shipped local copy
 * of each page to the web one.
 */
#include "core/Legal.h"

#include "core/MediaApp.h"

#include <QFileInfo>

namespace Legal {

QUrl page(const QString &name, const QString &resources)
{
    const QString file = name + QStringLiteral(".html");
    const QString local = resources + QStringLiteral("/Legal/") + file;
    // An empty resources path skips the local check, so a bare "/Legal/…" path is never tried. The
    // web fallback uses the same file name.
    if (!resources.isEmpty() && QFileInfo(local).isFile())
        return QUrl::fromLocalFile(QFileInfo(local).absoluteFilePath());
    return QUrl(QString::fromLatin1(siteRoot) + file);
}

QUrl privacy()
{
    return page(QStringLiteral("privacy"), MediaApp::resources());
}
QUrl terms()
{
    return page(QStringLiteral("terms"), MediaApp::resources());
}
QUrl openSource()
{
    return page(QStringLiteral("open-source"), MediaApp::resources());
}

QUrl support()
{
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(supportEmail));
}

}  // namespace Legal
