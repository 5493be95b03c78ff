// Stands in for the world interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CWorldInteraction : public KdSingleton<CWorldInteraction> {
public:
    CWorldInteraction() = default;
    ~CWorldInteraction() override = default;
};
