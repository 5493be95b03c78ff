// Stands in for the game's options until their own class lands: an empty
// singleton that the boot job creates and destroys in its place.
#pragma once

#include "framework/core/KdSingleton.h"

class COption : public KdSingleton<COption> {
public:
    COption() = default;
    ~COption() override = default;
};
