#pragma once

#include "playback/VideoSurface.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The video drawn to fit its item, keeping the frame's shown aspect and turned as
// the stream's tags say: the engine's frames arrive through `surface()`.
class StageVideo : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit StageVideo(QQuickItem *parent = nullptr);
    VideoSurface *surface() const { return m_surface; }

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;

private:
    VideoSurface *m_surface;
    bool m_newFrame = false;
};
