#pragma once

namespace GStreamer {

// Initialises GStreamer once for the process; callers on other threads wait until
// its plugin registry is loaded. gst_is_initialized() turns true before that, so a
// thread that checks it while another initialises finds no elements.
void initialise();

}  // namespace GStreamer
