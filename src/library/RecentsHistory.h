#pragma once

#include "player/PlayerHistory.h"

// The player's history is the watch history: the wiring code sets one of these.
class RecentsHistory final : public PlayerHistory
{
public:
    void note(const MediaEntry &entry, double seconds, double duration) override;
};
