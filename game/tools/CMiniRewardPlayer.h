// Stands in for the mini-reward player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMiniRewardPlayer : public KdSingleton<CMiniRewardPlayer> {
public:
    CMiniRewardPlayer() = default;
    ~CMiniRewardPlayer() override = default;
};
