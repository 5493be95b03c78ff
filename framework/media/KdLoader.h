// Stands in for the loader of scene databases and their render data until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdLoader : public KdSingleton<KdLoader> {
public:
    KdLoader() = default;
    ~KdLoader() override = default;
};
