// The pause menu ("MenuInteractionPause", screen "HPause"): the entries the
// player may choose from the pause screen. The pause area hands it the
// seven flags of its launch; the menu's script reads them back.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/menus/interaction/CMenuInteraction.h"

class CMenuInteractionPause : public KdSingleton<CMenuInteractionPause>, public CMenuInteraction {
public:
    static constexpr const char* kName = "MenuInteractionPause";
    static constexpr const char* kMenuName = "HPause";
    static constexpr int32_t kLayer = 7;
    enum Mode : int32_t {
        kModeContinue,
        kModeCancelGame,
        kModeReplay,
        kModeSave,
        kModeExitAreaGame,
        kModeExitApplication,
        kModeSaveEnabled,
        kModeCount
    };

    CMenuInteractionPause();
    ~CMenuInteractionPause() override;

    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MenuInteractionPause;
    }

    // Every flag replaced, in the order of Mode.
    void SetModes(bool continueGame, bool cancelGame, bool replay, bool save, bool exitAreaGame,
                  bool exitApplication, bool saveEnabled);
    // The pause area's launch hands its seven flags here (the boot installs
    // it as the pause area's hook); nothing without a pause menu.
    static void TakeLaunchModes(const bool options[kModeCount]);
    // False for a mode outside the table.
    bool GetMode(int32_t mode) const { return mode >= 0 && mode < kModeCount && m_modes[mode]; }
    // "HPause" at layer 7.
    bool Play() { return CMenuInteraction::Play(kMenuName, kLayer); }
    // The scene interaction's own load stays reachable beside it.
    using CSceneInteraction::LoadScene;
    // The scene "UI/HPause" loaded with the application's machine.
    bool LoadScene();

private:
    bool m_modes[kModeCount] = {};
};
