// Stands in for the item manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CItemManager : public KdSingleton<CItemManager> {
public:
    CItemManager() = default;
    ~CItemManager() override = default;
};
