// Stands in for the headquarters tool player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CHQToolPlayer : public KdSingleton<CHQToolPlayer> {
public:
    CHQToolPlayer() = default;
    ~CHQToolPlayer() override = default;
};
