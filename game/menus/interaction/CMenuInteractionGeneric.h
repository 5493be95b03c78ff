// The script's general-purpose menu ("MenuInteractionGeneric"): it shows a
// menu scene that the script loaded into one of its two slots, or one that
// the menu area holds, and updates and draws that scene while it runs.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/menus/interaction/CMenuInteraction.h"

class CMenuInteractionGeneric : public KdSingleton<CMenuInteractionGeneric>, public CMenuInteraction {
public:
    static constexpr int32_t kSceneSlotCount = 2;
    static constexpr const char* kName = "MenuInteractionGeneric";

    CMenuInteractionGeneric();
    // The scenes of its slots are unloaded and deleted.
    ~CMenuInteractionGeneric() override;

    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MenuInteractionGeneric;
    }

    // The first free slot gets the user-interface scene of that name, loaded
    // with the application's machine and without post-rendering; false
    // (logged) when both slots are taken or the scene does not load.
    bool LoadMenu(const char* sceneName);
    // The slot holding that scene is unloaded and freed; false (logged) when
    // none holds it.
    bool UnloadMenu(const char* sceneName);
    // A scene of its slots of that name, else the menu area's; null when none.
    virtual CScene* FindMenuScene(const char* name) const;
    CScene* GetSlotScene(int32_t slot) const;

    // The shown scene found by the current menu name, with its controllers.
    void OnMenuSceneLoad() override;
    void OnMenuSceneUnload() override;
    CScene* GetMenuScene() const override { return m_shownScene; }

    // The shown scene updates and draws with the context.
    void Update() override;
    void Render() override;
    // A scene of its slots, whose owner it is, draws its animated object
    // through this hook: the shown one (it has no scene of its own).
    void RenderScene(bool intoTexture) override;

    // Finds the scene of a menu-area scene; installed by the boot (without
    // it the menu area's scenes are not found).
    using AreaSceneFinder = CScene* (*)(const char* name);
    static void SetAreaSceneFinder(AreaSceneFinder finder) { s_areaSceneFinder = finder; }

private:
    CScene* m_scenes[kSceneSlotCount] = {};
    CScene* m_shownScene = nullptr;

    static inline AreaSceneFinder s_areaSceneFinder = nullptr;
};
