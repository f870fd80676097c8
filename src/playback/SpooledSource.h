#pragma once

// GStreamer first: some GLib headers use the word Qt defines as a macro.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// A file that can only be read from its start to its end, served to playbin3 as a
// seekable source. GVfs gives an FTP share's files that way (its FTP streams
// cannot seek, so its FUSE files refuse lseek): read straight, the demuxer works
// in push mode, never learns the length and cannot seek. Here a thread copies the
// file in order into an unnamed cache file, and each read waits until the copy
// has passed what it asks for, so the demuxer reads the index wherever it lies.
class SpooledSource : public std::enable_shared_from_this<SpooledSource>
{
public:
    // The playbin3 address that asks for the source attach() fills.
    static constexpr const char *uri = "appsrc://";

    // Starts copying at once; an empty or unreadable file reads as failed.
    explicit SpooledSource(const QString &path);
    ~SpooledSource();  // stops the copy; the cache file goes with its descriptor
    SpooledSource(const SpooledSource &) = delete;
    SpooledSource &operator=(const SpooledSource &) = delete;

    // Serves the file through `appsrc` (made by playbin3 for `uri`), which keeps a
    // reference to this until it goes.
    void attach(GstElement *appsrc);
    // Bytes copied so far: a load still copying is not stuck.
    qint64 copied() const { return m_copied; }

private:
    struct Reader;
    static void needData(GstAppSrc *src, guint length, gpointer data);
    static gboolean seekData(GstAppSrc *src, guint64 offset, gpointer data);
    // Waits until [offset, offset + length) is copied, the copy failed or `pad`
    // flushes; true when the bytes are there.
    bool waitFor(qint64 end, GstPad *pad);
    void copy(int from);

    int m_spool = -1;
    qint64 m_size = 0;
    std::atomic<qint64> m_copied {0};
    std::atomic<bool> m_failed {false};
    std::atomic<bool> m_stop {false};
    std::mutex m_lock;
    std::condition_variable m_progress;
    std::thread m_copier;
};
