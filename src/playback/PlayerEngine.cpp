/*
 * Drives a playbin3 pipeline for one item at a time, from the main thread. open() builds the
 * pipeline and starts its preroll into paused. Bus messages, video frames and text cues arrive on
 * GStreamer threads and reach the engine through a shared Relay, of which each callback holds its
 * own heap copy. Rate, seek and reload requests wait for preroll; flushing seeks go one at a time,
 * with a later one queuing behind the one in flight. Old pipelines are stopped on a pool thread,
 * and four timers drive reports, the load and seek watchdogs and subtitle updates.
 */
#include "playback/PlayerEngineGst.h"

#include "engine/InputFile.h"
#include "log/LaunchTrace.h"
#include "log/Log.h"
#include "playback/AudioTapElement.h"
#include "playback/GStreamer.h"
#include "playback/PlayerAudioEffects.h"
#include "playback/SpooledSource.h"
#include "playback/StreamEndGate.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

using namespace PlayerGst;

namespace {

// Installed as the bus's synchronous handler, so it runs on the posting thread. Only these types
// reach the relay, and returning GST_BUS_DROP keeps every message off the bus's own queue.
GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *relay = static_cast<std::shared_ptr<PlayerEngine::Relay> *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_TAG:
    case GST_MESSAGE_STREAMS_SELECTED:
    case GST_MESSAGE_STREAM_COLLECTION:
    case GST_MESSAGE_DURATION_CHANGED:
        (*relay)->post(message);
        break;
    default:
        break;
    }
    // A dropped message is the handler's to release; each one kept its source
    // element, and so the whole pipeline, alive.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Destroy notify for the heap shared_ptr each callback receives; it releases that copy's share of
// the relay.
void deleteRelay(gpointer data)
{
    delete static_cast<std::shared_ptr<PlayerEngine::Relay> *>(data);
}

void onSourceSetup(GstElement *, GstElement *source, gpointer data)
{
    // Only an appsrc source is handed to the spool; any other source is left alone.
    if (GST_IS_APP_SRC(source))
        (*static_cast<std::shared_ptr<SpooledSource> *>(data))->attach(source);
}

void deleteSpool(gpointer data, GClosure *)
{
    delete static_cast<std::shared_ptr<SpooledSource> *>(data);
}

GstFlowReturn onPreroll(GstAppSink *sink, gpointer data)
{
    LaunchTrace::mark("first video frame decoded (preroll)");
    // The sample wrapper releases the pulled sample after the relay has seen it. An empty pull
    // still returns OK, so streaming goes on.
    if (SamplePtr sample {gst_app_sink_pull_preroll(sink)})
        (*static_cast<std::shared_ptr<PlayerEngine::Relay> *>(data))->frame(sample.get());
    return GST_FLOW_OK;
}

GstFlowReturn onSample(GstAppSink *sink, gpointer data)
{
    if (SamplePtr sample {gst_app_sink_pull_sample(sink)})
        (*static_cast<std::shared_ptr<PlayerEngine::Relay> *>(data))->frame(sample.get());
    return GST_FLOW_OK;
}

GstFlowReturn onTextPreroll(GstAppSink *sink, gpointer data)
{
    if (SamplePtr sample {gst_app_sink_pull_preroll(sink)})
        (*static_cast<std::shared_ptr<PlayerEngine::Relay> *>(data))->cue(sample.get());
    return GST_FLOW_OK;
}

GstFlowReturn onTextSample(GstAppSink *sink, gpointer data)
{
    if (SamplePtr sample {gst_app_sink_pull_sample(sink)})
        (*static_cast<std::shared_ptr<PlayerEngine::Relay> *>(data))->cue(sample.get());
    return GST_FLOW_OK;
}

}  // namespace

void PlayerEngine::warmUp(std::function<void()> done)
{
    // Runs on the teardown pool, so initialisation and plugin loading stay off the caller's
    // thread; `done` is also called on that pool thread.
    teardownPool().start([done = std::move(done)] {
        GStreamer::initialise();
        LaunchTrace::mark("GStreamer initialised (warm-up)");
        // The plugins a local MP4 or an HLS stream goes through, decoders included.
        for (const char *name :
             {"playback", "coreelements", "typefindfunctions", "isomp4", "matroska", "videoparsersbad", "audioparsers",
              "libav", "videoconvertscale", "audioconvert", "audioresample", "audiofx", "volume", "app", "autodetect",
              "pulseaudio", "alsa", "adaptivedemux2", "soup"}) {
            // Each loaded plugin's reference is dropped at once; a name that is not installed just
            // yields null.
            GOwned<GstPlugin, gst_object_unref> loaded(gst_plugin_load_by_name(name));
        }
        chooseAudioSink();
        LaunchTrace::mark("playback plugins loaded (warm-up)");
        if (done)
            done();
    });
}

PlayerEngine::PlayerEngine(std::shared_ptr<PlayerAudioEffects> effects, QObject *parent)
    : QObject(parent), m_effects(std::move(effects)), m_timer(new QTimer(this)), m_loadWatchdog(new QTimer(this)),
      m_seekWatchdog(new QTimer(this)), m_subtitleTimer(new QTimer(this))
{
    GStreamer::initialise();
    // Registers the audio tap element during construction, before any open().
    AudioTapElement::registerElement();
    m_timer->setInterval(reportIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &PlayerEngine::report);
    // The load and seek watchdogs are single-shot: each start() arms one timeout.
    m_loadWatchdog->setSingleShot(true);
    m_loadWatchdog->setInterval(loadWatchdogMs);
    connect(m_loadWatchdog, &QTimer::timeout, this, &PlayerEngine::reloadStuckItem);
    m_seekWatchdog->setSingleShot(true);
    m_seekWatchdog->setInterval(seekWatchdogMs);
    connect(m_seekWatchdog, &QTimer::timeout, this, &PlayerEngine::sendQueuedSeek);
    m_subtitleTimer->setInterval(subtitleTickMs);
    connect(m_subtitleTimer, &QTimer::timeout, this, &PlayerEngine::updateSubtitle);
}

PlayerEngine::~PlayerEngine()
{
    // Nobody listens to an object going away; close() only releases here.
    blockSignals(true);
    close();
}

void PlayerEngine::setAudioSinkFactory(const QByteArray &factory)
{
    // Read by buildPipeline, so it only affects pipelines built after this call.
    m_audioSinkFactory = factory;
}

void PlayerEngine::open(const QUrl &url)
{
    // close() clears the previous item and leaves the status Idle before it becomes Loading.
    close();
    // Retry counters start over for each opened item; reload() does not touch them.
    m_streamRetries = 0;
    m_refusedRetries = 0;
    m_loadRetries = 0;
    m_spoolSeen = 0;
    // A local file that refuses seeking plays through a SpooledSource, and buildPipeline then
    // gives playbin the spool's URI.
    if (url.isLocalFile() && InputFile::refusesSeeking(url.toLocalFile())) {
        Log::info(Log::Area::app, QStringLiteral("Player: the file can't seek (a share); it plays from a copy"));
        m_spool = std::make_shared<SpooledSource>(url.toLocalFile());
    }
    if (m_url != url) {
        m_url = url;
        emit urlChanged();
    }
    m_rate = 0.f;
    // The rate starts at 0 (paused), so the item prerolls without playing.
    emit rateChanged();
    setStatus(Status::Loading);
    if (!buildPipeline())
        return;
    if (!startPreroll()) {
        // The element's own error message is already queued and says more; this
        // only covers an element that failed without one.
        QMetaObject::invokeMethod(
            this,
            [this, relay = m_relay] {
                // The relay check ignores this call when a newer open() or reload() has replaced
                // the pipeline; the status check ignores it when the element's own error already
                // failed the item.
                if (m_relay == relay && m_status == Status::Loading)
                    fail(tr("This item couldn't be played."));
            },
            Qt::QueuedConnection);
    }
}

bool PlayerEngine::buildPipeline()
{
    auto pipeline = std::make_unique<Pipeline>();
    pipeline->playbin.reset(gst_element_factory_make("playbin3", nullptr));
    GstElement *audioSink = gst_element_factory_make(audioSinkFor(m_audioSinkFactory).constData(), nullptr);
    GstElement *videoSink = nullptr;
    GstElement *videoOutput = makeVideoOutput(&videoSink);
    GstElement *textSink = gst_element_factory_make("appsink", nullptr);
    GstElement *filter = makeAudioFilter(m_effects, m_keepPitch);
    // If any part is missing, the floating elements already made are released and the item fails;
    // playbin belongs to the Pipeline being discarded.
    if (!pipeline->playbin || !audioSink || !videoOutput || !textSink || !filter) {
        for (GstElement *e : {audioSink, videoOutput, textSink, filter})
            dropFloating(e);
        fail(tr("The media framework is missing a part needed for playback."));
        return false;
    }
    // Sinks the floating reference so the Pipeline owns playbin outright.
    gst_object_ref_sink(pipeline->playbin.get());
    StreamEndGate::attach(pipeline->playbin.get());

    // sync is set only on sinks that have the property.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(audioSink), "sync"))
        g_object_set(audioSink, "sync", TRUE, nullptr);
    // A fresh relay for each pipeline; frames are wanted only while a surface is set.
    m_relay = std::make_shared<Relay>(this);
    m_relay->m_wantFrames = !m_surface.isNull();
    GstAppSinkCallbacks callbacks {};
    callbacks.new_preroll = onPreroll;
    callbacks.new_sample = onSample;
    // Each sink gets its own heap copy of the relay pointer, freed through deleteRelay.
    gst_app_sink_set_callbacks(GST_APP_SINK(videoSink), &callbacks, new std::shared_ptr<Relay>(m_relay), deleteRelay);

    // Text cues are sparse: this sink must never hold up the preroll.
    CapsPtr textCaps(gst_caps_from_string("text/x-raw"));
    g_object_set(textSink, "caps", textCaps.get(), "sync", TRUE, "async", FALSE, "enable-last-sample", FALSE,
                 "max-buffers", 8u, nullptr);
    GstAppSinkCallbacks textCallbacks {};
    textCallbacks.new_preroll = onTextPreroll;
    textCallbacks.new_sample = onTextSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(textSink), &textCallbacks, new std::shared_ptr<Relay>(m_relay),
                               deleteRelay);

    const QByteArray uri = m_spool ? QByteArray(SpooledSource::uri) : m_url.toEncoded();
    if (m_spool)
        g_signal_connect_data(pipeline->playbin.get(), "source-setup", G_CALLBACK(onSourceSetup),
                              new std::shared_ptr<SpooledSource>(m_spool), deleteSpool, GConnectFlags(0));
    // Volume and mute come from the engine, so a rebuilt pipeline keeps them.
    g_object_set(pipeline->playbin.get(), "uri", uri.constData(), "audio-sink", audioSink, "video-sink", videoOutput,
                 "text-sink", textSink, "audio-filter", filter, "flags", playFlags, "volume", double(m_volume), "mute",
                 gboolean(m_muted), nullptr);
    pipeline->videoSink = videoSink;
    pipeline->textSink = textSink;

    // The bus reference is dropped when the function returns; the sync handler stays installed on
    // the bus.
    ElementPtr bus(reinterpret_cast<GstElement *>(gst_element_get_bus(pipeline->playbin.get())));
    gst_bus_set_sync_handler(GST_BUS(bus.get()), onBusMessage, new std::shared_ptr<Relay>(m_relay), deleteRelay);
    m_pipeline = std::move(pipeline);
    return true;
}

// Sets the new pipeline towards its first preroll, watched for one that never
// comes (counted from here: a slow synchronous part of the change is not stuck).
bool PlayerEngine::startPreroll()
{
    LaunchTrace::mark("pipeline built");
    // Only a FAILURE return counts as not started; an async change counts as started.
    const bool started = gst_element_set_state(m_pipeline->playbin.get(), GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
    LaunchTrace::mark("pipeline set towards paused");
    // On timeout the watchdog calls reloadStuckItem.
    m_loadWatchdog->start();
    return started;
}

void PlayerEngine::close()
{
    m_timer->stop();
    m_loadWatchdog->stop();
    m_subtitleTimer->stop();
    // Pending seek callbacks are told false before the pipeline goes away.
    finishSeeks(false);
    dropPipeline();
    m_spool.reset();
    m_reloadPosition.reset();
    resetItemState();
    setStatus(Status::Idle);
}

void PlayerEngine::dropPipeline()
{
    // A new pipeline reports its own selection.
    m_selected.clear();
    // The relay is detached and dropped first; the old pipeline's callbacks keep only their own
    // copies of it.
    if (m_relay) {
        m_relay->detach();
        m_relay.reset();
    }
    if (!m_pipeline)
        return;
    // Seek bookkeeping belonged to the old pipeline and is cleared with it.
    m_seekInFlight = false;
    m_queuedSeek.reset();
    m_seekWatchdog->stop();
    // Moved into a shared_ptr so the pool task can own it; playbin is released when that task
    // ends.
    std::shared_ptr<Pipeline> old(m_pipeline.release());
    teardownPool().start([old, ready = m_stopWhen] {
        // m_stopWhen is copied into the task. While it reports not ready, the task polls every 10
        // ms for up to stopWaitMs, then stops the pipeline anyway.
        if (ready && !ready()) {
            // Silent meanwhile; a state change now would race the pads it is still adding.
            g_object_set(old->playbin.get(), "mute", TRUE, nullptr);
            const QDeadlineTimer deadline(stopWaitMs);
            while (!ready() && !deadline.hasExpired())
                QThread::msleep(10);
        }
        gst_element_set_state(old->playbin.get(), GST_STATE_NULL);
    });
}

// Each field is reset, and its signal emitted, only when the value actually changes, so resetting
// an already empty item emits nothing.
void PlayerEngine::resetItemState()
{
    m_error.clear();
    m_prerolled = false;
    m_atEnd = false;
    m_appliedRate = 0.f;
    m_seekTarget.reset();
    m_deferredSeek.reset();
    m_lastFrameTime = -1;
    m_frameDuration = 0;
    if (m_rate != 0.f) {
        m_rate = 0.f;
        emit rateChanged();
    }
    if (m_duration != 0) {
        m_duration = 0;
        emit durationChanged();
    }
    if (!m_naturalSize.isEmpty() || m_rotation != 0) {
        m_naturalSize = QSize();
        m_rotation = 0;
        if (m_surface)
            m_surface->setRotation(0);
        emit naturalSizeChanged();
    }
    if (m_hasAudio || m_hasVideo) {
        m_hasAudio = m_hasVideo = false;
        emit tracksChanged();
    }
    if (!m_cover.isNull()) {
        m_cover = QImage();
        emit coverImageChanged();
    }
    if (m_tags != Tags {}) {
        m_tags = {};
        emit tagsChanged();
    }
    m_wantedAudio.reset();
    m_wantedText.reset();
    m_videoStream.clear();
    m_seenCues.clear();
    if (!m_audioStreams.empty() || !m_textStreams.empty() || !m_external.isEmpty()) {
        m_audioStreams.clear();
        m_textStreams.clear();
        m_external.clear();
        emit trackListChanged();
    }
    if (m_audioIndex != -1 || m_textIndex != -1) {
        m_audioIndex = m_textIndex = -1;
        emit trackSelectionChanged();
    }
    if (!m_subtitleText.isEmpty()) {
        m_subtitleText.clear();
        emit subtitleTextChanged();
    }
}

void PlayerEngine::setRate(float rate)
{
    // Ignored when there is no item or the item failed.
    if (m_status == Status::Idle || m_status == Status::Failed)
        return;
    // Zero or negative means paused; any other rate is clamped to minRate..maxRate.
    const float wanted = rate <= 0.f ? 0.f : std::clamp(rate, minRate, maxRate);
    if (wanted == m_rate)
        return;
    m_rate = wanted;
    emit rateChanged();
    applyRate();
}

void PlayerEngine::playFrom(double seconds, float rate)
{
    if (m_status == Status::Idle || m_status == Status::Failed)
        return;
    // Here a rate of zero or below means normal speed, not pause.
    const float wanted = rate <= 0.f ? 1.f : std::clamp(rate, minRate, maxRate);
    if (wanted != m_rate) {
        m_rate = wanted;
        emit rateChanged();
    }
    seek(seconds);  // at m_rate, so applyRate() finds the rate applied
    applyRate();
}

// Brings the pipeline to the requested rate: paused for 0, otherwise playing,
// with a seek in place when the speed itself changes.
void PlayerEngine::applyRate()
{
    // Does nothing before the first preroll or during a reload.
    if (!m_pipeline || !m_prerolled || m_reloadPosition)
        return;
    GstElement *playbin = m_pipeline->playbin.get();
    if (m_rate == 0.f) {
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        return;
    }
    if (m_atEnd) {
        // Playing again from the end starts over, as a finished player does.
        m_atEnd = false;
        startSeek(0, true, m_rate);
    } else if (m_rate != m_appliedRate) {
        // A changed speed needs a seek at the current position; at the same speed the pipeline
        // simply resumes playing.
        startSeek(position(), true, m_rate);
    }
    gst_element_set_state(playbin, GST_STATE_PLAYING);
}

void PlayerEngine::setKeepPitch(bool on)
{
    if (m_keepPitch == on)
        return;
    m_keepPitch = on;
    emit keepPitchChanged();
    // The keep-pitch choice is passed to makeAudioFilter when a pipeline is built, so a prerolled
    // pipeline is rebuilt to use it.
    if (m_pipeline && m_prerolled)
        reload();
}

// A new pipeline on the same item at the same place, for a changed audio filter.
// The item stays Ready to the outside; frames and reports pause briefly.
void PlayerEngine::reload()
{
    // Saved before the drop, so position() keeps reporting it and seeks are deferred until the new
    // pipeline prerolls.
    m_reloadPosition = position();
    m_timer->stop();
    dropPipeline();
    m_prerolled = false;
    // With 0 applied, any nonzero rate differs, so applyRate() sends a speed seek again on the new
    // pipeline.
    m_appliedRate = 0.f;
    if (buildPipeline())
        startPreroll();
}

void PlayerEngine::setVolume(float volume)
{
    volume = std::clamp(volume, 0.f, 1.f);
    if (volume == m_volume)
        return;
    m_volume = volume;
    // Kept for the next pipeline even when none exists now.
    if (m_pipeline)
        g_object_set(m_pipeline->playbin.get(), "volume", double(volume), nullptr);
    emit volumeChanged();
}

void PlayerEngine::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (m_pipeline)
        g_object_set(m_pipeline->playbin.get(), "mute", gboolean(muted), nullptr);
    emit mutedChanged();
}

double PlayerEngine::position() const
{
    // Priority: a reload's saved place, then a seek's target, then a deferred seek, then the
    // pipeline's own report. A failed query reads as 0.
    if (m_reloadPosition)
        return *m_reloadPosition;
    if (m_seekTarget)
        return *m_seekTarget;
    if (!m_pipeline || !m_prerolled)
        return m_deferredSeek ? m_deferredSeek->first : 0;
    gint64 now = 0;
    if (!gst_element_query_position(m_pipeline->playbin.get(), GST_FORMAT_TIME, &now) || now < 0)
        return 0;
    return toSeconds(now);
}

std::optional<double> PlayerEngine::seekableEnd() const
{
    if (!m_pipeline || !m_prerolled || m_reloadPosition)
        return std::nullopt;
    GOwned<GstQuery, gst_query_unref> query(gst_query_new_seeking(GST_FORMAT_TIME));
    if (!gst_element_query(m_pipeline->playbin.get(), query.get()))
        return std::nullopt;
    gboolean seekable = FALSE;
    gint64 end = -1;
    gst_query_parse_seeking(query.get(), nullptr, &seekable, nullptr, &end);
    // A pipeline that is not seekable, or an unknown end, gives none.
    if (!seekable || end < 0)
        return std::nullopt;
    return toSeconds(end);
}

void PlayerEngine::seek(double seconds, double toleranceBefore, double toleranceAfter, SeekDone done)
{
    if (!m_pipeline || m_status == Status::Failed) {
        if (done)
            QMetaObject::invokeMethod(
                this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // Exact only when neither tolerance allows slack; the tolerance values otherwise only choose
    // key-unit over accurate.
    const bool exact = toleranceBefore <= 0 && toleranceAfter <= 0;
    // A new seek supersedes earlier waiters, which are told false.
    finishSeeks(false);
    if (done)
        m_seekWaiters.push_back(std::move(done));
    if (!m_prerolled || m_reloadPosition) {
        // Before preroll or during a reload, the seek is saved, clamped at 0, for later.
        m_deferredSeek = std::make_pair(std::max(seconds, 0.0), exact);
        return;
    }
    m_atEnd = false;
    startSeek(seconds, exact, m_rate);
}

// One flushing seek at a time: a seek asked while another is in flight waits for
// its end and replaces any that already waits. GStreamer 1.22's HLS reader
// (adaptivedemux2) aborts the process on a download restarted by a second flush
// before the first has settled, and a local file loses nothing by waiting.
void PlayerEngine::startSeek(double seconds, bool exact, float rate)
{
    seconds = std::max(seconds, 0.0);
    // Speed is the requested rate, else the last applied one, else 1. A seek while paused after
    // playing at 1.5× is therefore sent at 1.5.
    const double speed = rate > 0.f ? rate : (m_appliedRate > 0.f ? m_appliedRate : 1.0);
    if (m_seekInFlight) {
        // Only the latest waiting seek is kept. Its target and rate are recorded now, so
        // position() shows the new place at once.
        m_queuedSeek = QueuedSeek {seconds, exact, float(speed)};
        m_appliedRate = float(speed);
        m_seekTarget = seconds;
        return;
    }
    const auto flags = GstSeekFlags(
        GST_SEEK_FLAG_FLUSH | (exact ? GST_SEEK_FLAG_ACCURATE : GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST));
    if (!gst_element_seek(m_pipeline->playbin.get(), speed, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                          toNanoseconds(seconds), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE)) {
        // A refused seek tells its waiters false.
        finishSeeks(false);
        return;
    }
    m_appliedRate = float(speed);
    m_seekTarget = seconds;
    m_seekInFlight = true;
    // If no end is seen within seekWatchdogMs, the watchdog sends the queued seek anyway.
    m_seekWatchdog->start();
}

// The seek in flight ended (or is taking too long): the one waiting goes now.
// Returns through startSeek, so the seek sent counts as in flight.
void PlayerEngine::sendQueuedSeek()
{
    m_seekInFlight = false;
    m_seekWatchdog->stop();
    if (!m_pipeline || !m_queuedSeek)
        return;
    // The seek is taken out of the queue before it is sent, so startSeek can queue a newer one.
    const QueuedSeek next = *std::exchange(m_queuedSeek, std::nullopt);
    startSeek(next.at, next.exact, next.rate);
}

void PlayerEngine::finishSeeks(bool finished)
{
    // Only a finished seek keeps its target; failed or cancelled ones clear it.
    if (!finished)
        m_seekTarget.reset();
    auto waiters = std::exchange(m_seekWaiters, {});
    if (waiters.empty())
        return;
    // Callbacks run from the event loop so they may start new seeks freely.
    QMetaObject::invokeMethod(
        this,
        [waiters = std::move(waiters), finished] {
            for (const SeekDone &done : waiters)
                done(finished);
        },
        Qt::QueuedConnection);
}

void PlayerEngine::stepFrames(int frames)
{
    pause();
    if (!m_pipeline || !m_prerolled || frames == 0)
        return;
    // Without a known frame length, 25 fps is assumed.
    const double frame = m_frameDuration > 0 ? m_frameDuration : 1.0 / 25;
    // After an exact seek the decoder stamps a frame with the seek position rather
    // than its own start, so the frame index comes from the frame grid.
    const double from = m_lastFrameTime >= 0 ? m_lastFrameTime : position();
    // The 1e-3 keeps 1.0/0.04 from landing just under 25. Example: at 25 fps, with the last frame
    // at 1.0 s, one frame forward gives index 25 and target 26.25 × 0.04 = 1.05 s.
    const double index = std::floor(from / frame + 1e-3);
    // A quarter frame past the wanted frame's start keeps rounding from landing
    // on its neighbour.
    double target = (index + frames + 0.25) * frame;
    if (m_duration > 0)
        target = std::min(target, std::max(m_duration - frame * 0.75, 0.0));
    target = std::max(target, 0.0);
    finishSeeks(false);
    m_atEnd = false;
    startSeek(target, true, m_rate);
}

void PlayerEngine::setVideoSurface(VideoSurface *surface)
{
    m_surface = surface;
    // A new surface gets the current rotation at once.
    if (m_surface)
        m_surface->setRotation(m_rotation);
    if (m_relay)
        m_relay->m_wantFrames = surface != nullptr;
}

VideoSurface *PlayerEngine::videoSurface() const
{
    return m_surface;
}

void PlayerEngine::setStatus(Status status)
{
    // Emits only on a real change.
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void PlayerEngine::fail(const QString &message)
{
    m_timer->stop();
    m_subtitleTimer->stop();
    m_loadWatchdog->stop();
    finishSeeks(false);
    m_error = message;
    // A failed item is left at rate 0.
    if (m_rate != 0.f) {
        m_rate = 0.f;
        emit rateChanged();
    }
    setStatus(Status::Failed);
    // errorOccurred fires on every call, even when the status was already Failed.
    emit errorOccurred(message);
}
