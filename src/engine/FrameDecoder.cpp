/*
 * Wraps one video handle from the codecs module. open() closes any handle held before taking a new
 * one. duration() and frameAt() pass calls on to the module, and give 0 or nothing while no handle
 * is held. The destructor closes the handle, so the object is its only owner.
 */
#include "engine/FrameDecoder.h"

#include "platform/CodecCalls.h"
#include "platform/CodecModule.h"

#include <utility>

FrameDecoder::FrameDecoder(const std::atomic_bool *cancel) : m_cancel(cancel) {}

FrameDecoder::~FrameDecoder()
{
    if (m_video)
        CodecModule::calls().videoClose(m_video);
}

bool FrameDecoder::isOpen() const
{
    return m_video != nullptr;
}

bool FrameDecoder::open(const QString &path)
{
    const CodecCalls &calls = CodecModule::calls();
    // A reopen closes the earlier handle first, so it never leaks; a failed open leaves the
    // decoder closed.
    if (m_video)
        calls.videoClose(std::exchange(m_video, nullptr));
    m_video = calls.videoOpen(path, m_cancel);
    return m_video != nullptr;
}

QImage FrameDecoder::cover(const QString &path)
{
    return CodecModule::calls().audioCover(path);
}

double FrameDecoder::duration() const
{
    return m_video ? CodecModule::calls().videoDuration(m_video) : 0;
}

std::optional<FrameDecoder::Frame> FrameDecoder::frameAt(double seconds, int width)
{
    if (!m_video)
        return std::nullopt;
    const std::optional<CodecCalls::Frame> frame = CodecModule::calls().videoFrameAt(m_video, seconds, width);
    if (!frame)
        return std::nullopt;
    return Frame {frame->image, frame->seconds};
}
