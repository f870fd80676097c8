/*
 * Keeps the audio and subtitle menus in step with one playing engine. attach connects to the
 * engine's track, selection and subtitle-text signals, rebuilds the label lists, and reapplies the
 * choice stored under the item's key each time the engine's track list changes. For a local item,
 * it reads the subtitle files beside it on a worker thread. It hands them to the engine only if
 * that engine is still attached and the context's generation is unchanged. detach disconnects,
 * clears the key and empties the lists, so the views fall back to no tracks.
 */
#include "player/PlayerTracks.h"

#include "playback/MediaPlayerSettings.h"
#include "playback/PlayerEngine.h"
#include "player/PlayerContext.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

// The two flags differ per row model, so that menuRows shows both parts and subtitleRows and
// audioRows one each, as the header's property comment describes.
PlayerTracks::PlayerTracks(PlayerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_menuRows(new TrackRows(*this, true, true)),
      m_subtitleRows(new TrackRows(*this, true, false)), m_audioRows(new TrackRows(*this, false, true))
{
}

void PlayerTracks::attach(PlayerEngine *engine, const MediaEntry &entry)
{
    // Drops the previous engine's connections first, so an engine left behind cannot keep driving
    // this object's lists or signals.
    detach();
    m_engine = engine;
    m_key = entry.key;
    // The list can grow after opening, for example when subtitle files read beside the item join
    // it. So both the labels and the remembered choice are refreshed on every change.
    connect(engine, &PlayerEngine::trackListChanged, this, [this] {
        readLists();
        applyRemembered();
    });
    connect(engine, &PlayerEngine::trackSelectionChanged, this, &PlayerTracks::selectionChanged);
    connect(engine, &PlayerEngine::subtitleTextChanged, this, &PlayerTracks::subtitleTextChanged);
    // The engine may already know its streams, so the lists are read now rather than waiting for
    // the first signal.
    readLists();
    // Only a local item has a folder in which subtitle files beside it can be looked up.
    if (!entry.local)
        return;
    // Reading a subtitle file may take a moment on a slow disk or share.
    const quint64 generation = m_context.generation;
    auto *watcher = new QFutureWatcher<PlayerEngine::ExternalSubtitles>(this);
    // The QPointer turns null if the engine is deleted while the read is still running.
    QPointer<PlayerEngine> target(engine);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, target] {
        // deleteLater because the watcher is the one emitting finished at this moment.
        watcher->deleteLater();
        // The result is dropped unless the engine still exists, is still the attached one, and no
        // newer item has raised the context's generation meanwhile.
        if (target && target == m_engine && generation == m_context.generation)
            target->setExternalSubtitles(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&PlayerEngine::readSubtitlesBeside, entry.url.toLocalFile()));
}

void PlayerTracks::detach()
{
    // One call removes every connection from the engine to this object.
    if (m_engine)
        m_engine->disconnect(this);
    m_engine = nullptr;
    m_key.clear();
    // With no engine, readLists produces two empty lists, so tracksChanged fires only if the lists
    // were not already empty.
    readLists();
    emit selectionChanged();
    emit subtitleTextChanged();
}

int PlayerTracks::audioTrack() const
{
    return m_engine ? m_engine->audioTrack() : -1;
}

int PlayerTracks::subtitleTrack() const
{
    return m_engine ? m_engine->subtitleTrack() : -1;
}

QString PlayerTracks::subtitleText() const
{
    return m_engine ? m_engine->subtitleText() : QString();
}

void PlayerTracks::chooseAudio(int index)
{
    // Out-of-range indices are ignored, and -1 is rejected here because there is no "off" for
    // audio.
    if (!m_engine || index < 0 || index >= m_engine->audioTracks().size())
        return;
    m_engine->selectAudioTrack(index);
    m_context.settings->saveAudioTrack(m_key, index);
}

void PlayerTracks::chooseSubtitle(int index)
{
    // Unlike audio, -1 is accepted: it turns subtitles off, and that choice is stored for the item
    // too.
    if (!m_engine || index < -1 || index >= m_engine->subtitleTracks().size())
        return;
    m_engine->selectSubtitleTrack(index);
    m_context.settings->saveSubtitleTrack(m_key, index);
}

QString PlayerTracks::label(const QString &language, const QString &title, int number)
{
    QString name;
    if (!language.isEmpty()) {
        // Keeps the primary subtag only: "en-US" and "en_US" both become "en" before the lookup.
        const QString code = language.section(u'-', 0, 0).section(u'_', 0, 0);
        const QLocale::Language known = QLocale::codeToLanguage(code);
        // A code QLocale does not know is shown exactly as the stream gave it.
        name = known == QLocale::AnyLanguage ? language : QLocale::languageToString(known);
    }
    // A title equal to the language name, ignoring case, is not repeated: language "en" with title
    // "english" gives just "English".
    if (!title.isEmpty() && title.compare(name, Qt::CaseInsensitive) != 0)
        name = name.isEmpty() ? title : name + QStringLiteral(" – ") + title;
    return name.isEmpty() ? QStringLiteral("Track %1").arg(number) : name;
}

void PlayerTracks::readLists()
{
    QStringList audio;
    QStringList subtitles;
    if (m_engine) {
        const auto audioTracks = m_engine->audioTracks();
        // One audio track leaves nothing to choose.
        if (audioTracks.size() > 1)
            for (int i = 0; i < audioTracks.size(); ++i)
                audio << label(audioTracks[i].language, audioTracks[i].title, i + 1);
        const auto subtitleTracks = m_engine->subtitleTracks();
        for (int i = 0; i < subtitleTracks.size(); ++i)
            subtitles << label(subtitleTracks[i].language, subtitleTracks[i].title, i + 1);
    }
    // Emits only on a real change, so repeated trackListChanged with the same tracks causes no
    // menu rebuild.
    if (audio == m_audio && subtitles == m_subtitles)
        return;
    m_audio = audio;
    m_subtitles = subtitles;
    emit tracksChanged();
}

// Each time the lists grow (the file's streams, then the files beside it), the
// remembered choice is applied once it exists in them.
void PlayerTracks::applyRemembered()
{
    if (!m_engine || m_key.isEmpty())
        return;
    const MediaPlayerSettings &settings = *m_context.settings;
    // A stored index is applied only once it fits the current list. A subtitle index pointing at a
    // file read beside the item therefore takes effect on a later call, after that file has
    // joined. A stored -1 always passes and turns subtitles off.
    if (const auto audio = settings.audioTrack(m_key); audio && *audio < m_engine->audioTracks().size())
        m_engine->selectAudioTrack(*audio);
    if (const auto text = settings.subtitleTrack(m_key); text && *text < m_engine->subtitleTracks().size())
        m_engine->selectSubtitleTrack(*text);
}
