// The base of the three result screens (mini-game result, final result,
// newspaper page): a loaded context over the play it closes. It fades in with
// its appear sound while its HUD comes in, raises "OnIntro" for the scripts,
// waits for the player's ExtendedValidation (hint "HGuide_Continue" in its
// guide group "LeftGroup") or a finish asked of it, then lets the HUD go with
// "Reward_Disappear", fades out and closes.
//
// Every script event of a screen (the "OnIntro" of its intro, and for the
// loaded screens the "OnNextContext" of the unload) is raised on the main
// thread; the load and unload callbacks of the loaded screens only make and
// release their HUD.
#pragma once

#include <cstdint>

#include "app/context/CContextLoadedTransition.h"

class CEpisode;
class CHReward;
class KdLSVirtualMachineQORV;

class CReward : public CContextLoadedTransition {
public:
    // ExtendedValidation: the guide's command index and the user-command
    // manager's special command.
    static constexpr int32_t kGuideExtendedValidation = 27;
    static constexpr int32_t kSpecialExtendedValidation = 2;
    static constexpr int32_t kSoundNameSize = 64;

    // Named (a child of the context manager, as every context is made), with a sound group of its name
    // on the effects' player and its guide group.
    explicit CReward(const char* name);
    // The HUD, the guide group and the sound group go.
    ~CReward() override;

    // Makes the screen's HUD element and loads it; false when it cannot be loaded.
    virtual bool LoadHUD() = 0;
    // Releases and deletes the HUD element.
    virtual void ReleaseHUD();
    // Fills the HUD with the results and chooses the appear sound.
    virtual void FillResults() = 0;
    // The HUD element is appearing or disappearing.
    virtual bool IsHUDInTransition() const;
    // Raises "OnIntro" (the context name, the mini-game name); a script that
    // takes it hands it to the scenario.
    virtual void OnIntro();

    // The row of the shown mini-game in the mini-game manager; -1 for none.
    int32_t GetMiniGameRow() const { return m_miniGameRow; }
    void SetMiniGameRow(int32_t row) { m_miniGameRow = row; }
    // The id of the row, "" for none.
    const char* GetMiniGameName() const;
    CHReward* GetHud() const { return m_hud; }
    const char* GetFadeInSound() const { return m_fadeInSound; }
    void SetFadeInSound(const char* name);
    // The explanation context, moved onto the screen while it is active.
    void SetExplanationContext(CContext* context) { m_explanation = context; }

    // The machine the events are raised on (null: the game area's).
    void SetMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    KdLSVirtualMachineQORV* GetMachine() const;

    bool IsIn(const KdState* state) const { return GetLoadedState() == state; }
    const KdState* GetRewardFadeInState() const { return &m_rewardFadeInState; }
    const KdState* GetIntroState() const { return &m_introState; }
    const KdState* GetWaitState() const { return &m_waitState; }
    const KdState* GetRewardFadeOutState() const { return &m_rewardFadeOutState; }

    // Context.
    void Update() override;
    void Render() override;
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    // The mini-game result does not unload: it posts its own stop.
    void EnterUnloadState() override;
    void PauseSounds() override;

    // The game-progress record (null: the game area's).
    void SetEpisode(CEpisode* episode) { m_episode = episode; }
    CEpisode* GetEpisode() const;

protected:
    // The text of the key in the UI text table; the key itself when absent.
    static const char* UIText(const char* key);
    // What activation starts: the screen's fade-in (the loaded screens load first).
    virtual void BeginShow() { EnterRewardFadeInState(); }
    void SetHud(CHReward* hud) { m_hud = hud; }
    void EnterRewardFadeInState() { KdStateGraph::SetState(&m_rewardFadeInState); }
    // Raises the event with (context name, text), run at once when taken.
    void RaiseNow(const char* event, const char* text);

private:
    void RewardFadeInEnter();
    void RewardFadeInUpdate();
    void RewardFadeInExit();
    void IntroEnter();
    void IntroUpdate();
    void IntroExit();
    void WaitUpdate();
    void WaitExit();
    void RewardFadeOutEnter();
    void RewardFadeOutUpdate();
    void RewardFadeOutExit();
    bool IsFadeDone() const;

    KdState m_rewardFadeInState;
    KdState m_introState;
    KdState m_waitState;
    KdState m_rewardFadeOutState;
    int32_t m_miniGameRow = -1;
    char m_fadeInSound[kSoundNameSize] = {};
    CHReward* m_hud = nullptr;
    CContext* m_explanation = nullptr;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    CEpisode* m_episode = nullptr;
};
