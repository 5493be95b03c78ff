// Stands in for the loaded user-interface interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CUIInteractionLoaded : public KdSingleton<CUIInteractionLoaded> {
public:
    CUIInteractionLoaded() = default;
    ~CUIInteractionLoaded() override = default;
};
