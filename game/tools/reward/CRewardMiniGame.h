// The mini-game result screen: shows how a mini-game (or the conclusion)
// went and lets the player go on or replay. Until its screen lands, Play is
// refused with a log line, so that its callers go on as if it had closed.
#pragma once

#include "framework/core/KdSingleton.h"

class CRewardMiniGame : public KdSingleton<CRewardMiniGame> {
public:
    CRewardMiniGame() = default;
    ~CRewardMiniGame() override = default;

    // Starts the screen for the mini-game named name over the current
    // context; false when it could not start.
    bool Play(const char* name);
};
