/*
 * Reads and writes thumbnails in the shared freedesktop cache under the user's cache folder, with
 * one subfolder per size. A thumbnail is named by the MD5 hex of its file's URI plus .png, so any
 * program using that scheme finds the same file. find() accepts a thumbnail only when its
 * Thumb::MTime and Thumb::URI texts match the file's current modification second and URI. store()
 * writes those texts, so that later lookups can check them.
 */
#include "platform/FreedesktopThumbnails.h"

#include "core/MediaApp.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

#include <glib.h>

#include <memory>

#include <sys/stat.h>

namespace FreedesktopThumbnails {

namespace {

const char *folderName(Size size)
{
    switch (size) {
    case Size::normal:
        return "normal";
    case Size::large:
        return "large";
    case Size::xLarge:
        return "x-large";
    case Size::xxLarge:
        return "xx-large";
    }
    // Not reached for the listed sizes; it gives a defined result for a value outside the enum.
    return "normal";
}

// Whole seconds, as file managers write Thumb::MTime.
std::optional<qint64> modified(const QString &path)
{
    struct stat info
    {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Nanoseconds are dropped, to match the whole seconds in Thumb::MTime.
    return qint64(info.st_mtim.tv_sec);
}

}  // namespace

QString folder(Size size)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/")
        + QLatin1String(folderName(size));
}

QString uri(const QString &path)
{
    const std::unique_ptr<gchar, decltype(&g_free)> text(
        g_filename_to_uri(QFile::encodeName(path).constData(), nullptr, nullptr), &g_free);
    // g_filename_to_uri escapes the path and gives null for a relative one, which gives an empty
    // URI.
    return text ? QString::fromUtf8(text.get()) : QString();
}

QString fileFor(const QString &path, Size size)
{
    const QByteArray digest = QCryptographicHash::hash(uri(path).toUtf8(), QCryptographicHash::Md5).toHex();
    return folder(size) + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".png");
}

QImage find(const QString &path, const QList<Size> &sizes)
{
    const auto mtime = modified(path);
    // A file that cannot be stat'ed has no thumbnail.
    if (!mtime)
        return {};
    const QString wantedUri = uri(path);
    for (Size size : sizes) {
        // The reader's own text() splits keys at ':', so the chunks are read from the image.
        QImageReader reader(fileFor(path, size), "png");
        const QImage image = reader.read();
        if (image.isNull())
            continue;  // missing or damaged: passed over, and replaced by the next store
        // A thumbnail whose source changed since it was written, or one made for another URI,
        // fails this test, and the next size is tried.
        if (image.text(QStringLiteral("Thumb::MTime")) == QString::number(*mtime)
            && image.text(QStringLiteral("Thumb::URI")) == wantedUri)
            return image;
    }
    return {};
}

bool store(const QString &path, const QImage &image, Size size)
{
    const auto mtime = modified(path);
    if (!mtime || image.isNull())
        return false;
    // The size's numeric value is the largest edge in pixels; if it is 256, a 1000x500 image
    // becomes 256x128, and smaller images are kept unscaled.
    const int limit = int(size);
    QImage scaled = image.width() > limit || image.height() > limit
        ? image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    scaled.setText(QStringLiteral("Thumb::URI"), uri(path));
    scaled.setText(QStringLiteral("Thumb::MTime"), QString::number(*mtime));
    scaled.setText(QStringLiteral("Software"), MediaApp::name());
    const QString dir = folder(size);
    if (!QDir().mkpath(dir))
        return false;
    // The folder is made readable only by its owner.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(fileFor(path, size));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The thumbnail file is made readable and writable only by its owner.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QImageWriter writer(&file, "png");
    if (!writer.write(scaled))
        return false;
    // commit renames the finished file into place, so a reader never sees a half-written PNG; an
    // earlier return leaves it uncommitted, and QSaveFile discards it.
    return file.commit();
}

}  // namespace FreedesktopThumbnails
