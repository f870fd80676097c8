#pragma once

#include <QString>

#include <optional>

// A video's duration read in process by GStreamer's discoverer, which stops at the
// demuxer: far cheaper than starting ffprobe, whose start-up alone costs as much as a
// whole frame grab. Blocking and thread-safe; none when GStreamer cannot tell.
namespace MediaDuration {

std::optional<double> discover(const QString &path);

}  // namespace MediaDuration
