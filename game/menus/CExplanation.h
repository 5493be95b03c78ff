// Stands in for the explanation screen until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CExplanation : public KdSingleton<CExplanation> {
public:
    CExplanation() = default;
    ~CExplanation() override = default;
};
