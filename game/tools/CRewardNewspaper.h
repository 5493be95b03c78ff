// Stands in for the newspaper reward screen until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CRewardNewspaper : public KdSingleton<CRewardNewspaper> {
public:
    CRewardNewspaper() = default;
    ~CRewardNewspaper() override = default;
};
