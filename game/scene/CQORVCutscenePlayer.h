// The game's cutscene player: plays the sequences of a cutscene timeline
// through the framework player. Its phase players, actors and event
// callbacks are still to come: the boot job creates and destroys it in its
// place in the manager order.
#pragma once

#include "framework/core/KdSingleton.h"
#include "framework/media/KdCutsceneTimeline.h"

class CQORVCutscenePlayer : public KdSingleton<CQORVCutscenePlayer>, public KdCutscenePlayer {
public:
    CQORVCutscenePlayer() = default;
    ~CQORVCutscenePlayer() override = default;
};
