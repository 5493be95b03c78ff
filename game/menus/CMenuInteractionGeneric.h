// Stands in for the generic menu interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMenuInteractionGeneric : public KdSingleton<CMenuInteractionGeneric> {
public:
    CMenuInteractionGeneric() = default;
    ~CMenuInteractionGeneric() override = default;
};
