// The end-of-game result ("RewardFinal"): the game score against the
// reference score, the play time, the rank with its text, and the
// completion. Scripts start it with "RewardFinal::Play"; it is also a
// start-up shortcut target of the game area.
#pragma once

#include "framework/core/KdSingleton.h"
#include "game/tools/reward/CRewardLoaded.h"

class CRewardFinal : public KdSingleton<CRewardFinal>, public CRewardLoaded {
public:
    static constexpr const char* kName = "RewardFinal";
    static constexpr int32_t kFieldSize = 128;

    CRewardFinal();
    ~CRewardFinal() override = default;

    CContextRole GetContextRole() const override { return CContextRole_FinalReward; }
    bool LoadHUD() override;
    void FillResults() override;

protected:
    // Only when nothing waits to start after it.
    bool WantsTransitionOut() const override;
};
