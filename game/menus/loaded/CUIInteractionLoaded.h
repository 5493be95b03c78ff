// The script's loaded user-interface screen ("UIInteractionLoaded"): its
// scene is loaded when it starts and released when it stops, with the screen
// fade and the loading states of a loaded context, instead of a resident
// scene as the menus have. A script names the screen and a free "mode" text
// when it plays it, may choose whether it enters and leaves with a
// transition, and receives "OnLoad" and "OnUnload" besides the events of
// every user-interface context. The loading thread only loads and releases
// the scene: the scene is bound and "OnLoad" raised on the main thread once
// the load is done, and "OnUnload" is raised there before the release.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "game/menus/interaction/CUIInteraction.h"

class CUIInteractionLoaded : public KdSingleton<CUIInteractionLoaded>, public CUIInteraction {
public:
    static constexpr const char* kName = "UIInteractionLoaded";
    static constexpr int32_t kTransitionEnter = 0;
    static constexpr int32_t kTransitionExit = 1;

    // No loading screen; its guide layout's scene context is itself.
    CUIInteractionLoaded();
    ~CUIInteractionLoaded() override;

    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_UIInteractionLoaded;
    }

    // Both transitions on unless the screen is faded out; the screen and mode
    // kept; the start posted at once (layer 0) when immediate, else after the
    // context just above the current area.
    bool Play(const char* menuName, const char* mode, bool immediate);
    // "Enter" sets transition 0, "Exit" transition 1; other names nothing.
    void SetStackTransitionByName(const char* name, bool value);
    const char* GetMode() const { return m_mode.GetText(); }

    // On: the user-interface context's, then the transition-in (or the
    // load when the entering transition is off). Off: the state left first.
    void Activate(bool on) override;
    // The scene bound, its screen and items reset, "OnLoad" raised; FadeIn.
    void OnLoaded() override;
    void OnFadedIn() override { EnterPlayState(); }
    // "OnUnload" raised before the scene goes.
    void UnloadEnter() override;
    void FadeInEnter() override;
    void FadeOutEnter() override;
    void PauseSounds() override;

private:
    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

    KdStringCopy m_mode;
};
