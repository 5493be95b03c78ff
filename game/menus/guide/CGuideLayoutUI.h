// The layout on screen: it finds the guided context whose hints should show
// (the manager's GetGuidedContext), brings one CGuideGroupUI per group of
// that context's layout on screen, and takes them all off before another
// context's layout, or none, is shown.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "game/common/guide/CGuideLayout.h"

class CContext;
class CContextGuided;
class CGuideGroupUI;
class CGuideManager;

class CGuideLayoutUI : public CGuideLayout, public KdStateGraph {
public:
    explicit CGuideLayoutUI(CGuideManager& manager);
    ~CGuideLayoutUI() override;
    CGuideLayoutUI(const CGuideLayoutUI&) = delete;
    CGuideLayoutUI& operator=(const CGuideLayoutUI&) = delete;

    // No current context (the groups are the state's business).
    void Reset() override;

    // Idle: waits for a guided context with an enabled layout.
    void Start();
    // Leaves whatever state it is in; every group on screen, its hints and
    // their HUD copies go back, and the HUD hides.
    void Stop();

    CContextGuided* GetCurrentContext() const { return m_current; }
    CGuideGroupUI* GetGroupUI(int32_t index) const;

    bool IsInIdle() const { return GetState() == &m_idle; }
    bool IsAppearing() const { return GetState() == &m_appearing; }
    bool IsShown() const { return GetState() == &m_shown; }
    bool IsLeaving() const { return GetState() == &m_leaving; }

private:
    void IdleEnter();
    void IdleUpdate();
    void AppearingEnter();
    void AppearingUpdate();
    void ShownUpdate();
    void LeavingEnter();
    void LeavingUpdate();
    void LeavingExit();

    // The guided context the manager shows for the guide's request kind.
    CContextGuided* FindGuidedContext() const;
    void UpdateGroups();
    // Every group ended and given back, the HUD hidden.
    void ReleaseGroups();

    CGuideManager& m_manager;
    KdState m_idle;
    KdState m_appearing;
    KdState m_shown;
    KdState m_leaving;
    CContextGuided* m_current = nullptr;
};
