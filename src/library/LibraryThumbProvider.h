#pragma once

#include <QQuickImageProvider>

class LibraryThumbnails;

// The pictures of posters and tiles, as "image://librarythumb/small/…" or ".../large/…"
// followed by the file URL in base64url (no QML decoding can touch it). It hands out
// only pictures already made: the card lists name a picture once it exists and ask
// for it while a delegate shows it, so a grid asks only for what is in view and no
// image load ever waits on a frame grab. A view's `sourceSize` gets a copy scaled
// down to cover it.
class LibraryThumbProvider : public QQuickImageProvider
{
public:
    static constexpr auto name = "librarythumb";

    explicit LibraryThumbProvider(LibraryThumbnails &thumbnails);
    // On the main thread: the views load these synchronously.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    static QString source(const QUrl &file, bool large);

private:
    LibraryThumbnails &m_thumbnails;
};
