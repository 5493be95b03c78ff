// The loaded context of the menus ("AreaMenu"): it loads the back scene
// "IBack", which it shows, updates and draws while it runs, runs the menu
// scripts of the application's machine (the global "aeaMenu"), plays an
// optional presentation first, keeps up to 32 menu scenes that scripts load
// by name (their owners draw them), and ends towards the game or towards
// the exit.
#pragma once

#include <cstdint>

#include "app/context/CContextLoaded.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class CAreaMenuScene;
class KdLSVirtualMachineQORV;

class CAreaMenu : public KdSingleton<CAreaMenu>, public CContextLoaded {
public:
    static constexpr int32_t kSceneCount = 32;
    static constexpr int32_t kLaunchModeSize = 128;
    static constexpr int32_t kSceneNameSize = 64;
    static constexpr const char* kBackSceneName = "IBack";
    static constexpr const char* kScriptGlobal = "aeaMenu";

    CAreaMenu();
    ~CAreaMenu() override;

    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    // Pauses or resumes its own sound players instead of freezing children.
    void Suspend(bool flag) override;
    void Update() override;
    // The back scene while the menu runs, then the children.
    void Render() override;
    CContextRole GetContextRole() const override { return CContextRole_AreaMenu; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_AreaMenu; }
    bool AcceptsRequest(int32_t kind) const override
    {
        return kind == ContextRequestKind_Area || CContextLoaded::AcceptsRequest(kind);
    }

    void OnLoaded() override;
    void OnFadedIn() override;
    void OnUnloaded() override;
    void LoadExit() override;
    void FadeInEnter() override;
    void CloseEnter() override;

    // The first free slot takes the scene, made and loaded by the scene
    // maker (none without one, or when it cannot be loaded; the slot is
    // still taken); -1 (logged) when all 32 are used or the name is empty.
    // The owner is the context whose scripts and render the scene serves.
    int32_t LoadMenuScene(const char* name, CContext* owner);
    // Unloads and deletes the scene and frees its slot; false (logged) when
    // no scene of that name is loaded.
    bool UnloadMenuScene(const char* name);
    // The slot of the scene of exactly that name, -1 when none.
    int32_t FindMenuScene(const char* name) const;
    // The scene of exactly that name; null when none (or none was made).
    CAreaMenuScene* GetMenuScene(const char* name) const;
    int32_t GetMenuSceneCount() const;
    int32_t GetBackSceneIndex() const { return m_backSceneIndex; }
    CAreaMenuScene* GetBackScene() const;

    void SetMenuScriptsActive(bool flag);
    // Ends the menu towards the game (true) or the exit (false).
    void Finish(bool towardsGame);
    bool IsGoToGame() const { return m_goToGame; }
    // Raises "OnCallback" ("Presentation", "", ""); true when a handler ran.
    bool RaisePresentationCallback(bool resume);

    // Copies at most 127 characters; a longer mode is cut and logged.
    void SetWantedLaunchMode(const char* mode);
    const char* GetWantedLaunchMode() const { return m_wantedLaunchMode; }

    bool IsInPresentation() const { return GetLoadedState() == &m_presentationState; }
    bool IsInMenuPlay() const { return GetLoadedState() == &m_menuPlayState; }

private:
    static void OnLoad(void* argument);
    static void OnUnload(void* argument);
    static KdLSVirtualMachineQORV* GetMachine();
    // Raises the event with ("AreaMenu", "") and runs a matched handler at once.
    void RaiseMenuEvent(const char* eventName);

    void PresentationEnter();
    void PresentationUpdate();
    void MenuPlayEnter();
    void MenuPlayUpdate();
    void MenuPlayExit();

    KdState m_presentationState;
    KdState m_menuPlayState;
    int32_t m_backSceneIndex = -1;
    bool m_goToGame = false;
    KdStringStatic<kSceneNameSize> m_menuScenes[kSceneCount];
    CContext* m_menuSceneOwners[kSceneCount] = {};
    CAreaMenuScene* m_scenes[kSceneCount] = {};
    char m_wantedLaunchMode[kLaunchModeSize] = {};
};

void CreateAreaMenu();
void DestroyAreaMenu();
