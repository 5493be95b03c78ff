// Stands in for the text-texture manager and its pools until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdTextTextureManager : public KdSingleton<KdTextTextureManager> {
public:
    KdTextTextureManager() = default;
    ~KdTextTextureManager() override = default;
};
