// Stands in for the user-interface manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdUIManager : public KdSingleton<KdUIManager> {
public:
    KdUIManager() = default;
    ~KdUIManager() override = default;
};
