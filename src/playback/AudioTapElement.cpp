/*
 * Defines a GStreamer base-transform type, registers it as "zmaudiotap" and hands each audio
 * buffer to a PlayerAudioTap. setCaps() builds a fresh tap on each format negotiation and switches
 * to passthrough for anything but interleaved 32-bit float. transformInPlace() maps each buffer
 * read-write and gives it to the tap; stop() drops the tap. The effects pointer, tap and channel
 * count live in a heap State shared by these callbacks; setCaps, stop and setEffects change it
 * under the object lock.
 */
#include "playback/AudioTapElement.h"

#include "playback/PlayerAudioEffects.h"
#include "playback/PlayerAudioTap.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasetransform.h>

#include <mutex>

namespace {

struct ZmAudioTap
{
    // The parent must be the first member so GObject casts between ZmAudioTap and GstBaseTransform
    // hold.
    GstBaseTransform parent;
    // C++ members live behind a pointer: GObject allocates the struct with calloc.
    struct State
    {
        std::shared_ptr<PlayerAudioEffects> effects;
        std::unique_ptr<PlayerAudioTap> tap;
        int channels = 0;
    } * state;
};

struct ZmAudioTapClass
{
    GstBaseTransformClass parent_class;
};

GType zm_audio_tap_get_type();
// Generates zm_audio_tap_get_type and zm_audio_tap_parent_class, and calls the class_init and init
// functions below.
G_DEFINE_TYPE(ZmAudioTap, zm_audio_tap, GST_TYPE_BASE_TRANSFORM)

ZmAudioTap *asTap(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, zm_audio_tap_get_type(), ZmAudioTap);
}

gboolean setCaps(GstBaseTransform *base, GstCaps *incaps, GstCaps *)
{
    ZmAudioTap *self = asTap(base);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, incaps))
        return FALSE;
    // Only F32 interleaved counts as usable; S16 audio, for example, is passed through.
    const bool usable = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_F32
        && GST_AUDIO_INFO_LAYOUT(&info) == GST_AUDIO_LAYOUT_INTERLEAVED;
    GST_OBJECT_LOCK(self);
    auto *state = self->state;
    // A new tap on every negotiation, so a rate change such as 44100 to 48000 Hz starts from a tap
    // prepared for the new rate.
    state->tap = std::make_unique<PlayerAudioTap>(state->effects);
    state->tap->prepare(GST_AUDIO_INFO_RATE(&info), usable);
    state->channels = GST_AUDIO_INFO_CHANNELS(&info);
    GST_OBJECT_UNLOCK(self);
    // Formats the tap cannot read go through untouched, without even a map.
    gst_base_transform_set_passthrough(base, !usable);
    return TRUE;
}

GstFlowReturn transformInPlace(GstBaseTransform *base, GstBuffer *buffer)
{
    auto *state = asTap(base)->state;
    // Without a tap, with an unusable format or with no channel count, the buffer goes on as it
    // came.
    if (!state->tap || !state->tap->usable() || state->channels <= 0)
        return GST_FLOW_OK;
    GstMapInfo map;
    // A buffer that cannot be mapped writable goes downstream unchanged rather than failing the
    // stream.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_FLOW_OK;
    // map.size is the byte count of the mapped data, not a count of frames or samples.
    PlayerAudioTap::Buffer one {reinterpret_cast<float *>(map.data), qsizetype(map.size), state->channels};
    // The tap takes a span of buffers; here it always holds one.
    state->tap->process(std::span<PlayerAudioTap::Buffer>(&one, 1));
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

// With the tap gone and channels at 0, buffers arriving before the next caps pass through
// untouched.
gboolean stop(GstBaseTransform *base)
{
    ZmAudioTap *self = asTap(base);
    GST_OBJECT_LOCK(self);
    self->state->tap.reset();
    self->state->channels = 0;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// Deleting State releases the tap and this element's reference to the effects before chaining up.
void finalize(GObject *object)
{
    delete asTap(object)->state;
    G_OBJECT_CLASS(zm_audio_tap_parent_class)->finalize(object);
}

void zm_audio_tap_class_init(ZmAudioTapClass *klass)
{
    auto *objectClass = G_OBJECT_CLASS(klass);
    auto *elementClass = GST_ELEMENT_CLASS(klass);
    auto *baseClass = GST_BASE_TRANSFORM_CLASS(klass);
    objectClass->finalize = finalize;

    static GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                                       GST_STATIC_CAPS("audio/x-raw"));
    static GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                                      GST_STATIC_CAPS("audio/x-raw"));
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Zentrova audio tap", "Filter/Effect/Audio",
                                          "Boost and ten-band equalizer of the media player", "Zentrova Media");
    baseClass->set_caps = setCaps;
    baseClass->transform_ip = transformInPlace;
    baseClass->stop = stop;
    // Identical input and output caps do not by themselves switch to passthrough; setCaps() alone
    // decides it.
    baseClass->passthrough_on_same_caps = FALSE;
}

void zm_audio_tap_init(ZmAudioTap *self)
{
    // The State is built with new because GObject zero-fills the instance without running C++
    // constructors; finalize() deletes it.
    self->state = new ZmAudioTap::State;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

}  // namespace

namespace AudioTapElement {

void registerElement()
{
    static std::once_flag once;
    // A null plugin registers the element for this process only; call_once keeps concurrent first
    // calls to a single registration.
    std::call_once(once, [] { gst_element_register(nullptr, "zmaudiotap", GST_RANK_NONE, zm_audio_tap_get_type()); });
}

GstElement *create(std::shared_ptr<PlayerAudioEffects> effects)
{
    registerElement();
    // Returns null when the factory fails; the effects are then not set.
    GstElement *element = gst_element_factory_make("zmaudiotap", nullptr);
    if (element)
        setEffects(element, std::move(effects));
    return element;
}

void setEffects(GstElement *element, std::shared_ptr<PlayerAudioEffects> effects)
{
    ZmAudioTap *self = asTap(element);
    GST_OBJECT_LOCK(self);
    self->state->effects = std::move(effects);
    GST_OBJECT_UNLOCK(self);
}

}  // namespace AudioTapElement
