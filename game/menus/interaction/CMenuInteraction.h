// A menu: started by name, it appears (the screen's appear animation),
// plays until its script wants it finished, disappears and stops itself.
// The menus' scenes are loaded with the application or the game area, so
// no load happens when a menu starts.
#pragma once

#include <cstdint>

#include "game/menus/interaction/CUIInteraction.h"

class CMenuInteraction : public CUIInteraction {
public:
    explicit CMenuInteraction(const char* contextName);
    ~CMenuInteraction() override;

    // Names the menu and posts its start after the context just above the
    // current area (at once when there is none); false when refused.
    bool Play(const char* menuName, int32_t layer);

    // On: the scene bound, its grid cells reloaded, the items of "ItemMenu"
    // of the menu reset, its entities started, then Appear. Off: the state
    // left, the entities stopped.
    void Activate(bool on) override;
    // Finishing on top goes to Disappear.
    void UpdatePlay() override;

    virtual void OnMenuSceneLoad() {}
    virtual void OnMenuSceneUnload() {}
    // OnBeginAppear, then the screen appears.
    virtual void BeginAppear();
    // OnEndAppear, then the screen disappears.
    virtual void BeginDisappear();
    virtual void EndDisappear() { PauseSounds(); }

    bool IsInAppear() const { return GetLoadedState() == &m_appearState; }
    bool IsInDisappear() const { return GetLoadedState() == &m_disappearState; }

    // The scene a menu shows: its own, or for the generic menu the one it
    // found. Null when none.
    virtual CScene* GetMenuScene() const { return GetScene(); }

private:
    void AppearEnter() { BeginAppear(); }
    void AppearUpdate();
    void DisappearEnter() { BeginDisappear(); }
    void DisappearUpdate();
    void DisappearExit() { EndDisappear(); }

    KdState m_appearState;
    KdState m_disappearState;
    bool m_stopPosted = false;
};
