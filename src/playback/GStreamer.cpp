/*
 * Runs gst_init at most once, passing no command-line arguments.
 */
#include "playback/GStreamer.h"

#include <gst/gst.h>

#include <mutex>

namespace GStreamer {

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

}  // namespace GStreamer
