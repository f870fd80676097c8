/*
 * Draws one QImage through a single scene-graph image node. setImage stores the picture and drops
 * its halvings; updatePaintNode uploads a texture when the picture or the wanted level changes,
 * and centres the fitted rectangle in the item. Under the software renderer, levelImage builds
 * halvings on demand, and a window hook repaints when zoom changes the wanted level. With hardware
 * the level is always 0, the texture is asked for with mipmaps, and the halvings are freed after
 * upload.
 */
#include "player/StageImage.h"

#include <QLineF>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>

namespace {

bool drawnInSoftware(const QQuickWindow *window)
{
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

}  // namespace

StageImage::StageImage(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void StageImage::setImage(const QImage &image)
{
    // An equal cache key means the same pixel data, so setting an unchanged image uploads no new
    // texture and emits nothing.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    m_levels.clear();
    m_newImage = true;
    emit imageChanged();
    update();
}

void StageImage::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemSceneChange) {
        // Each scene change drops the previous window's hook before attaching a new one, so only
        // the current window drives repaints.
        disconnect(m_zoomWatch);
        if (data.window && drawnInSoftware(data.window))
            m_zoomWatch = connect(data.window, &QQuickWindow::afterAnimating, this, [this] {
                // Zoom scales the item without notifying it. After each animation step the wanted
                // level is rechecked, and only a change (with halvings already built) schedules a
                // repaint.
                if (!m_levels.empty() && levelWanted() != m_level)
                    update();
            });
    }
    QQuickItem::itemChange(change, data);
}

QSizeF StageImage::fittedSize() const
{
    return QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
}

// The smallest halving of the picture still as wide as it shows on screen (the
// stage's zoom included): the software renderer has no mipmaps, and a picture
// shrunk more than twice by bilinear filtering alone shimmers and aliases.
int StageImage::levelWanted() const
{
    // The length of one item unit in scene coordinates, times the device pixel ratio, gives device
    // pixels per item point, stage zoom included.
    const double screenScale = QLineF(mapToScene(QPointF(0, 0)), mapToScene(QPointF(1, 0))).length()
        * window()->effectiveDevicePixelRatio();
    const double shown = fittedSize().width() * screenScale;
    double width = std::min(m_image.width(), maxTextureSide);
    int level = 0;
    // Example: a 4000-wide picture shown 900 pixels wide halves to 2000, then 1000, and stops
    // because 500 is below 900, giving level 2.
    while (width / 2 >= shown && width >= 2 && level < maxLevels - 1) {
        width /= 2;
        ++level;
    }
    return level;
}

const QImage &StageImage::levelImage(int level)
{
    if (m_levels.empty()) {
        // Level 0 is the picture itself, or a copy shrunk so its longest side is maxTextureSide.
        m_levels.push_back(std::max(m_image.width(), m_image.height()) > maxTextureSide
                               ? m_image.scaled(maxTextureSide, maxTextureSide, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation)
                               : m_image);
    }
    while (int(m_levels.size()) <= level) {
        const QImage &last = m_levels.back();
        // Each level halves the one before, with a floor of 1 pixel per side; asking for level 3
        // builds any missing levels up to it.
        m_levels.push_back(last.scaled(std::max(last.width() / 2, 1), std::max(last.height() / 2, 1),
                                       Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return m_levels[size_t(level)];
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
    const bool software = drawnInSoftware(window());
    const int level = software ? levelWanted() : 0;
    if (m_newImage || level != m_level) {
        m_level = level;
        // The texture comes from the level's image; with hardware the level is always 0, so this
        // is the full picture.
        node->setTexture(window()->createTextureFromImage(levelImage(level), QQuickWindow::TextureHasMipmaps));
        if (!software)
            m_levels.clear();  // the texture holds the pixels
        m_newImage = false;
    }
    // Mipmap filtering only has an effect when the texture actually has mipmaps.
    node->setFiltering(QSGTexture::Linear);
    node->setMipmapFiltering(QSGTexture::Linear);
    const QSizeF fitted = fittedSize();
    node->setRect(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted));
    return node;
}
