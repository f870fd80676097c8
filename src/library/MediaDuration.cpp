// GLib names a struct member "signals", which Qt defines as a keyword: GStreamer first.
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include "library/MediaDuration.h"

#include "playback/GStreamer.h"

#include <QFile>

#include <memory>

namespace MediaDuration {

namespace {

// Deleter that lets std::unique_ptr release the discoverer and its info with g_object_unref on
// every return path, including the early ones.
template <typename T> struct Unref
{
    void operator()(T *object) const { g_object_unref(object); }
};

}  // namespace

std::optional<double> discover(const QString &path)
{
    GStreamer::initialise();
    GError *error = nullptr;
    // The discoverer gives up on a file after five seconds. If it cannot be made, the pointer is
    // null and the error is cleared without being reported.
    const std::unique_ptr<GstDiscoverer, Unref<GstDiscoverer>> discoverer(gst_discoverer_new(5 * GST_SECOND, &error));
    g_clear_error(&error);
    if (!discoverer)
        return std::nullopt;
    const std::unique_ptr<gchar, decltype(&g_free)> uri(
        gst_filename_to_uri(QFile::encodeName(path).constData(), nullptr), &g_free);
    if (!uri)
        return std::nullopt;
    const std::unique_ptr<GstDiscovererInfo, Unref<GstDiscovererInfo>> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &error));
    g_clear_error(&error);
    // Any result other than GST_DISCOVERER_OK, such as a timeout or a missing plugin, yields no
    // duration.
    if (!info || gst_discoverer_info_get_result(info.get()) != GST_DISCOVERER_OK)
        return std::nullopt;
    const GstClockTime duration = gst_discoverer_info_get_duration(info.get());
    // A duration of GST_CLOCK_TIME_NONE or zero counts as unknown, not as a video of no length.
    if (!GST_CLOCK_TIME_IS_VALID(duration) || duration == 0)
        return std::nullopt;
    // Nanoseconds to seconds, e.g. 90500000000 ns gives 90.5.
    return double(duration) / GST_SECOND;
}

}  // namespace MediaDuration
