// One reusable interactive screen of an investigation (a dialogue, a question
// page, a carousel, a notepad tab...). A player hands it a step, starts it,
// drives it once a frame, waits until it has finished, asks it to close,
// waits until it is idle and reads the step's results. The base holds the
// state graph with its ready state, the flags through which player and
// component talk, the step, the owner, the guide layout and a delay timer.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"
#include "game/components/core/CComponentPools.h"

class CContext;
class CGuideGroupParam;
class CGuideLayoutParam;
class CStepComponent;
class KdLSTriggerParamGroup;
class KdTimer;
class KdUserInterface;
struct Vector3;

class CComponent : public KdStateGraph {
public:
    static constexpr int32_t kNameSize = 128;
    // The delay timer's duration at construction and at every Start, in ms.
    static constexpr float kDefaultDelay = 2000.0f;
    // Which player runs the component.
    enum PlayerMode : int32_t {
        kPlayerSimple = 0,
        kPlayerMiniGame = 1,
        kPlayerConclusion = 2,
        kPlayerTool = 3
    };

    CComponent();
    virtual ~CComponent();
    CComponent(const CComponent&) = delete;
    CComponent& operator=(const CComponent&) = delete;

    // A step of the component's own parameter kinds; null when a pool is out.
    virtual CStepComponent* CreateStep() = 0;
    // Gives the step's parameters and the step back to their pools.
    virtual void DestroyStep(CStepComponent* step) = 0;
    virtual void Load() {}
    virtual void Unload() {}
    virtual void OnAreaLoad() {}
    virtual void OnAreaUnload() {}
    virtual void Open() {}
    virtual void Close() {}
    // Delay back to 2000 ms, finished and close requested cleared, running set.
    virtual void Start();
    // Running cleared; the kinds also leave their graph and hide their HUD.
    virtual void Stop() { m_running = false; }
    virtual void Pause(bool) {}
    virtual void SetForeground(bool) {}
    virtual bool IsIdle() const = 0;
    virtual bool IsGameplay() const { return false; }
    virtual bool Query(int32_t) const { return false; }
    virtual void Update() {}
    virtual void Render() {}
    // The kind's index in the manager's table.
    virtual int32_t GetType() const = 0;
    virtual void ShowGuide() {}
    virtual void HideGuide() {}
    // The component's answer as the second trigger parameter (index 1) of
    // the simple player's end event: an int, or the photo detail's "Grid"
    // object. Set before the event is raised; kinds without an answer leave
    // the parameters as the player set them.
    virtual void PushResult(KdLSTriggerParamGroup& parameters) { (void)parameters; }
    virtual bool CanCancel() const { return true; }
    virtual void RestoreAnswer() {}
    virtual void EnterEndState() {}
    // Leaves the ready state for the main state, or for the closing state
    // when a close was requested.
    virtual void Advance() = 0;

    void SetName(const char* name) { m_name = name ? name : ""; }
    const char* GetName() const { return m_name.GetText(); }
    CStepComponent* GetStep() const { return m_step; }
    void SetStep(CStepComponent* step) { m_step = step; }
    void SetOwner(CContext* owner, CGuideLayoutParam* guideLayout)
    {
        m_owner = owner;
        m_guideLayout = guideLayout;
    }
    CContext* GetOwner() const { return m_owner; }
    CGuideLayoutParam* GetGuideLayout() const { return m_guideLayout; }
    void SetPlayerMode(int32_t mode) { m_playerMode = mode; }
    int32_t GetPlayerMode() const { return m_playerMode; }
    bool IsReady() const { return m_ready; }
    bool IsRunning() const { return m_running; }
    void SetAdvance(bool flag) { m_advance = flag; }
    bool IsAdvance() const { return m_advance; }
    bool IsFinished() const { return m_finished; }
    void SetFinished(bool flag) { m_finished = flag; }
    void RequestClose(bool flag) { m_closeRequested = flag; }
    bool IsCloseRequested() const { return m_closeRequested; }
    KdTimer* GetDelayTimer() const { return m_delayTimer; }

    // False when the step's layout letter is "R", true otherwise (also with
    // no step or no parameter in).
    bool IsLayoutNotRight() const;
    // The side word a guide group takes from the step's layout: 1 for "R", else 0.
    int32_t GetGuideSideFromLayout() const { return IsLayoutNotRight() ? 0 : 1; }
    // Stores that side word into the group (nothing for a null group).
    void SetGuideSideFromLayout(CGuideGroupParam* group) const;
    // Where the guide group of the component's actions stands on a HUD
    // element: the translation of the element's node "Guide_Action", its
    // world matrix brought up to date, with the second coordinate 0. False
    // (position untouched) when the element has no such node.
    static bool GetActionGuidePosition(KdUserInterface* hud, Vector3& position);
    // Stores that position as the group's; nothing without the node.
    static void PlaceGuideAtAction(CGuideGroupParam* group, KdUserInterface* hud);
    // The guide layout's group of that name; null without a layout or group.
    CGuideGroupParam* FindGuideGroup(const char* name) const;

protected:
    // The kinds enter the ready state once their introduction is over.
    void EnterReadyState() { SetState(&m_readyState); }
    bool IsInReadyState() const { return GetState() == &m_readyState; }
    // A step of this component with cleared parameters of the kinds; null
    // (the taken parts given back) when a pool is out.
    CStepComponent* MakeStepOf(CComponentParamInKind in, CComponentParamOutKind out);
    // Gives back what MakeStepOf took.
    void FreeStepOf(CStepComponent* step);

private:
    void OnReadyEnter() { m_ready = true; }
    void OnReadyUpdate();
    void OnReadyExit();

    KdState m_readyState;
    bool m_ready = false;
    bool m_advance = false;
    bool m_finished = false;
    bool m_running = false;
    bool m_closeRequested = false;
    CStepComponent* m_step = nullptr;
    KdStringStatic<kNameSize> m_name;
    CContext* m_owner = nullptr;
    int32_t m_playerMode = kPlayerSimple;
    KdTimer* m_delayTimer = nullptr;
    CGuideLayoutParam* m_guideLayout = nullptr;
};
