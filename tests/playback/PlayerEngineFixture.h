/*
 * Shared setup for the player engine tests: a GStreamer audio sink type that records what it
 * receives into the single global Heard record, and a fixture base that builds engines routed to
 * that sink, waits for loading and makes clips. registerRecordingSink has to run before an engine
 * plays, because makeEngine names the sink only by its registered factory name. The sink's
 * callbacks run on GStreamer's streaming thread rather than the test's, so each of them takes the
 * Heard mutex before writing. reset clears the counters between checks.
 */
#pragma once

// What the player engine suites share: a recording audio sink registered with
// GStreamer, engines that play into it, and clips made by ffmpeg.
#include <gst/base/gstbasesink.h>
#include <gst/gst.h>

#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerEngine.h"
#include "playback/VideoSurface.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

// What the recording sink saw since the last reset.
struct Heard
{
    std::mutex lock;
    // Counted in frames, meaning one sample per channel, not in raw samples.
    qint64 frames = 0;
    // Largest absolute sample value seen since the last reset.
    float peak = 0;
    // Taken from the most recent segment event.
    double segmentRate = 0;
    double appliedRate = 0;
    // Taken from caps. reset leaves this and channels alone.
    int rate = 0;
    int channels = 0;

    // Keeps rate and channels, which change only when new caps arrive, so frame counting after a
    // reset still divides by the right channel count.
    void reset()
    {
        std::lock_guard guard(lock);
        frames = 0;
        peak = 0;
        segmentRate = appliedRate = 0;
    }
} heard;

// The instance and class structs start with their parent structs, so the casts made by
// G_DEFINE_TYPE work. The sink keeps no state of its own; everything goes into heard.
struct RecordingSink
{
    GstBaseSink parent;
};
struct RecordingSinkClass
{
    GstBaseSinkClass parent_class;
};

GType recording_sink_get_type();
// Generates recording_sink_get_type and recording_sink_parent_class, and expects the class_init
// and init functions defined below.
G_DEFINE_TYPE(RecordingSink, recording_sink, GST_TYPE_BASE_SINK)

gboolean recordCaps(GstBaseSink *, GstCaps *caps)
{
    // Only the first structure is read. If a field is missing, gst_structure_get_int leaves the
    // previous value in place.
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    std::lock_guard guard(heard.lock);
    gst_structure_get_int(s, "rate", &heard.rate);
    gst_structure_get_int(s, "channels", &heard.channels);
    return TRUE;
}

gboolean recordEvent(GstBaseSink *sink, GstEvent *event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        std::lock_guard guard(heard.lock);
        heard.segmentRate = segment->rate;
        heard.appliedRate = segment->applied_rate;
    }
    // Chains to the base sink, which relies on segment, flush and EOS events itself; swallowing
    // them here would stall playback.
    return GST_BASE_SINK_CLASS(recording_sink_parent_class)->event(sink, event);
}

GstFlowReturn recordBuffer(GstBaseSink *, GstBuffer *buffer)
{
    GstMapInfo map;
    // A buffer that cannot be mapped is skipped but still reported as OK, so playback carries on.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_OK;
    std::lock_guard guard(heard.lock);
    const auto *samples = reinterpret_cast<const float *>(map.data);
    const qsizetype count = qsizetype(map.size / sizeof(float));
    for (qsizetype i = 0; i < count; ++i)
        heard.peak = std::max(heard.peak, std::fabs(samples[i]));
    // For example, a 4096-byte buffer holds 1024 floats, which is 512 frames at 2 channels. The
    // max with 1 avoids dividing by zero before caps set the channel count.
    heard.frames += count / std::max(heard.channels, 1);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

void recording_sink_class_init(RecordingSinkClass *klass)
{
    // The caps allow only little-endian 32-bit float, interleaved, which is the layout the
    // reinterpret_cast in recordBuffer assumes.
    static GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw,format=F32LE,layout=interleaved"));
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &sinkTemplate);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Recording sink", "Sink/Audio",
                                          "Counts what it is given", "tests");
    auto *base = GST_BASE_SINK_CLASS(klass);
    base->set_caps = recordCaps;
    base->event = recordEvent;
    base->render = recordBuffer;
}

void recording_sink_init(RecordingSink *self)
{
    // With sync on, buffers are rendered at their clock time, so counts grow at real playback
    // speed.
    gst_base_sink_set_sync(GST_BASE_SINK(self), TRUE);
}

// Registers the recording sink under the name engines are told to use.
inline bool registerRecordingSink()
{
    gst_init(nullptr, nullptr);
    // A null plugin registers a static element. Rank NONE keeps autoplugging from choosing it, so
    // engines reach it only by name.
    return gst_element_register(nullptr, "zmrecordingsink", GST_RANK_NONE, recording_sink_get_type());
}

}  // namespace

class PlayerEngineFixture
{
protected:
    TestSupport::TempHome m_home;  // the log of failed items goes here
    QTemporaryDir m_dir;

    std::unique_ptr<PlayerEngine> makeEngine(std::shared_ptr<PlayerAudioEffects> effects = {})
    {
        // A fresh effects object is made when none is passed; a test that passes one can change
        // effects and hear the result.
        if (!effects)
            effects = std::make_shared<PlayerAudioEffects>();
        auto engine = std::make_unique<PlayerEngine>(effects);
        engine->setAudioSinkFactory("zmrecordingsink");
        return engine;
    }

    static bool waitReady(PlayerEngine &engine)
    {
        // Waits up to 30 s for the status to leave Loading. It returns true only if the status is
        // then Ready, so an error or a timeout gives false.
        return QTest::qWaitFor([&] { return engine.status() != PlayerEngine::Status::Loading; }, 30000)
            && engine.status() == PlayerEngine::Status::Ready;
    }

    // Builds a 320x240, 25 fps test pattern with an optional 1 kHz sine at 48 kHz. The -g,
    // keyint_min and sc_threshold options give a keyframe every 25 frames, that is once per
    // second.
    static QString video(const QString &path, const QString &duration, bool audio = true)
    {
        QStringList args {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:d=" + duration};
        if (audio)
            args << "-f"
                 << "lavfi"
                 << "-i"
                 << "sine=frequency=1000:sample_rate=48000:d=" + duration;
        args << "-c:v"
             << "libx264"
             << "-pix_fmt"
             << "yuv420p"
             << "-g"
             << "25"
             << "-keyint_min"
             << "25"
             << "-sc_threshold"
             << "0";
        if (audio)
            args << "-c:a"
                 << "aac"
                 << "-b:a"
                 << "128k";
        return TestSupport::makeMedia(path, args);
    }

    // Divides startTime by 1e6; for example, 2000000 gives 2.0 seconds.
    static double frameSeconds(const VideoSurface &sink) { return double(sink.videoFrame().startTime) / 1e6; }
};
