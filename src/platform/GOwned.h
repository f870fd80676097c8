#pragma once

#include <memory>

// The owning pointer for GLib, GObject, GStreamer and libvips handles: the release
// function is part of the type, so the handle goes back exactly once, on every path.
//     using ElementPtr = GOwned<GstElement, gst_object_unref>;
// Needs no GLib header of its own; the caller names a release function it has.
template <auto release> struct GRelease
{
    template <typename T> void operator()(T *handle) const
    {
        if (handle)
            release(handle);
    }
};

template <typename T, auto release> using GOwned = std::unique_ptr<T, GRelease<release>>;
