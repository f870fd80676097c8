/*
 * Keeps the latest frame and rotation and emits only on a change; an invalid frame after another
 * invalid one is dropped.
 */
#include "playback/VideoSurface.h"

void VideoSurface::setVideoFrame(const VideoFrame &frame)
{
    if (!frame.isValid() && !m_frame.isValid())
        return;
    m_frame = frame;
    emit videoFrameChanged(m_frame);
}

void VideoSurface::setRotation(int degrees)
{
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    emit rotationChanged();
}
