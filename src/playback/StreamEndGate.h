#pragma once

#include <gst/gst.h>

// Keeps GStreamer 1.22's decodebin3 from losing track of an input it still holds.
//
// uridecodebin3 splits a file into its streams, each entering decodebin3 on an
// input of its own through a passthrough element. Whenever an input's first data
// arrives, decodebin3 forgets every input stream that has already ended, but keeps
// their passthrough elements; taking that decodebin3 down later (any change to
// READY or NULL, or disposing it) dereferences the forgotten stream and crashes.
// A short file read at once easily ends one stream before another's first data.
//
// The gate holds back the end of each input until every linked input has had its
// first data (or its own end), so no stream has ended when decodebin3 forgets
// ended ones. A flush drops an end held back; ends held at teardown are dropped.
namespace StreamEndGate {

// Watches `playbin` (a playbin3) for its decodebin3, now and when one is added.
void attach(GstElement *playbin);

}  // namespace StreamEndGate
