/*
 * Holds the flags for the entries the pause screen offers and loads that screen's scene. The
 * static hook finds the singleton and unpacks the launch's array into the mode table, which is
 * then read by index.
 */
#include "game/menus/pause/CMenuInteractionPause.h"

#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/scene/CScene.h"

CMenuInteractionPause::CMenuInteractionPause() : CMenuInteraction(kName)
{
}

CMenuInteractionPause::~CMenuInteractionPause()
{
    LeaveStateQuietly();
}

void CMenuInteractionPause::SetModes(bool continueGame, bool cancelGame, bool replay, bool save,
                                     bool exitAreaGame, bool exitApplication, bool saveEnabled)
{
    m_modes[kModeContinue] = continueGame;
    m_modes[kModeCancelGame] = cancelGame;
    m_modes[kModeReplay] = replay;
    m_modes[kModeSave] = save;
    m_modes[kModeExitAreaGame] = exitAreaGame;
    m_modes[kModeExitApplication] = exitApplication;
    m_modes[kModeSaveEnabled] = saveEnabled;
}

// The array must hold kModeCount entries: the bound in the parameter is not enforced by the
// language. A null array leaves the earlier flags standing.
void CMenuInteractionPause::TakeLaunchModes(const bool options[kModeCount])
{
    CMenuInteractionPause* pause = GetInstance();
    if (!pause || !options)
        return;
    pause->SetModes(options[kModeContinue], options[kModeCancelGame], options[kModeReplay],
                    options[kModeSave], options[kModeExitAreaGame], options[kModeExitApplication],
                    options[kModeSaveEnabled]);
}

bool CMenuInteractionPause::LoadScene()
{
    // The machine is set before the load. Without a host the one set earlier stays and the load
    // still goes ahead.
    if (KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost())
        SetScriptMachine(host->GetApplicationMachine());
    return CSceneInteraction::LoadScene(CScene::kKindUserInterface, kMenuName, true);
}
