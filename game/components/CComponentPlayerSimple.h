// Stands in for the simple component player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CComponentPlayerSimple : public KdSingleton<CComponentPlayerSimple> {
public:
    CComponentPlayerSimple() = default;
    ~CComponentPlayerSimple() override = default;
};
