#pragma once

// One part of a player controller on its own: a context on one video that is never
// loaded (no engine, as after a failure), a recording stage, and the window-facing
// part every other part shows its toasts through. The suite adds the part it tests.
#include "core/Preferences.h"
#include "playback/MediaPlayerSettings.h"
#include "player/MediaPlayerModel.h"
#include "player/PlayerContext.h"
#include "player/PlayerWindowState.h"
#include "support/FakeStage.h"

#include <memory>

struct PlayerParts
{
    FakeStage stage;
    MediaPlayerModel model;
    PlayerContext context;
    std::unique_ptr<PlayerWindowState> window;

    static MediaEntry entry(const QString &path)
    {
        MediaEntry e;
        e.url = QUrl::fromLocalFile(path);
        e.name = e.url.fileName();
        e.kind = PlayerMediaKind::video;
        e.key = path;
        return e;
    }

    // Forgets the stored audio choices and rotations first.
    explicit PlayerParts(MediaPlayerSettings &settings)
    {
        for (const char *key :
             {"fx.player.eqOn", "fx.player.eqBands", "fx.player.eqPreset", "fx.player.keepPitch", "fx.player.rotation"})
            Preferences::media().remove(QString::fromLatin1(key));
        model.setFiles({entry(QStringLiteral("/videos/a.mp4"))});
        model.setIndex(0);
        context.model = &model;
        context.settings = &settings;
        context.stage = &stage;
        context.services = PlayerServices::standard();
        window = std::make_unique<PlayerWindowState>(context);
        context.window = window.get();
    }
};
