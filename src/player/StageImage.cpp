#include "player/StageImage.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

StageImage::StageImage(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void StageImage::setImage(const QImage &image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_newImage = true;
    emit imageChanged();
    update();
}

QSGNode *StageImage::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        m_newImage = true;  // a node made later needs its texture
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        m_newImage = true;
    }
    if (m_newImage) {
        const QImage pixels = std::max(m_image.width(), m_image.height()) > maxTextureSide
            ? m_image.scaled(maxTextureSide, maxTextureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : m_image;
        node->setTexture(window()->createTextureFromImage(pixels, QQuickWindow::TextureHasMipmaps));
        m_newImage = false;
    }
    node->setFiltering(QSGTexture::Linear);
    node->setMipmapFiltering(QSGTexture::Linear);
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    node->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    return node;
}
