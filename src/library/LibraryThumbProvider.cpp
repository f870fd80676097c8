#include "library/LibraryThumbProvider.h"

#include "library/LibraryThumbnails.h"

#include <QMutex>
#include <QPointer>
#include <QQuickTextureFactory>

namespace {

// Lives on the main thread with the thumbnails; the image reader only waits for it.
class ThumbResponse : public QQuickImageResponse
{
public:
    ThumbResponse(LibraryThumbnails &thumbnails, const QUrl &url, bool large)
        : m_thumbnails(&thumbnails), m_url(url), m_large(large)
    {
        moveToThread(thumbnails.thread());
        QMetaObject::invokeMethod(
            this, [this] { begin(); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        QMutexLocker lock(&m_mutex);
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }

    QString errorString() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_image.isNull() ? QStringLiteral("No picture") : QString();
    }

    void cancel() override
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_done)
                    return;
                m_done = true;
                disconnect(m_watch);
                if (m_thumbnails)
                    m_thumbnails->leftView(m_url);
                emit finished();
            },
            Qt::QueuedConnection);
    }

private:
    void begin()
    {
        if (m_done || !m_thumbnails)
            return;
        const auto &images = m_large ? m_thumbnails->large() : m_thumbnails->images();
        if (const auto it = images.find(m_url); it != images.end()) {
            deliver(*it);
            return;
        }
        auto arrived = [this](const QUrl &url) {
            if (url != m_url || !m_thumbnails)
                return;
            const auto &all = m_large ? m_thumbnails->large() : m_thumbnails->images();
            deliver(all.value(m_url));
        };
        if (m_large) {
            m_watch = connect(m_thumbnails, &LibraryThumbnails::largeChanged, this, arrived);
            m_thumbnails->requestLarge(m_url);
        } else {
            m_watch = connect(m_thumbnails, &LibraryThumbnails::imageChanged, this, arrived);
            m_thumbnails->request(m_url);
        }
    }

    void deliver(const QImage &image)
    {
        if (m_done)
            return;
        m_done = true;
        disconnect(m_watch);
        {
            QMutexLocker lock(&m_mutex);
            m_image = image;
        }
        emit finished();
    }

    QPointer<LibraryThumbnails> m_thumbnails;
    QUrl m_url;
    bool m_large;
    bool m_done = false;
    QMetaObject::Connection m_watch;
    mutable QMutex m_mutex;
    QImage m_image;
};

}  // namespace

LibraryThumbProvider::LibraryThumbProvider(LibraryThumbnails &thumbnails) : m_thumbnails(thumbnails) {}

QQuickImageResponse *LibraryThumbProvider::requestImageResponse(const QString &id, const QSize &)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const bool large = id.left(slash) == QLatin1String("large");
    const QUrl url(
        QString::fromUtf8(QByteArray::fromBase64(id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding)));
    return new ThumbResponse(m_thumbnails, url, large);
}
