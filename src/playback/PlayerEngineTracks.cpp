// The engine's audio and subtitle tracks: the file's streams as GStreamer lists
// them, the choice among them, and the subtitle text due at the current time.
#include "playback/PlayerEngineGst.h"

#include "log/Log.h"

#include <QFileInfo>
#include <QTimer>

using namespace PlayerGst;

namespace {

PlayerEngine::Track trackOf(GstStream *stream)
{
    PlayerEngine::Track track;
    if (GOwned<GstTagList, gst_tag_list_unref> tags {gst_stream_get_tags(stream)}) {
        gchar *raw = nullptr;
        if (gst_tag_list_get_string(tags.get(), GST_TAG_LANGUAGE_CODE, &raw)) {
            GOwned<gchar, g_free> code(raw);
            track.language = QString::fromUtf8(code.get());
            // "und" is Matroska's "not said".
            if (track.language == QLatin1String("und"))
                track.language.clear();
        }
        raw = nullptr;
        if (gst_tag_list_get_string(tags.get(), GST_TAG_TITLE, &raw)) {
            GOwned<gchar, g_free> title(raw);
            track.title = QString::fromUtf8(title.get()).trimmed();
        }
    }
    return track;
}

// Text the sink is given as text: plain or marked-up text, and ASS/SSA, which
// playback parses into it. Picture subtitles (DVD, Blu-ray) and WebVTT in
// Matroska have nothing here that turns them into text, so they are not offered.
bool showableText(GstStream *stream)
{
    GOwned<GstCaps, gst_caps_unref> caps(gst_stream_get_caps(stream));
    if (!caps || gst_caps_is_empty(caps.get()) || gst_caps_is_any(caps.get()))
        return false;
    const QByteArray name(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)));
    return name == "text/x-raw" || name == "application/x-ssa" || name == "application/x-ass";
}

}  // namespace

QList<PlayerEngine::Track> PlayerEngine::audioTracks() const
{
    QList<Track> tracks;
    for (const Stream &stream : m_audioStreams)
        tracks << stream.track;
    return tracks;
}

QList<PlayerEngine::Track> PlayerEngine::subtitleTracks() const
{
    QList<Track> tracks;
    for (const Stream &stream : m_textStreams)
        tracks << stream.track;
    for (const auto &external : m_external)
        tracks << external.first;
    return tracks;
}

void PlayerEngine::handleCollection(void *data)
{
    GstStreamCollection *raw = nullptr;
    gst_message_parse_stream_collection(static_cast<GstMessage *>(data), &raw);
    if (!raw)
        return;
    GOwned<GstStreamCollection, gst_object_unref> collection(raw);
    std::vector<Stream> audio;
    std::vector<Stream> text;
    QByteArray video;
    for (guint i = 0; i < gst_stream_collection_get_size(collection.get()); ++i) {
        GstStream *stream = gst_stream_collection_get_stream(collection.get(), i);
        const GstStreamType type = gst_stream_get_stream_type(stream);
        const QByteArray id(gst_stream_get_stream_id(stream));
        std::shared_ptr<void> held(gst_object_ref(stream), gst_object_unref);
        if ((type & GST_STREAM_TYPE_VIDEO) && video.isEmpty())
            video = id;
        else if (type & GST_STREAM_TYPE_AUDIO)
            audio.push_back({id, trackOf(stream), held});
        else if ((type & GST_STREAM_TYPE_TEXT) && showableText(stream))
            text.push_back({id, trackOf(stream), held});
    }
    m_videoStream = video;
    const auto sameTracks = [](const std::vector<Stream> &a, const std::vector<Stream> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Stream &x, const Stream &y) { return x.id == y.id && x.track == y.track; });
    };
    if (!sameTracks(audio, m_audioStreams) || !sameTracks(text, m_textStreams)) {
        m_audioStreams = std::move(audio);
        m_textStreams = std::move(text);
        emit trackListChanged();
    }
    if (m_wantedAudio || m_wantedText)
        sendSelection();
}

// A stream's language and title may reach it after the collection that listed it.
void PlayerEngine::refreshTrackTags()
{
    bool changed = false;
    for (std::vector<Stream> *streams : {&m_audioStreams, &m_textStreams})
        for (Stream &stream : *streams) {
            const Track now = trackOf(static_cast<GstStream *>(stream.stream.get()));
            if (!(now == stream.track)) {
                stream.track = now;
                changed = true;
            }
        }
    if (changed)
        emit trackListChanged();
}

// GStreamer's own report of what plays: the source of audioTrack() and, for the
// file's own text, of subtitleTrack().
void PlayerEngine::noteSelected(const QList<QByteArray> &ids)
{
    m_selected = ids;
    int audio = -1;
    m_streamText = -1;
    for (int i = 0; i < int(m_audioStreams.size()); ++i)
        if (ids.contains(m_audioStreams[size_t(i)].id))
            audio = i;
    for (int i = 0; i < int(m_textStreams.size()); ++i)
        if (ids.contains(m_textStreams[size_t(i)].id))
            m_streamText = i;
    const bool changed = audio != m_audioIndex;
    m_audioIndex = audio;
    if (changed)
        emit trackSelectionChanged();
    chooseText();
}

// What subtitleTrack() is: the choice asked for, else the file's own stream that
// GStreamer picked, else the first file beside the item.
void PlayerEngine::chooseText()
{
    const int count = int(m_textStreams.size() + m_external.size());
    int index = -1;
    if (m_wantedText)
        index = *m_wantedText < count ? *m_wantedText : -1;
    else if (m_streamText >= 0)
        index = m_streamText;
    else if (!m_external.isEmpty())
        index = int(m_textStreams.size());
    if (index != m_textIndex) {
        m_textIndex = index;
        emit trackSelectionChanged();
    }
    updateSubtitle();
}

void PlayerEngine::selectAudioTrack(int index)
{
    if (index < 0 || index >= int(m_audioStreams.size()))
        return;
    m_wantedAudio = index;
    sendSelection();
}

void PlayerEngine::selectSubtitleTrack(int index)
{
    if (index < -1 || index >= int(m_textStreams.size() + m_external.size()))
        return;
    m_wantedText = index;
    sendSelection();
    chooseText();
}

PlayerEngine::ExternalSubtitles PlayerEngine::readSubtitlesBeside(const QString &mediaPath)
{
    ExternalSubtitles read;
    for (const SubtitleFile::Found &found : SubtitleFile::besides(mediaPath)) {
        auto cues = SubtitleFile::read(found.path);
        if (!cues) {
            Log::info(Log::Area::app, QStringLiteral("Player: a subtitle file beside the item was not usable"));
            continue;
        }
        // Named by its file: "Track 1" would not tell which file beside the item it is.
        read.append({Track {found.language, QFileInfo(found.path).fileName()}, std::move(*cues)});
    }
    return read;
}

void PlayerEngine::setExternalSubtitles(const ExternalSubtitles &subtitles)
{
    if (subtitles.isEmpty() && m_external.isEmpty())
        return;
    m_external = subtitles;
    emit trackListChanged();
    chooseText();
}

// Asks GStreamer for the chosen audio and text streams beside the video. Sent only
// when it differs from what plays, as each collection repeats the wish. Not before
// the first preroll: playbin3 can deadlock on a selection sent while it is still
// exposing its streams; the end of the preroll sends it.
void PlayerEngine::sendSelection()
{
    if (!m_pipeline || !m_prerolled || (m_audioStreams.empty() && m_textStreams.empty()))
        return;
    QList<QByteArray> ids;
    if (!m_videoStream.isEmpty())
        ids << m_videoStream;
    if (!m_audioStreams.empty()) {
        int audio = m_wantedAudio.value_or(m_audioIndex);
        if (audio < 0 || audio >= int(m_audioStreams.size()))
            audio = 0;
        ids << m_audioStreams[size_t(audio)].id;
    }
    int text = m_wantedText.value_or(m_streamText);
    if (text >= 0 && text < int(m_textStreams.size()))
        ids << m_textStreams[size_t(text)].id;
    QList<QByteArray> current = m_selected;
    std::sort(current.begin(), current.end());
    QList<QByteArray> wanted = ids;
    std::sort(wanted.begin(), wanted.end());
    if (current == wanted)
        return;
    GList *list = nullptr;
    for (const QByteArray &id : ids)
        list = g_list_append(list, g_strdup(id.constData()));
    gst_element_send_event(m_pipeline->playbin.get(), gst_event_new_select_streams(list));
    g_list_free_full(list, g_free);
}

void PlayerEngine::showCue(double start, double end, const QString &text)
{
    // Cues are kept per stream: a seek back, or turning the stream on again, does
    // not make the demuxer send a cue that began earlier.
    if (m_streamText < 0 || m_streamText >= int(m_textStreams.size()))
        return;
    QList<SubtitleCue> &seen = m_seenCues[m_textStreams[size_t(m_streamText)].id];
    const SubtitleCue cue {start, end, SubtitleFile::plainText(text)};
    // The same cue seen whole and cut short by a seek into it is one cue, kept whole.
    const auto same = std::find_if(seen.begin(), seen.end(), [&cue](const SubtitleCue &c) {
        return std::abs(c.end - cue.end) < 1e-3 && c.text == cue.text;
    });
    if (same != seen.end()) {
        if (same->start <= start) {
            updateSubtitle();
            return;
        }
        seen.erase(same);
    }
    const auto at = std::lower_bound(seen.begin(), seen.end(), start,
                                     [](const SubtitleCue &c, double s) { return c.start < s; });
    if (at != seen.end() && std::abs(at->start - start) < 1e-3)
        *at = cue;
    else if (seen.size() < SubtitleFile::maxCues)
        seen.insert(at, cue);
    updateSubtitle();
}

void PlayerEngine::updateSubtitle()
{
    QString text;
    const int embedded = int(m_textStreams.size());
    if (m_textIndex >= 0 && m_status == Status::Ready) {
        const double now = position();
        if (m_textIndex < embedded) {
            if (m_textIndex == m_streamText)
                text = SubtitleFile::textAt(m_seenCues.value(m_textStreams[size_t(m_textIndex)].id), now);
        } else if (m_textIndex - embedded < m_external.size()) {
            text = SubtitleFile::textAt(m_external.at(m_textIndex - embedded).second, now);
        }
    }
    if (text != m_subtitleText) {
        m_subtitleText = text;
        emit subtitleTextChanged();
    }
}
