// Stands in for the score player until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CScorePlayer : public KdSingleton<CScorePlayer> {
public:
    CScorePlayer() = default;
    ~CScorePlayer() override = default;
};
