// Stands in for the indication menu interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMenuInteractionIndication : public KdSingleton<CMenuInteractionIndication> {
public:
    CMenuInteractionIndication() = default;
    ~CMenuInteractionIndication() override = default;
};
