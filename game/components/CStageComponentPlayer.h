// Stands in for the 3D stage component player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CStageComponentPlayer : public KdSingleton<CStageComponentPlayer> {
public:
    CStageComponentPlayer() = default;
    ~CStageComponentPlayer() override = default;
};
