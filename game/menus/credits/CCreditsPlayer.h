// The credits ("CreditsPlayer"): the lines of the table "Credits" scroll up
// over the current screen until the player cancels; the text then fades out,
// and once the button guide has gone too the credits hand over to the next
// context ("OnNextContext" with "CreditsPlayer" and "HCredits") and stop.
#pragma once

#include <cstdint>

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CHCredits;

class CCreditsPlayer : public KdSingleton<CCreditsPlayer>, public CContextQORV, public KdStateGraph {
public:
    static constexpr const char* kName = "CreditsPlayer";
    static constexpr int32_t kCommandCancel = 5;
    // The menus' music player of the sound manager's mix.
    static constexpr int32_t kMusicSlot = 5;

    // A child of the context manager with its guide group "Default" (one
    // cancel hint) and its sound group.
    CCreditsPlayer();
    ~CCreditsPlayer() override;
    // The context's state word and the graph's state share their names.
    using CContext::GetState;
    using CContext::SetState;
    using KdStateGraph::SetState;

    // The HUD, then the state graph.
    void Update() override;
    void Render() override;
    // On: the HUD made, loaded and shown; play. Off: the state left, the HUD hidden and deleted.
    void Activate(bool flag) override;
    void Suspend(bool flag) override;

    // The start queued after the context just above the current area (at
    // once when none is above).
    bool Play(bool darkBackground);
    bool GetDarkBackground() const { return m_darkBackground; }
    CHCredits* GetHud() const { return m_hud; }
    bool IsPlaying() const { return KdStateGraph::GetState() == &m_play; }
    bool IsFadingOut() const { return KdStateGraph::GetState() == &m_fadeOut; }

    // What makes the HUD on activation; the default loads "UI/HCredits/HCredits.ZAVZ".
    using HudMaker = CHCredits* (*)();
    static void SetHudMaker(HudMaker maker) { s_hudMaker = maker; }

private:
    void PlayEnter();
    void PlayUpdate();
    void PlayExit();
    void FadeOutEnter();
    void FadeOutUpdate();
    static CHCredits* MakeHud();

    KdState m_play;
    KdState m_fadeOut;
    CHCredits* m_hud = nullptr;
    bool m_darkBackground = false;
    bool m_stopPosted = false;

    static inline HudMaker s_hudMaker = nullptr;
};
