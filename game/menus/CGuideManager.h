// Stands in for the button-guide manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CGuideManager : public KdSingleton<CGuideManager> {
public:
    CGuideManager() = default;
    ~CGuideManager() override = default;
};
