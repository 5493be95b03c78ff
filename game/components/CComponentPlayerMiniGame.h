// Stands in for the mini-game component player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CComponentPlayerMiniGame : public KdSingleton<CComponentPlayerMiniGame> {
public:
    CComponentPlayerMiniGame() = default;
    ~CComponentPlayerMiniGame() override = default;
};
