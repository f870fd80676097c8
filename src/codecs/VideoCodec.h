#pragma once

#include "platform/CodecCalls.h"

// The libav half of the codecs module.
namespace VideoCodec {
AvVideo *open(const QString &path, const std::atomic_bool *cancel);
void close(AvVideo *video);
double duration(const AvVideo *video);
std::optional<CodecCalls::Frame> frameAt(AvVideo *video, double seconds, int width);
QImage cover(const QString &path);
CodecCalls::Tags tags(const QString &path);
}  // namespace VideoCodec
