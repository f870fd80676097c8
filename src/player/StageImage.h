#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <vector>

// A picture or cover drawn to fit its item, keeping its aspect, from a texture of
// the picture's own pixels (mipmapped; drawn in software, from the halving that
// suits its size on screen): the stage's zoom scales this item, so what it shows
// stays sharp up to 1:1 and beyond instead of blowing up a window-sized copy.
class StageImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    // The longest side of the texture; a larger picture is shrunk to it (at most
    // 256 MB of texture, within what graphics hardware takes).
    static constexpr int maxTextureSide = 8192;

    explicit StageImage(QQuickItem *parent = nullptr);
    QImage image() const { return m_image; }
    void setImage(const QImage &image);

signals:
    void imageChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    static constexpr int maxLevels = 12;
    QSizeF fittedSize() const;
    int levelWanted() const;
    const QImage &levelImage(int level);

    QImage m_image;
    std::vector<QImage> m_levels;  // the picture (at most maxTextureSide), then its halvings
    int m_level = 0;
    bool m_newImage = false;
    QMetaObject::Connection m_zoomWatch;
};
