// Stands in for the pop-up menu interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMenuInteractionPopup : public KdSingleton<CMenuInteractionPopup> {
public:
    CMenuInteractionPopup() = default;
    ~CMenuInteractionPopup() override = default;
};
