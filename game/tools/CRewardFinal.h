// Stands in for the final reward screen until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CRewardFinal : public KdSingleton<CRewardFinal> {
public:
    CRewardFinal() = default;
    ~CRewardFinal() override = default;
};
