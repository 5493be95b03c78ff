// Stands in for the option menu interaction until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CMenuInteractionOption : public KdSingleton<CMenuInteractionOption> {
public:
    CMenuInteractionOption() = default;
    ~CMenuInteractionOption() override = default;
};
