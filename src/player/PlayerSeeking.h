#pragma once

#include <QObject>
#include <QString>

#include <optional>

struct PlayerContext;
class QTimer;

// Moving through the current item: seeks, skips, scrubbing the bar, scrolling over
// it, and frame steps. While a converted stream is still being made, a seek stops
// short of what exists.
class PlayerSeeking : public QObject
{
    Q_OBJECT

public:
    explicit PlayerSeeking(PlayerContext &context, QObject *parent = nullptr);

    // "0:00", "4:05", "1:02:03"; "0:00" when not finite.
    static QString clock(double seconds);

    // Where a seek to `seconds` may land: inside the item (`duration`, 0 when unknown)
    // and at least 2 s short of what has been converted (`available`, infinite when
    // all of it is). `limited` when the conversion held it back.
    static double reachable(double seconds, double duration, double available, bool *limited);
    // The same for the current item; a toast says when the conversion held it back.
    double reachable(double seconds);

    void seekBy(double seconds);
    void seekTo(double seconds);
    void beginScrub();
    void scrub(double seconds);
    void endScrub();
    // A scroll over the bar: deltas in points; `precise` for trackpads; `inverted`
    // when the device scrolls naturally.
    void scrollSeek(double deltaX, double deltaY, bool precise, bool inverted);
    void frameStep(int frames);

    // The item is left: any scrub ends without a seek.
    void reset();

    // The user moved through the item since it was loaded.
    bool moved() const { return m_moved; }
    bool scrubbing() const { return m_scrubbing; }
    bool seekInFlight() const { return m_seekInFlight; }
    std::optional<double> pendingSeek() const { return m_pendingSeek; }

private:
    void chase();

    PlayerContext &m_context;
    QTimer *m_scrollEndTimer;
    bool m_moved = false;
    bool m_scrubbing = false;
    bool m_scrubWasPlaying = false;
    bool m_seekInFlight = false;
    std::optional<double> m_pendingSeek;
};
