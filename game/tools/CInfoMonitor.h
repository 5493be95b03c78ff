// Stands in for the information monitor until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CInfoMonitor : public KdSingleton<CInfoMonitor> {
public:
    CInfoMonitor() = default;
    ~CInfoMonitor() override = default;
};
