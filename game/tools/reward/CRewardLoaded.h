// The result screens that load their HUD as they start and release it as
// they leave: the final result and the newspaper page. Scripts start them
// with their "Play" native after the context two above the game area. As
// they become active the play time stops; the load and unload callbacks
// (on the loading thread when thread loading is on) only make and release
// the HUD, and the unload's "OnNextContext" is raised on the main thread.
#pragma once

#include "game/tools/reward/CReward.h"

class CRewardLoaded : public CReward {
public:
    explicit CRewardLoaded(const char* name);
    ~CRewardLoaded() override = default;

    // Posts the screen's start at layer 0 after the context two positions
    // above the game area; false when refused.
    bool PostPlay();

    void OnLoaded() override;
    void OnUnloaded() override;
    void EnterUnloadState() override { CContextLoaded::EnterUnloadState(); }

    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

protected:
    // The play time paused, then the Load state.
    void BeginShow() override;
    // Whether the screen starts its transition-out after its unload.
    virtual bool WantsTransitionOut() const { return GetTransitionFlag(1); }
};
