/*
 * Shows the frames of its VideoSurface in one scene-graph branch. The surface's frame signal marks
 * a new frame and schedules a repaint; its rotation signal only schedules one. updatePaintNode
 * uploads the frame image when one is marked and sets a transform that turns the image about the
 * item's centre.
 */
#include "player/StageVideo.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTransformNode>

StageVideo::StageVideo(QQuickItem *parent) : QQuickItem(parent), m_surface(new VideoSurface(this))
{
    setFlag(ItemHasContents, true);
    // Only a new frame needs a fresh texture; a rotation change reuses the current one.
    connect(m_surface, &VideoSurface::videoFrameChanged, this, [this] {
        m_newFrame = true;
        update();
    });
    connect(m_surface, &VideoSurface::rotationChanged, this, &QQuickItem::update);
}

// A transform node (the frame's turn about the item's centre) over one image node.
QSGNode *StageVideo::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *turn = static_cast<QSGTransformNode *>(old);
    const VideoFrame &frame = m_surface->videoFrame();
    if (!frame.isValid() || width() <= 0 || height() <= 0) {
        delete turn;
        m_newFrame = true;  // a node made later needs its texture
        return nullptr;
    }
    QSGImageNode *image = nullptr;
    if (!turn) {
        turn = new QSGTransformNode;
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        image->setFiltering(QSGTexture::Linear);
        turn->appendChildNode(image);
        m_newFrame = true;
    } else {
        // The image node is the transform node's only child, appended when the branch was made.
        image = static_cast<QSGImageNode *>(turn->firstChild());
    }
    if (m_newFrame) {
        image->setTexture(window()->createTextureFromImage(frame.image));
        m_newFrame = false;
    }
    const int degrees = m_surface->rotation();
    const bool sideways = degrees == 90 || degrees == 270;
    // The fit uses the size as it looks after the turn, then transposes back because the rectangle
    // is laid out before rotation. Example: a 1920×1080 frame turned 90 in an 800×800 item fits as
    // 450×800, is laid out as 800×450, then rotated.
    const QSizeF shown = sideways ? frame.displaySize.transposed() : frame.displaySize;
    QSizeF fitted = shown.scaled(size(), Qt::KeepAspectRatio);
    if (sideways)
        fitted.transpose();
    const QPointF centre(width() / 2, height() / 2);
    image->setRect(QRectF(centre - QPointF(fitted.width() / 2, fitted.height() / 2), fitted));
    // Translating, rotating, then translating back turns the image about the item's centre rather
    // than its origin.
    QMatrix4x4 matrix;
    matrix.translate(float(centre.x()), float(centre.y()));
    matrix.rotate(float(degrees), 0, 0, 1);
    matrix.translate(float(-centre.x()), float(-centre.y()));
    turn->setMatrix(matrix);
    return turn;
}
