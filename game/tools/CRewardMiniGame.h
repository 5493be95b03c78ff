// Stands in for the mini-game reward screen until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CRewardMiniGame : public KdSingleton<CRewardMiniGame> {
public:
    CRewardMiniGame() = default;
    ~CRewardMiniGame() override = default;
};
