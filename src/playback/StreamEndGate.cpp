#include "playback/StreamEndGate.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace StreamEndGate {

namespace {

constexpr const char *gateKey = "zm-stream-end-gate";

bool madeBy(GstElement *element, const char *factoryName)
{
    GstElementFactory *factory = element ? gst_element_get_factory(element) : nullptr;
    return factory && g_strcmp0(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), factoryName) == 0;
}

// An end held back, with its own reference to the input it goes to.
struct Held
{
    GstPad *pad;
    GstEvent *event;
};

// One decodebin3's inputs. Owned by that decodebin3; its probes run only while it
// exists.
class Gate
{
public:
    ~Gate()
    {
        for (Input &input : m_inputs)
            drop(input);
    }

    void addInput(GstPad *pad);
    void removeInput(GstPad *pad);
    void firstDataAt(GstPad *pad);
    void settle(GstPad *pad);
    // False when the end is held back (the probe then drops it).
    bool end(GstPad *pad, GstEvent *event);
    void flushed(GstPad *pad);

private:
    struct Input
    {
        GstPad *pad;  // decodebin3's sink pad; not referenced (it outlives its probes)
        bool watched = false;  // its first data was seen going in
        // Its first data went through decodebin3's passthrough (decodebin3 has done
        // its forgetting for it), or it ended: it cannot make decodebin3 forget again.
        bool settled = false;
        std::optional<Held> held;
    };

    Input *find(GstPad *pad)
    {
        const auto it = std::find_if(m_inputs.begin(), m_inputs.end(), [pad](const Input &i) { return i.pad == pad; });
        return it == m_inputs.end() ? nullptr : &*it;
    }

    static void drop(Input &input)
    {
        if (!input.held)
            return;
        gst_event_unref(input.held->event);
        gst_object_unref(input.held->pad);
        input.held.reset();
    }

    // Every linked input is settled: no first data can come that would make
    // decodebin3 forget an ended stream.
    bool openLocked() const
    {
        return std::all_of(m_inputs.begin(), m_inputs.end(),
                           [](const Input &i) { return i.settled || !gst_pad_is_linked(i.pad); });
    }

    std::vector<Held> takeReleasedLocked()
    {
        std::vector<Held> released;
        if (!openLocked())
            return released;
        for (Input &input : m_inputs)
            if (input.held)
                released.push_back(*std::exchange(input.held, std::nullopt));
        return released;
    }

    // Outside the lock: each end goes through this gate's probe again, open now.
    static void send(const std::vector<Held> &released)
    {
        for (const Held &held : released) {
            gst_pad_send_event(held.pad, held.event);
            gst_object_unref(held.pad);
        }
    }

    std::mutex m_lock;
    std::vector<Input> m_inputs;
};

struct Passed
{
    Gate *gate;
    GstPad *input;
};

// After decodebin3's own probes on its passthrough's output: the first data has
// been through decodebin3's forgetting.
GstPadProbeReturn onPassedOn(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    const bool first = (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST))
        || GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_GAP;
    if (!first)
        return GST_PAD_PROBE_OK;
    const auto *passed = static_cast<Passed *>(data);
    passed->gate->settle(passed->input);
    return GST_PAD_PROBE_REMOVE;
}

GstPadProbeReturn onInput(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *gate = static_cast<Gate *>(data);
    if (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) {
        gate->firstDataAt(pad);
        return GST_PAD_PROBE_OK;
    }
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_GAP:
        gate->firstDataAt(pad);
        break;
    case GST_EVENT_EOS:
        if (!gate->end(pad, event))
            return GST_PAD_PROBE_DROP;
        break;
    case GST_EVENT_FLUSH_STOP:
        gate->flushed(pad);
        break;
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

void Gate::addInput(GstPad *pad)
{
    {
        std::lock_guard guard(m_lock);
        if (find(pad))
            return;
        m_inputs.push_back(Input {pad, false, false, std::nullopt});
    }
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                                      | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                      onInput, this, nullptr);
}

void Gate::removeInput(GstPad *pad)
{
    std::vector<Held> released;
    {
        std::lock_guard guard(m_lock);
        const auto it = std::find_if(m_inputs.begin(), m_inputs.end(), [pad](const Input &i) { return i.pad == pad; });
        if (it == m_inputs.end())
            return;
        drop(*it);
        m_inputs.erase(it);
        released = takeReleasedLocked();
    }
    send(released);
}

// The first data goes in: behind a passthrough, wait for it on the passthrough's
// output, where decodebin3's probes (in place since the stream's collection) have
// run before ours. Anything else decodebin3 puts there forgets nothing.
void Gate::firstDataAt(GstPad *pad)
{
    {
        std::lock_guard guard(m_lock);
        Input *input = find(pad);
        if (!input || input->watched)
            return;
        input->watched = true;
    }
    GstPad *target = GST_IS_GHOST_PAD(pad) ? gst_ghost_pad_get_target(GST_GHOST_PAD(pad)) : nullptr;
    GstElement *inner = target ? gst_pad_get_parent_element(target) : nullptr;
    GstPad *output = madeBy(inner, "identity") ? gst_element_get_static_pad(inner, "src") : nullptr;
    if (output) {
        gst_pad_add_probe(output,
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                                          | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          onPassedOn, new Passed {this, pad}, [](gpointer p) { delete static_cast<Passed *>(p); });
        gst_object_unref(output);
    }
    if (inner)
        gst_object_unref(inner);
    if (target)
        gst_object_unref(target);
    if (!output)
        settle(pad);
}

void Gate::settle(GstPad *pad)
{
    std::vector<Held> released;
    {
        std::lock_guard guard(m_lock);
        if (Input *input = find(pad))
            input->settled = true;
        released = takeReleasedLocked();
    }
    send(released);
}

bool Gate::end(GstPad *pad, GstEvent *event)
{
    std::vector<Held> released;
    {
        std::lock_guard guard(m_lock);
        Input *input = find(pad);
        if (!input)
            return true;
        // An input that ends has no first data left to come.
        input->settled = true;
        if (!openLocked()) {
            drop(*input);
            input->held = Held {GST_PAD_CAST(gst_object_ref(pad)), gst_event_ref(event)};
            return false;
        }
        released = takeReleasedLocked();
    }
    send(released);
    return true;
}

void Gate::flushed(GstPad *pad)
{
    std::lock_guard guard(m_lock);
    if (Input *input = find(pad))
        drop(*input);
}

// Visits each item once; a resync starts over, and visiting twice is harmless here.
template <typename Visit> void forEach(GstIterator *items, Visit visit)
{
    GValue item = G_VALUE_INIT;
    for (bool more = true; more;) {
        switch (gst_iterator_next(items, &item)) {
        case GST_ITERATOR_OK:
            visit(G_OBJECT(g_value_get_object(&item)));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(items);
            break;
        default:
            more = false;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(items);
}

void onPadAdded(GstElement *, GstPad *pad, gpointer gate)
{
    if (GST_PAD_IS_SINK(pad))
        static_cast<Gate *>(gate)->addInput(pad);
}

void onPadRemoved(GstElement *, GstPad *pad, gpointer gate)
{
    if (GST_PAD_IS_SINK(pad))
        static_cast<Gate *>(gate)->removeInput(pad);
}

void watchDecoder(GstElement *decoder)
{
    if (g_object_get_data(G_OBJECT(decoder), gateKey))
        return;
    auto *gate = new Gate;
    g_object_set_data_full(G_OBJECT(decoder), gateKey, gate, [](gpointer p) { delete static_cast<Gate *>(p); });
    g_signal_connect(decoder, "pad-added", G_CALLBACK(onPadAdded), gate);
    g_signal_connect(decoder, "pad-removed", G_CALLBACK(onPadRemoved), gate);
    GstIterator *pads = gst_element_iterate_sink_pads(decoder);
    forEach(pads, [gate](GObject *pad) { gate->addInput(GST_PAD(pad)); });
}

// `element` and, for a bin, everything inside it.
void watchWithin(GstElement *element)
{
    if (madeBy(element, "decodebin3"))
        watchDecoder(element);
    if (!GST_IS_BIN(element))
        return;
    forEach(gst_bin_iterate_recurse(GST_BIN(element)), [](GObject *child) {
        if (madeBy(GST_ELEMENT(child), "decodebin3"))
            watchDecoder(GST_ELEMENT(child));
    });
}

void onDeepElementAdded(GstBin *, GstBin *, GstElement *element, gpointer)
{
    watchWithin(element);
}

}  // namespace

void attach(GstElement *playbin)
{
    g_signal_connect(playbin, "deep-element-added", G_CALLBACK(onDeepElementAdded), nullptr);
    watchWithin(playbin);
}

}  // namespace StreamEndGate
