// The mini-reward pop-up ("MiniRewardPlayer"): plays a small reward animation,
// placed on screen over a named node of the current scene, with an appear
// sound. Scripts start it with "MiniRewardPlayer::Play" (at layer 3 of the
// context manager); it stops itself when its animation ends or a script asks
// it to finish.
#pragma once

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CHMiniReward;

class CMiniRewardPlayer : public KdSingleton<CMiniRewardPlayer>, public CContext, public KdStateGraph {
public:
    static constexpr const char* kName = "MiniRewardPlayer";
    static constexpr int32_t kLayer = 3;

    // A child of the context manager (as every context is made).
    CMiniRewardPlayer();
    ~CMiniRewardPlayer() override;

    // The game area's load: the HUD element "HMiniReward" is made and loaded.
    void Load();
    // The HUD element is released and deleted.
    void Unload();

    // Places the reward over the node and posts its start; false when the
    // start is refused (already shown or on its way).
    bool Play(const char* nodeName);

    // The explanation context, moved onto the pop-up while it is active.
    void SetExplanationContext(CContext* context) { m_explanation = context; }

    CHMiniReward* GetHud() const { return m_hud; }
    bool IsShowing() const { return KdStateGraph::GetState() == &m_showState; }

    // Context.
    void Activate(bool flag) override;
    void Suspend(bool flag) override;
    void Update() override;
    void Render() override;

private:
    void ShowEnter();
    void ShowUpdate();

    KdState m_showState;
    CHMiniReward* m_hud = nullptr;
    CContext* m_explanation = nullptr;
};
