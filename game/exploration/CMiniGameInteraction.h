// Stands in for the mini-game interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMiniGameInteraction : public KdSingleton<CMiniGameInteraction> {
public:
    CMiniGameInteraction() = default;
    ~CMiniGameInteraction() override = default;
};
