// Stands in for the credits player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CCreditsPlayer : public KdSingleton<CCreditsPlayer> {
public:
    CCreditsPlayer() = default;
    ~CCreditsPlayer() override = default;
};
