#pragma once

#include <QQuickAsyncImageProvider>

class LibraryThumbnails;

// The pictures of posters and tiles for the views, as "image://librarythumb/small/…"
// or ".../large/…" followed by the file URL in base64url (no QML decoding can touch it). A picture is asked for
// only when a delegate shows it, so a grid asks only for what is in view; a delegate
// that scrolls away cancels, and a queued frame grab for it waits.
class LibraryThumbProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr auto name = "librarythumb";

    explicit LibraryThumbProvider(LibraryThumbnails &thumbnails);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    LibraryThumbnails &m_thumbnails;
};
