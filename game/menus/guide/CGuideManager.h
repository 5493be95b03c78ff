// The button guide on screen: it owns the guide HUD and the on-screen
// layout, and the pools of on-screen groups (6) and hints (16). The
// application loads it with its own context, starts it as the menu or the
// game area begins and stops it as they end, and updates and draws it after
// the context tree; contexts reach it through CContextGuideServices.
#pragma once

#include <cstdint>

#include "app/context/CContextGuideServices.h"
#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdSingleton.h"
#include "game/menus/guide/CGuideGroupUI.h"
#include "game/menus/guide/CGuideSlotUI.h"

class CContext;
class CContextGuided;
class CGuideLayoutUI;
class IGuideHud;

class CGuideManager : public KdSingleton<CGuideManager>, public CContextGuideServices {
public:
    static constexpr int32_t kGroupUICount = 6;
    static constexpr int32_t kSlotUICount = 16;
    using HudMaker = IGuideHud* (*)();

    // Makes the pools and installs itself as the contexts' guide services.
    CGuideManager();
    // Unloads what is still loaded and uninstalls itself.
    ~CGuideManager() override;
    CGuideManager(const CGuideManager&) = delete;
    CGuideManager& operator=(const CGuideManager&) = delete;

    // The function Load makes the HUD with (the boot installs the one of
    // CHGuide); without one the guide runs but draws nothing.
    static void SetHudMaker(HudMaker maker);

    // Makes and loads the HUD, then the on-screen layout; a second Load
    // keeps what is loaded.
    void Load() override;
    // The on-screen layout stops and goes, then the HUD unloads and goes.
    void Unload() override;
    // The on-screen layout waits for a context to show.
    void Start() override;
    // Everything on screen goes back and the HUD hides; nothing updates.
    void Stop() override;
    // The on-screen layout's state once, then the HUD's animations.
    void Update() override;
    // The HUD, while a layout is on screen.
    void Render() override;

    // A context's layout is on screen (or still leaving it).
    bool IsShowing() const;
    bool IsLayoutEnabled() const;
    // A guided context's layout may be shown: it has one, it is enabled and
    // the context is not loading.
    static bool IsLayoutEnabled(const CContextGuided* context);

    // CContextGuideServices: busy while showing; a context's layout enabled
    // or disabled; the context shown for a request kind.
    bool IsBusy() const override { return IsShowing(); }
    void SetLayoutEnabled(CContextGuided* context, bool enabled) override;
    // The first active context from the top of the context manager's stack
    // that accepts the kind (5: guided contexts, -1: any); when that one
    // has guide continuity, the next accepting one below it, if any.
    CContext* GetGuidedContext(int32_t requestKind) override;

    IGuideHud* GetHud() const { return m_hud; }
    CGuideLayoutUI* GetLayoutUI() const { return m_layout; }

    // Null (logged by the pool) when all are in use; a taken element is reset.
    CGuideGroupUI* TakeGroupUI();
    void GiveGroupUI(CGuideGroupUI* group);
    CGuideSlotUI* TakeSlotUI();
    void GiveSlotUI(CGuideSlotUI* slot);
    uint32_t GetGroupUIUsedCount() const { return m_groupPool.GetUsedCount(); }
    uint32_t GetSlotUIUsedCount() const { return m_slotPool.GetUsedCount(); }

private:
    IGuideHud* m_hud = nullptr;
    CGuideLayoutUI* m_layout = nullptr;
    KdAllocationPool<CGuideGroupUI> m_groupPool{kGroupUICount, "GuideGroupUIPool"};
    KdAllocationPool<CGuideSlotUI> m_slotPool{kSlotUICount, "GuideSlotUI"};
};
