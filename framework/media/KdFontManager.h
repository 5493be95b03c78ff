// Stands in for the font manager until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class KdFontManager : public KdSingleton<KdFontManager> {
public:
    KdFontManager() = default;
    ~KdFontManager() override = default;
};
