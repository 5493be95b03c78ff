// Stands in for the input listener until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CInputListener : public KdSingleton<CInputListener> {
public:
    CInputListener() = default;
    ~CInputListener() override = default;
};
