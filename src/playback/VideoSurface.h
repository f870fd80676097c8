#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

// One decoded picture of the video in the pixels the window draws (32-bit RGB, the
// decoder's own memory where it can be), with when it shows and the aspect it is
// shown at (`displaySize`: the pixel aspect applied).
struct VideoFrame
{
    QImage image;
    QSize displaySize;
    qint64 startTime = -1;  // microseconds of stream time; -1 when unknown
    bool isValid() const { return !image.isNull(); }
};

Q_DECLARE_METATYPE(VideoFrame)

// Where the engine hands its frames over, on the main thread, with the turn its
// stream's tags ask for (0, 90, 180 or 270 degrees clockwise), and the window's
// video item takes them from.
class VideoSurface : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    const VideoFrame &videoFrame() const { return m_frame; }
    void setVideoFrame(const VideoFrame &frame);
    int rotation() const { return m_rotation; }
    void setRotation(int degrees);

signals:
    void videoFrameChanged(const VideoFrame &frame);
    void rotationChanged();

private:
    VideoFrame m_frame;
    int m_rotation = 0;
};
