// Stands in for the conclusion book player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CComponentPlayerBookConclusion : public KdSingleton<CComponentPlayerBookConclusion> {
public:
    CComponentPlayerBookConclusion() = default;
    ~CComponentPlayerBookConclusion() override = default;
};
