// Stands in for the pause menu interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMenuInteractionPause : public KdSingleton<CMenuInteractionPause> {
public:
    CMenuInteractionPause() = default;
    ~CMenuInteractionPause() override = default;
};
