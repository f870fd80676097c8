/*
 * Works out which identity the process runs under, chosen once from an environment variable. It
 * also gives the version and build from compile-time definitions, and finds the resources folder
 * from the environment or the executable's place.
 */
#include "core/MediaApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace MediaApp {

bool isMoxtrel()
{
    // Read once and cached, so later changes to the environment cannot switch identity partway
    // through a run.
    static const bool value = qEnvironmentVariable("ZENTROVA_MEDIA_APP_ID") == QLatin1String(moxtrelID);
    return value;
}

QString name()
{
    static const QString value = isMoxtrel() ? QStringLiteral("Moxtrel") : QStringLiteral("Zentrova Media");
    return value;
}

QString desktopEntry()
{
    return QString::fromLatin1(isMoxtrel() ? moxtrelID : appID);
}

QString version()
{
    return QStringLiteral(ZM_VERSION);
}

QString build()
{
#ifdef ZM_BUILD
    const QString number = QStringLiteral(ZM_BUILD);
#else
    // Without a build number defined at compile time the text stays empty, and "?" is shown
    // instead.
    const QString number;
#endif
    return number.isEmpty() ? QStringLiteral("?") : number;
}

QString versionWithBuild()
{
    const QString text = version();
    return (text.isEmpty() ? QStringLiteral("?") : text) + QStringLiteral(" (") + build() + u')';
}

QString resources()
{
    // A non-empty environment value wins outright, with no check that the folder exists.
    const QString env = qEnvironmentVariable("ZENTROVA_MEDIA_RESOURCES");
    if (!env.isEmpty())
        return env;
    // Relative to the executable, so an install works from any prefix (a DESTDIR, /opt)
    // and a build tree finds its own resources, never an installed copy's.
    const QString exeDir = QCoreApplication::instance()
        ? QCoreApplication::applicationDirPath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    // A resources folder beside the executable marks a build tree, and it wins over the installed
    // location.
    const QString buildTree = exeDir + QStringLiteral("/resources");
    if (QFileInfo(buildTree).isDir())
        return buildTree;
    // cleanPath folds the "..", so <prefix>/bin/../share becomes <prefix>/share.
    return QDir::cleanPath(exeDir + QStringLiteral("/../share/zentrova-media"));
}

}  // namespace MediaApp
