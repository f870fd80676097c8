#pragma once

#include "engine/PlaybackTranscoder.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MediaPlayerModel;
class MediaPlayerSettings;
class PlayerAudioControls;
class PlayerAudioEffects;
class PlayerEngine;
class PlayerHistory;
class PlayerLoading;
class PlayerSeeking;
class PlayerStage;
class PlayerStepping;
class PlayerTracks;
class PlayerWindowState;

// Delays, in milliseconds; tests shorten them.
struct PlayerTiming
{
    int hideControls = 2500;
    int clearToast = 1100;
    int resumePoll = 500;
    int resumeWait = 30000;
    int scrollEnd = 300;
    double slideUnit = 1000;  // one "second" of player.slideSeconds
};

// What a player builds its items with; standard() gives the real ones.
struct PlayerServices
{
    std::function<std::unique_ptr<PlayerEngine>(std::shared_ptr<PlayerAudioEffects>)> makeEngine;
    std::function<std::unique_ptr<PlaybackTranscoder>()> makeTranscoder;
    std::function<bool()> conversionAvailable;
    PlayerHistory *history = nullptr;  // null: PlayerHistory::current() at the time of the note
    PlayerTiming timing;

    static PlayerServices standard();
    // Any missing maker replaced by the real one.
    PlayerServices completed() const;
};

// What the parts of one player's controller share. The controller makes it and its
// parts; each part keeps its own state and reaches the others only through here.
// The engine and the generation are written by the loading part alone.
struct PlayerContext
{
    MediaPlayerModel *model = nullptr;
    MediaPlayerSettings *settings = nullptr;
    PlayerStage *stage = nullptr;  // none until the window exists, and after it closed
    PlayerServices services;

    // The engine of the item being played, owned by the loading part; none while
    // loading, converting or showing a picture.
    PlayerEngine *engine = nullptr;
    // The stream's playlist while a converted item plays.
    std::optional<QString> streamPlaylist;
    // Rises on every load and teardown, so a late callback for an older item is
    // recognised and dropped.
    quint64 generation = 0;
    bool closed = false;
    // Acts as if the window had closed (for a player left without files and window).
    std::function<void()> close;

    PlayerLoading *loading = nullptr;
    PlayerSeeking *seeking = nullptr;
    PlayerAudioControls *audio = nullptr;
    PlayerStepping *stepping = nullptr;
    PlayerWindowState *window = nullptr;
    PlayerTracks *tracks = nullptr;
};
