// Stands in for the input-pattern manager and its recogniser pools until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CInputPatternManager : public KdSingleton<CInputPatternManager> {
public:
    CInputPatternManager() = default;
    ~CInputPatternManager() override = default;
};
