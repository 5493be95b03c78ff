// Stands in for the component manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CComponentManager : public KdSingleton<CComponentManager> {
public:
    CComponentManager() = default;
    ~CComponentManager() override = default;
};
