/*
 * Copies a file sequentially into an unlinked cache file on a background thread, and serves that
 * copy to a GStreamer appsrc as random-access bytes. attach() gives the appsrc a Reader that holds
 * a shared reference and its own offset. needData() blocks in waitFor() until m_copied passes the
 * bytes asked for, then preads them; seekData() only moves the offset. m_lock and m_progress carry
 * progress from copy() to waiting readers, and m_stop and m_failed end their waits.
 */
#include "playback/SpooledSource.h"

#include "log/Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One MiB: the copier's read size, and the amount served when appsrc asks for an unspecified
// length (guint(-1)).
constexpr qint64 chunk = 1 << 20;

// Unnamed from the start: nothing is left behind, whatever ends the process.
int openSpool()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Moxtrel/Playback");
    QDir().mkpath(folder);
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/spool-XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.constData());
    return fd;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

// One appsrc's place in the file; the appsrc owns it.
struct SpooledSource::Reader
{
    std::shared_ptr<SpooledSource> source;
    GstPad *pad = nullptr;
    qint64 offset = 0;
    ~Reader()
    {
        if (pad)
            gst_object_unref(pad);
    }
};

SpooledSource::SpooledSource(const QString &path)
{
    const int from = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    m_spool = openSpool();
    // A size of zero or less counts as failure, because appsrc is given the length up front. If
    // the spool was opened anyway, the destructor closes it.
    if (from < 0 || m_spool < 0 || ::fstat(from, &info) != 0 || info.st_size <= 0) {
        Log::warning(Log::Area::app, QStringLiteral("Player: a file that can't seek couldn't be copied to the cache"));
        if (from >= 0)
            ::close(from);
        m_failed = true;
        return;
    }
    m_size = info.st_size;
    // Started last, once m_size is set. The thread captures this, so the object must stay in place
    // until the destructor joins it.
    m_copier = std::thread([this, from] { copy(from); });
}

SpooledSource::~SpooledSource()
{
    // copy() and waitFor() check m_stop on each round, so the join waits for at most one chunk's
    // read and write.
    m_stop = true;
    if (m_copier.joinable())
        m_copier.join();
    if (m_spool >= 0)
        ::close(m_spool);
}

void SpooledSource::copy(int from)
{
    std::vector<char> buffer(chunk);
    while (!m_stop && m_copied < m_size) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero before m_size bytes (the file shrank) is a failure too, as is a failed
        // write.
        if (got <= 0 || !writeAll(m_spool, buffer.data(), got)) {
            Log::warning(Log::Area::app, QStringLiteral("Player: copying a file that can't seek stopped at %1 of %2 bytes")
                                             .arg(m_copied.load())
                                             .arg(m_size));
            m_failed = true;
            break;
        }
        // m_copied is raised under the same lock waitFor() checks it under, so a waiter cannot
        // miss this notification between its check and its wait.
        std::lock_guard guard(m_lock);
        m_copied += got;
        m_progress.notify_all();
    }
    ::close(from);
    // Wakes waiters one last time after a failure or stop, so they see m_failed or m_stop without
    // waiting out their 20 ms.
    std::lock_guard guard(m_lock);
    m_progress.notify_all();
}

void SpooledSource::attach(GstElement *appsrc)
{
    // The shared_ptr keeps this object alive while the appsrc holds the Reader; shared_from_this()
    // needs this to be owned by a shared_ptr already.
    auto *reader = new Reader {shared_from_this(), gst_element_get_static_pad(appsrc, "src"), 0};
    // Random access makes appsrc call seekData, and the size lets the demuxer know the length
    // before the copy reaches the end.
    g_object_set(appsrc, "stream-type", GST_APP_STREAM_TYPE_RANDOM_ACCESS, "format", GST_FORMAT_BYTES, "size",
                 gint64(m_size), nullptr);
    GstAppSrcCallbacks callbacks {};
    callbacks.need_data = needData;
    callbacks.seek_data = seekData;
    gst_app_src_set_callbacks(GST_APP_SRC(appsrc), &callbacks, reader,
                              [](gpointer data) { delete static_cast<Reader *>(data); });
}

bool SpooledSource::waitFor(qint64 end, GstPad *pad)
{
    using namespace std::chrono_literals;
    std::unique_lock guard(m_lock);
    // A flush (a seek, or the pipeline stopping) only shows on the pad: look every 20 ms.
    while (m_copied < end && !m_failed && !m_stop && !(pad && GST_PAD_IS_FLUSHING(pad)))
        m_progress.wait_for(guard, 20ms);
    return m_copied >= end;
}

// The streaming thread asks for `length` bytes at the reader's offset: they are
// handed over once copied, whole, as the demuxer wants them.
void SpooledSource::needData(GstAppSrc *src, guint length, gpointer data)
{
    auto *reader = static_cast<Reader *>(data);
    SpooledSource &self = *reader->source;
    if (reader->offset >= self.m_size) {
        gst_app_src_end_of_stream(src);
        return;
    }
    // For example, with m_size 3,000,000 and offset 2,999,000, a request for 4096 bytes shrinks to
    // 1000.
    const qint64 size = std::min<qint64>(length == guint(-1) ? chunk : length, self.m_size - reader->offset);
    if (!self.waitFor(reader->offset + size, reader->pad)) {
        if (self.m_failed) {
            GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The file couldn't be read to its end."), (nullptr));
            gst_app_src_end_of_stream(src);
        }
        // Not failed means a flush or stop: nothing is pushed and the offset stays where it was.
        return;
    }
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, gsize(size), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // pread leaves the descriptor's file position alone, so it does not disturb the copier's
    // writes through the same descriptor.
    const ssize_t got = ::pread(self.m_spool, map.data, size_t(size), reader->offset);
    gst_buffer_unmap(buffer, &map);
    if (got != size) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The cache file couldn't be read."), (nullptr));
        gst_app_src_end_of_stream(src);
        return;
    }
    GST_BUFFER_OFFSET(buffer) = guint64(reader->offset);
    reader->offset += size;
    gst_app_src_push_buffer(src, buffer);
}

gboolean SpooledSource::seekData(GstAppSrc *, guint64 offset, gpointer data)
{
    auto *reader = static_cast<Reader *>(data);
    // An offset equal to the size is accepted: the next needData then ends the stream.
    if (qint64(offset) > reader->source->m_size)
        return FALSE;
    reader->offset = qint64(offset);
    return TRUE;
}
