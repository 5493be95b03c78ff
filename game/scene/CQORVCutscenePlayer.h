// Stands in for the cutscene player with its phase players until its own class lands: an empty
// singleton that the boot job creates and destroys in its place in the
// manager order.
#pragma once

#include "framework/core/KdSingleton.h"

class CQORVCutscenePlayer : public KdSingleton<CQORVCutscenePlayer> {
public:
    CQORVCutscenePlayer() = default;
    ~CQORVCutscenePlayer() override = default;
};
