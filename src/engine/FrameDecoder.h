#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <optional>

struct AvVideo;

// Still pictures of a video, decoded in process by libavformat and libavcodec (in the
// codecs module, loaded at the first open): no tool to start, software decoders only,
// one thread, a key-frame seek and a single decoded frame per picture. Open once, then take as many frames as wanted (a
// seek strip takes hundreds). Blocking; use one object on one thread at a time.
class FrameDecoder
{
public:
    struct Frame
    {
        QImage image;
        double seconds = 0;  // where the frame sits, from the start of the video
    };

    // `cancel`, when given, stops reading as soon as it turns true.
    explicit FrameDecoder(const std::atomic_bool *cancel = nullptr);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder &) = delete;
    FrameDecoder &operator=(const FrameDecoder &) = delete;

    // False when the file cannot be read or has no video stream that decodes in software.
    bool open(const QString &path);
    bool isOpen() const;
    // Seconds; 0 when the container does not tell.
    double duration() const;
    // The key frame at or before `seconds` (the first frame when there is none),
    // `width` pixels wide with the height following the shown shape, rounded to even;
    // turned as the video says it should be shown. None when nothing decodes.
    std::optional<Frame> frameAt(double seconds, int width);

    // The picture a song carries (its cover: the attached picture stream), null when
    // it has none. Read from the file's header; nothing is decoded but the picture.
    static QImage cover(const QString &path);

private:
    const std::atomic_bool *m_cancel;
    AvVideo *m_video = nullptr;  // the codecs module's; closed there
};
