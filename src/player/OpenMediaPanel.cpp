/*
 * Builds the Open panel's name filters from the video, audio and picture extension lists, and
 * picks and remembers the folder it opens in under one Preferences key.
 */
#include "player/OpenMediaPanel.h"

#include "core/Preferences.h"
#include "media/MediaFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString folderKey = QStringLiteral("fx.player.openFolder");

// Pictures have no extension set of their own: these are the ones Qt or libvips decode.
const QStringList pictureExtensions {
    QStringLiteral("avif"), QStringLiteral("bmp"), QStringLiteral("gif"),  QStringLiteral("heic"),
    QStringLiteral("heif"), QStringLiteral("ico"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
    QStringLiteral("png"),  QStringLiteral("svg"), QStringLiteral("tif"),  QStringLiteral("tiff"),
    QStringLiteral("webp"),
};

// Sorts first because std::unique only drops neighbouring duplicates; {"png","jpg","png"} gives
// {"*.jpg","*.png"}.
QStringList globs(QStringList extensions)
{
    std::sort(extensions.begin(), extensions.end());
    extensions.erase(std::unique(extensions.begin(), extensions.end()), extensions.end());
    for (QString &extension : extensions)
        extension.prepend(QStringLiteral("*."));
    return extensions;
}

// Gives a filter such as "Videos (*.mkv *.mp4)".
QString filter(const QString &name, const QStringList &patterns)
{
    return name + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

bool isFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QStringList OpenMediaPanel::filters()
{
    const QStringList videos = globs(MediaFile::videoExtensionList());
    const QStringList music = globs(MediaFile::audioExtensionList());
    const QStringList pictures = globs(pictureExtensions);
    // The Media filter joins the three lists as they are; an extension in two lists appears twice
    // there.
    return {filter(QStringLiteral("Media"), videos + music + pictures), filter(QStringLiteral("Videos"), videos),
            filter(QStringLiteral("Music"), music), filter(QStringLiteral("Pictures"), pictures)};
}

QUrl OpenMediaPanel::startFolder(const Preferences &preferences)
{
    const QString last = preferences.value(folderKey).toString();
    if (isFolder(last))
        return QUrl::fromLocalFile(last);
    // Qt answers ~/Videos even where the user has no such folder.
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // A Videos location that is missing or is home itself is skipped, so home is then used.
    if (isFolder(videos) && QDir(videos) != QDir::home())
        return QUrl::fromLocalFile(videos);
    return QUrl::fromLocalFile(QDir::homePath());
}

void OpenMediaPanel::remember(Preferences &preferences, const QUrl &file)
{
    // Only local files are remembered, as the folder holding the file.
    if (file.isLocalFile())
        preferences.set(folderKey, QFileInfo(file.toLocalFile()).absolutePath());
}
