/*
 * Moves the current item's position, working on the engine, model and window shared through
 * PlayerContext. Every target goes through reachable, which keeps it inside the item and, for a
 * stream still being converted, behind what exists and before the engine's seekable end. Scrubbing
 * updates the model position at once but keeps only one coarse engine seek outstanding through
 * chase, newer targets replacing older ones. endScrub then makes an exact seek to the final
 * position and restores playing. Engine callbacks are deferred to the event loop and checked
 * against the context's generation or engine, so a reply for an item already left does nothing.
 */
#include "player/PlayerSeeking.h"

#include "engine/PlaybackTranscoder.h"
#include "playback/PlayerEngine.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerContext.h"
#include "player/PlayerWindowState.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <limits>

PlayerSeeking::PlayerSeeking(PlayerContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_scrollEndTimer(new QTimer(this))
{
    // Scrolling has no end event; each scroll restarts this single-shot timer, and when it fires
    // the scrub ends with an exact seek.
    m_scrollEndTimer->setSingleShot(true);
    m_scrollEndTimer->setInterval(context.services.timing.scrollEnd);
    connect(m_scrollEndTimer, &QTimer::timeout, this, &PlayerSeeking::endScrub);
}

QString PlayerSeeking::clock(double seconds)
{
    if (!std::isfinite(seconds))
        return QStringLiteral("0:00");
    // Example: 3723.9 s floors to 3723, giving 1:02:03; 245 s gives 4:05; negative values show
    // 0:00.
    const qint64 whole = qint64(std::floor(std::max(seconds, 0.0)));
    const qint64 hours = whole / 3600, minutes = whole / 60 % 60, secs = whole % 60;
    // Under an hour the minutes are not wrapped, so 3599 s shows 59:59.
    if (hours == 0)
        return QString::asprintf("%d:%02d", int(whole / 60), int(secs));
    return QString::asprintf("%d:%02d:%02d", int(hours), int(minutes), int(secs));
}

double PlayerSeeking::reachable(double seconds, double duration, double available, bool *limited)
{
    // Stays 0.1 s short of the end; with an unknown duration the requested value is the only upper
    // bound.
    const double upper = duration > 0 ? duration - 0.1 : seconds;
    double result = std::clamp(seconds, 0.0, std::max(upper, 0.0));
    *limited = result > available - 2;
    // Past what has been converted the stream has nothing to play yet.
    if (*limited)
        result = std::max(available - 2, 0.0);
    return result;
}

double PlayerSeeking::reachable(double seconds)
{
    const auto &playlist = m_context.streamPlaylist;
    const double available = playlist ? PlaybackTranscoder::available(*playlist)
                                      : std::numeric_limits<double>::infinity();
    bool limited = false;
    double result = reachable(seconds, m_context.model->duration(), available, &limited);
    if (limited)
        m_context.window->showToast(QStringLiteral("Converted up to %1 so far").arg(clock(available)));
    // The stream reader refuses, or stalls on, a seek among the newest segments of a
    // playlist still growing; it says how far it goes.
    if (playlist && m_context.engine) {
        if (const auto end = m_context.engine->seekableEnd(); end && result > *end)
            result = std::max(*end, 0.0);
    }
    return result;
}

void PlayerSeeking::seekBy(double seconds)
{
    if (!m_context.engine)
        return;
    seekTo(m_context.engine->position() + seconds);
    // The amount shown is truncated to whole seconds; a negative skip gets a true minus sign.
    const QString amount = QString::number(qint64(std::abs(seconds)));
    m_context.window->showToast((seconds > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + amount
                                + QStringLiteral(" s"));
}

void PlayerSeeking::seekTo(double seconds)
{
    PlayerEngine *engine = m_context.engine;
    if (!engine)
        return;
    const double position = reachable(seconds);
    m_moved = true;
    m_context.model->setCurrent(position);
    // Read before seeking, so the callback restarts play at the model's rate only if the engine
    // was running before and isn't after a finished seek.
    const bool wasRunning = engine->isPlaying();
    QPointer<PlayerEngine> player = engine;
    engine->seek(position, 0, 0, [this, player, wasRunning](bool finished) {
        // Deferred: the engine is still delivering its seek results.
        QTimer::singleShot(0, this, [this, player, wasRunning, finished] {
            // The QPointer and the comparison with the context's engine keep a replaced or
            // destroyed engine from being touched.
            if (finished && wasRunning && player && player == m_context.engine && !player->isPlaying())
                player->setRate(m_context.model->rate());
        });
    });
}

void PlayerSeeking::beginScrub()
{
    if (!m_context.engine || m_scrubbing)
        return;
    m_scrubbing = true;
    // Either source counts as playing, so endScrub resumes play if either said so.
    m_scrubWasPlaying = m_context.engine->isPlaying() || m_context.model->playing();
}

void PlayerSeeking::scrub(double seconds)
{
    if (!m_scrubbing)
        beginScrub();
    const double position = reachable(seconds);
    m_moved = true;
    m_context.model->setCurrent(position);
    m_pendingSeek = position;
    chase();
}

// One coarse seek at a time; only the latest requested position is sought next.
void PlayerSeeking::chase()
{
    // Returns while a seek is outstanding; its callback calls chase again and picks up whatever
    // target was set last.
    if (m_seekInFlight || !m_pendingSeek)
        return;
    if (!m_context.engine) {
        m_pendingSeek.reset();
        return;
    }
    const double target = *m_pendingSeek;
    m_pendingSeek.reset();
    m_seekInFlight = true;
    const quint64 generation = m_context.generation;
    m_context.engine->seek(target, 0.4, 0.4, [this, generation](bool) {
        QTimer::singleShot(0, this, [this, generation] {
            // The item changed; reset already cleared m_seekInFlight, so nothing is resumed.
            if (generation != m_context.generation)
                return;
            m_seekInFlight = false;
            chase();
        });
    });
}

void PlayerSeeking::endScrub()
{
    m_scrollEndTimer->stop();
    // Without an active scrub or an engine, only the flag is cleared.
    if (!m_scrubbing || !m_context.engine) {
        m_scrubbing = false;
        return;
    }
    m_scrubbing = false;
    m_pendingSeek.reset();
    const quint64 generation = m_context.generation;
    m_context.engine->seek(m_context.model->current(), 0, 0, [this, generation](bool) {
        QTimer::singleShot(0, this, [this, generation] {
            PlayerEngine *engine = m_context.engine;
            if (generation != m_context.generation || !engine)
                return;
            if (m_scrubWasPlaying && !engine->isPlaying())
                engine->setRate(m_context.model->rate());
            // The model's playing state follows the engine after the final seek.
            m_context.model->setPlaying(engine->isPlaying());
        });
    });
}

void PlayerSeeking::scrollSeek(double deltaX, double deltaY, bool precise, bool inverted)
{
    const MediaPlayerModel &model = *m_context.model;
    const double duration = model.duration();
    if (model.kind() == PlayerMediaKind::image || !m_context.engine || !(duration > 0))
        return;
    m_context.window->showControls();
    // The axis with the larger movement wins.
    double delta = std::abs(deltaX) > std::abs(deltaY) ? deltaX : deltaY;
    if (delta == 0)
        return;
    // A wheel moves 5 s per point, in the opposite direction to the delta. On a trackpad each
    // point covers duration/1200 clamped to 0.1–3 s: a one-hour item gives 3 s, a ten-minute one
    // 0.5 s. The delta is negated unless scrolling is natural.
    double perPoint = -5;
    if (precise) {
        perPoint = std::clamp(duration / 1200, 0.1, 3.0);
        if (!inverted)
            delta = -delta;
    }
    // Stays at least 2 s before the end; scrub then applies reachable on top of this.
    scrub(std::min(model.current() + delta * perPoint, std::max(duration - 2, 0.0)));
    m_context.window->showToast(clock(model.current()) + QStringLiteral(" of ") + clock(duration));
    m_scrollEndTimer->start();
}

void PlayerSeeking::frameStep(int frames)
{
    if (!m_context.model->entry())
        return;
    m_moved = true;
    if (m_context.engine)
        m_context.engine->stepFrames(frames);
    // A frame step always leaves the model paused.
    m_context.model->setPlaying(false);
}

void PlayerSeeking::reset()
{
    m_moved = false;
    m_scrollEndTimer->stop();
    m_scrubbing = false;
    m_seekInFlight = false;
    m_pendingSeek.reset();
}
