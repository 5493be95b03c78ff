// The score pop-up ("ScorePlayer"): shows the game score counting from a base
// by a delta while its HUD's "Play" animation runs, with a looped sound, over
// whatever context owns it (the world interaction, or the notepad or the
// indication menu while one of them is open). It is a child of its current
// owner and is pushed directly onto that owner's stack; it removes itself
// when the animation ends or a script asks it to finish.
//
// The owners form a stack of four. A fifth push is refused with a log line;
// the owner whose push was refused then gives nothing back with its pop, so
// that pushes and pops stay paired. Play with no owner is refused.
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CHScore;
class KdSoundPlayed;

class CScorePlayer : public KdSingleton<CScorePlayer>, public CContext, public KdStateGraph {
public:
    static constexpr const char* kName = "ScorePlayer";
    static constexpr int32_t kOwnerCount = 4;
    // The count reaches its end after two thirds of a second of animation.
    static constexpr float kCountSpeed = 1.5f;

    CScorePlayer();
    // Leaves its owner; the HUD goes with it.
    ~CScorePlayer() override;

    // The game area's load: the HUD element "HScore" is made and loaded.
    void Load();
    // The HUD element is released and deleted.
    void Unload();

    // Makes owner the pop-up's current owner, above the earlier ones; false
    // (logged) when owner is null or the stack already holds kOwnerCount.
    bool PushOwner(CContext* owner);
    // Gives the pop-up back to the owner below the current one.
    void PopOwner();
    // The current owner, or null.
    CContext* GetOwner() const { return m_top >= 0 ? m_owners[m_top] : nullptr; }
    int32_t GetOwnerCount() const { return m_top + 1; }
    bool HasOwner(const CContext* owner) const;

    // Shows base counting by delta over the current owner: the count starts
    // again when it already runs. False (logged) without an owner.
    bool Play(int32_t base, int32_t delta);
    // The text "%d" of base + trunc(delta x fraction).
    static int32_t CountAt(int32_t base, int32_t delta, float fraction);

    CHScore* GetHud() const { return m_hud; }
    bool IsCounting() const { return KdStateGraph::GetState() == &m_countState; }

    // Context.
    void Activate(bool flag) override;
    void Suspend(bool flag) override;
    void Update() override;
    void Render() override;

private:
    void CountEnter();
    void CountUpdate();
    void CountExit();
    void Show(float fraction);
    bool IsOnOwnersStack() const;

    KdState m_countState;
    CHScore* m_hud = nullptr;
    int32_t m_baseScore = 0;
    int32_t m_scoreDelta = 0;
    KdSoundPlayed* m_loopSound = nullptr;
    CContext* m_owners[kOwnerCount] = {};
    int32_t m_top = -1;
    // Pushes refused for a full stack, whose pops give nothing back.
    int32_t m_refusedPushes = 0;
};
