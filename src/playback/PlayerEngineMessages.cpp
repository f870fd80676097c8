// The engine's side of GStreamer's bus and streaming threads: errors and retries,
// the end, preroll and seeks done, tags, streams, caps and frames.
#include "playback/PlayerEngineGst.h"
#include "playback/SpooledSource.h"

#include "log/LaunchTrace.h"
#include "log/Log.h"

#include <QTimer>

using namespace PlayerGst;

void PlayerEngine::handleMessage(void *data)
{
    auto *message = static_cast<GstMessage *>(data);
    if (m_status == Status::Failed)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        handleError(message);
        break;
    case GST_MESSAGE_EOS:
        handleEndOfStream();
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline->playbin.get()))
            handleAsyncDone();
        break;
    case GST_MESSAGE_TAG:
        handleTags(message);
        break;
    case GST_MESSAGE_STREAMS_SELECTED:
        handleStreams(message);
        break;
    case GST_MESSAGE_STREAM_COLLECTION:
        handleCollection(message);
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        updateDuration();
        break;
    default:
        break;
    }
}

void PlayerEngine::handleError(void *data)
{
    GError *rawError = nullptr;
    gchar *rawDebug = nullptr;
    auto *message = static_cast<GstMessage *>(data);
    gst_message_parse_error(message, &rawError, &rawDebug);
    GOwned<GError, g_error_free> error(rawError);
    GOwned<gchar, g_free> debug(rawDebug);
    const QString text = plainError(error.get());
    Log::warning(Log::Area::app,
                 QStringLiteral("Playback failed in %1: %2")
                     .arg(QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
                          error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error")));
    if (retryStream(error && error->domain == GST_RESOURCE_ERROR))
        return;
    fail(text);
}

// A playlist that is still being written can trip the HLS reader when it turns
// from growing to finished under its feet, and GStreamer 1.22's reader fails a
// stream of one segment that it fetched before showing its pads, more often on a
// busy machine. The stream itself is fine, so the same place is opened again a
// few times before the error stands. A server that refused at first (a playlist
// asked for too early) has a count of its own, so it leaves the reader's intact.
bool PlayerEngine::retryStream(bool refused)
{
    const bool stream = m_url.scheme() == QLatin1String("http") || m_url.scheme() == QLatin1String("https");
    int &tries = refused ? m_refusedRetries : m_streamRetries;
    if (!stream || tries >= maxStreamRetries)
        return false;
    ++tries;
    const double at = m_reloadPosition.value_or(m_prerolled ? position() : 0.0);
    m_timer->stop();
    dropPipeline();
    QTimer::singleShot(500, this, [this, url = m_url, at] {
        if (m_url != url || m_pipeline || m_status == Status::Failed || m_status == Status::Idle)
            return;
        Log::info(Log::Area::app, QStringLiteral("Player: reopening the stream at %1 s").arg(at, 0, 'f', 1));
        // Before the first preroll the item is still loading and starts where asked.
        if (m_status == Status::Ready)
            m_reloadPosition = at;
        m_prerolled = false;
        m_appliedRate = 0.f;
        if (buildPipeline())
            startPreroll();
    });
    return true;
}

// GStreamer 1.22's decodebin3 can, rarely and mostly on a busy machine, expose one
// stream of a file and never the other, leaving the first preroll waiting
// forever. A fresh pipeline does not repeat it, so a load that shows nothing for
// a while starts over at the same place; a slow source only loses a few seconds.
void PlayerEngine::reloadStuckItem()
{
    if (!m_pipeline || m_prerolled)
        return;
    // A file read through a copy may wait for the copy to reach its index: not stuck
    // while the copy moves on.
    if (m_spool && m_spool->copied() > m_spoolSeen) {
        m_spoolSeen = m_spool->copied();
        m_loadWatchdog->start();
        return;
    }
    // A load that stays stuck after fresh starts is not coming: failing lets the
    // caller convert the file or say so, where waiting would show a spinner for ever.
    if (m_loadRetries >= maxLoadRetries) {
        Log::warning(Log::Area::app, QStringLiteral("Player: the item never loaded; giving up"));
        fail(tr("This item couldn't be played."));
        return;
    }
    ++m_loadRetries;
    Log::info(Log::Area::app,
              QStringLiteral("Player: the item did not load in %1 s; opening it again").arg(loadWatchdogMs / 1000));
    dropPipeline();
    if (buildPipeline())
        startPreroll();
}

void PlayerEngine::handleEndOfStream()
{
    if (m_reloadPosition)
        return;
    m_atEnd = true;
    if (m_pipeline)
        gst_element_set_state(m_pipeline->playbin.get(), GST_STATE_PAUSED);
    if (m_rate != 0.f) {
        m_rate = 0.f;
        emit rateChanged();
    }
    updateDuration();
    emit timeReport(position());
    emit endOfStream();
}

void PlayerEngine::handleAsyncDone()
{
    if (!m_prerolled) {
        m_prerolled = true;
        m_loadWatchdog->stop();
        readVideoCaps();
        updateDuration();
        if (m_reloadPosition) {
            const double at = *std::exchange(m_reloadPosition, std::nullopt);
            startSeek(at, true, m_rate);
        } else {
            setStatus(Status::Ready);
        }
        if (m_deferredSeek) {
            const auto [at, exact] = *std::exchange(m_deferredSeek, std::nullopt);
            startSeek(at, exact, m_rate);
        }
        m_timer->start();
        m_subtitleTimer->start();
        applyRate();
        if (m_wantedAudio || m_wantedText)
            sendSelection();
        if (!m_seekTarget)
            emit timeReport(position());
        return;
    }
    // The end of a flushing seek (or of a rate change, which is one).
    readVideoCaps();
    if (m_queuedSeek) {
        sendQueuedSeek();
        return;
    }
    m_seekInFlight = false;
    m_seekWatchdog->stop();
    if (m_seekTarget) {
        m_seekTarget.reset();
        finishSeeks(true);
        emit timeReport(position());
    }
}

void PlayerEngine::handleTags(void *data)
{
    GstTagList *list = nullptr;
    gst_message_parse_tag(static_cast<GstMessage *>(data), &list);
    if (!list)
        return;
    GOwned<GstTagList, gst_tag_list_unref> tags(list);
    readTextTags(list);

    gchar *rawOrientation = nullptr;
    if (gst_tag_list_get_string(list, GST_TAG_IMAGE_ORIENTATION, &rawOrientation)) {
        GOwned<gchar, g_free> orientation(rawOrientation);
        const int degrees = rotationFromTag(orientation.get());
        if (degrees != m_rotation) {
            m_rotation = degrees;
            if (m_surface)
                m_surface->setRotation(m_rotation);
            readVideoCaps();
            emit naturalSizeChanged();
        }
    }

    if (!m_cover.isNull())
        return;
    for (const char *tag : {GST_TAG_IMAGE, GST_TAG_PREVIEW_IMAGE}) {
        GstSample *rawSample = nullptr;
        if (!gst_tag_list_get_sample(list, tag, &rawSample))
            continue;
        SamplePtr sample(rawSample);
        GstBuffer *buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        QImage image;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            image = QImage::fromData(map.data, int(map.size));
            gst_buffer_unmap(buffer, &map);
        }
        if (!image.isNull()) {
            m_cover = image;
            emit coverImageChanged();
            return;
        }
    }
}

// Tags come in several messages (container, then each stream); the first word on
// each field stands.
void PlayerEngine::readTextTags(const void *data)
{
    const auto *list = static_cast<const GstTagList *>(data);
    Tags tags = m_tags;
    const auto take = [list](const char *tag, QString &field) {
        gchar *raw = nullptr;
        if (!field.isEmpty() || !gst_tag_list_get_string(list, tag, &raw))
            return;
        GOwned<gchar, g_free> value(raw);
        field = QString::fromUtf8(value.get()).trimmed();
    };
    take(GST_TAG_TITLE, tags.title);
    take(GST_TAG_ARTIST, tags.artist);
    if (tags.artist.isEmpty())
        take(GST_TAG_ALBUM_ARTIST, tags.artist);
    take(GST_TAG_ALBUM, tags.album);
    if (tags != m_tags) {
        m_tags = tags;
        emit tagsChanged();
    }
}

void PlayerEngine::handleStreams(void *data)
{
    auto *message = static_cast<GstMessage *>(data);
    bool audio = false;
    bool video = false;
    QList<QByteArray> ids;
    const guint count = gst_message_streams_selected_get_size(message);
    for (guint i = 0; i < count; ++i) {
        GOwned<GstStream, gst_object_unref> stream(gst_message_streams_selected_get_stream(message, i));
        const GstStreamType type = gst_stream_get_stream_type(stream.get());
        audio = audio || (type & GST_STREAM_TYPE_AUDIO);
        video = video || (type & GST_STREAM_TYPE_VIDEO);
        ids << QByteArray(gst_stream_get_stream_id(stream.get()));
    }
    noteSelected(ids);
    if (audio != m_hasAudio || video != m_hasVideo) {
        m_hasAudio = audio;
        m_hasVideo = video;
        emit tracksChanged();
    }
}

void PlayerEngine::readVideoCaps()
{
    if (!m_pipeline)
        return;
    ElementPtr pad(reinterpret_cast<GstElement *>(gst_element_get_static_pad(m_pipeline->videoSink, "sink")));
    CapsPtr caps(pad ? gst_pad_get_current_caps(GST_PAD(pad.get())) : nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps.get()))
        return;
    const QSize shown = displaySize(info);
    if (GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0)
        m_frameDuration = double(GST_VIDEO_INFO_FPS_D(&info)) / GST_VIDEO_INFO_FPS_N(&info);
    const QSize size = (m_rotation == 90 || m_rotation == 270) ? shown.transposed() : shown;
    if (size != m_naturalSize) {
        m_naturalSize = size;
        emit naturalSizeChanged();
    }
}

void PlayerEngine::deliverPendingFrame()
{
    if (m_relay && m_relay->hasFrame())
        deliverFrame();
}

void PlayerEngine::deliverFrame()
{
    if (!m_relay)
        return;
    double time = -1;
    const VideoFrame frame = m_relay->takeFrame(time);
    if (time >= 0)
        m_lastFrameTime = time;
    if (m_naturalSize.isEmpty())
        readVideoCaps();
    if (m_surface && frame.isValid()) {
        LaunchTrace::mark("first video frame handed to the window");
        m_surface->setVideoFrame(frame);
    }
}

void PlayerEngine::report()
{
    updateDuration();
    refreshTrackTags();
    emit timeReport(position());
}

void PlayerEngine::updateDuration()
{
    if (!m_pipeline || !m_prerolled)
        return;
    gint64 length = 0;
    if (!gst_element_query_duration(m_pipeline->playbin.get(), GST_FORMAT_TIME, &length) || length <= 0)
        return;
    const double seconds = toSeconds(length);
    if (std::fabs(seconds - m_duration) > 1e-6) {
        m_duration = seconds;
        emit durationChanged();
    }
}
