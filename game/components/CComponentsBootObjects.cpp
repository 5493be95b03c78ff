/*
 * Connects the component system to the application's start, the game area and the scripts. Install
 * registers pairs of functions under entry names, one to create or load and one to undo it,
 * together with the mini-game shortcut, the dialogue options, the component kinds and the script
 * natives. The functions look their singletons up when they run and mostly do nothing if one is
 * absent, so Install itself needs none of the managers to exist.
 */
#include "game/components/CComponentsBootObjects.h"

#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/managers/CConclusionManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/components/carousel/CComponentCarousel.h"
#include "game/components/choice/CComponentMultipleChoice.h"
#include "game/components/dialog/CComponentDialog.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/minigame/CComponentPlayerMiniGame.h"
#include "game/components/params/CComponentParamNatives.h"
#include "game/components/photo/CComponentPhotoDetail.h"
#include "game/components/players/CComponentPlayerSimple.h"
#include "game/components/players/CComponentPlayerSimpleNotepad.h"
#include "game/components/profiler/CComponentProfiler.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/steps/CComponentStepGroups.h"
#include "game/components/steps/CStepComponentNatives.h"
#include "game/components/talk/CTalkComponent.h"

namespace CComponentsBootObjects {
namespace {

// The manager comes after the conclusion manager and goes before it: the
// conclusion's groups come from its pools, so they go back before the pools go.
void CreateComponentManager()
{
    CQORVBootObjects::CreateInstance<CComponentManager>();
    // Set only after the manager exists, since the step groups these services give out come from
    // its pools.
    if (CConclusionManager* conclusion = CConclusionManager::GetInstance())
        conclusion->SetStepGroupServices(&CComponentStepGroups::Get());
}

void DestroyComponentManager()
{
    CConclusionManager* conclusion = CConclusionManager::GetInstance();
    // Only services set by CreateComponentManager are withdrawn; if the conclusion manager has
    // been given others, it is neither unloaded nor changed here.
    if (conclusion && conclusion->GetStepGroupServices() == &CComponentStepGroups::Get()) {
        // The unload runs while the services are still set and the pools still exist, so the
        // groups can go back. Clearing the services first would leave them no way to return.
        conclusion->OnUnload();
        conclusion->SetStepGroupServices(nullptr);
    }
    CQORVBootObjects::DestroyInstance<CComponentManager>();
}

// The shared HUD part lives from the application's load to its unload.
void LoadComponentInterfaces()
{
    if (CComponentManager* manager = CComponentManager::GetInstance())
        manager->LoadInterfaces();
    CTalkComponent::LoadSettings();
}

void UnloadComponentInterfaces()
{
    // Undoes the load in reverse order: the talk settings were loaded last and go first. Both they
    // and their load run even when there is no component manager.
    CTalkComponent::UnloadSettings();
    if (CComponentManager* manager = CComponentManager::GetInstance())
        manager->UnloadInterfaces();
}

// The dialogue stage lives from the game area's load to its unload.
void LoadStage()
{
    // Loading is separate from creation: Install registers the stage's instance under its own
    // entry, and this one only loads an instance that is already there.
    if (CStageComponentPlayer* stage = CStageComponentPlayer::GetInstance())
        stage->Load();
}

void UnloadStage()
{
    if (CStageComponentPlayer* stage = CStageComponentPlayer::GetInstance())
        stage->Unload();
}

// The components' part of the game area's load and unload.
void OnGameAreaLoad()
{
    if (CComponentManager* manager = CComponentManager::GetInstance())
        manager->OnAreaLoad();
}

void OnGameAreaUnload()
{
    if (CComponentManager* manager = CComponentManager::GetInstance())
        manager->OnAreaUnload();
}

// The game area's shortcut into the mini-game player, set up from the boot settings.
void PrepareMiniGameShortcut()
{
    CComponentPlayerMiniGame* player = CComponentPlayerMiniGame::GetInstance();
    if (!player)
        return;
    // Empty texts stand for settings that GetString leaves unwritten, so Prepare gets a valid
    // string for them.
    const char* id = "";
    const char* interlocutor = "";
    const char* stage = "";
    KdBootManager::GetString("Shortcut_ComponentPlayerMiniGame_MiniGameId", id);
    KdBootManager::GetString("Shortcut_ComponentPlayerMiniGame_Interlocutor", interlocutor);
    KdBootManager::GetString("Shortcut_ComponentPlayerMiniGame_StageId", stage);
    // A setting of "None" means no interlocutor and is passed on as an empty text. The id and the
    // stage get no such treatment.
    if (interlocutor && std::strcmp(interlocutor, "None") == 0)
        interlocutor = "";
    player->Prepare(id, CComponentPlayerMiniGame::kMainCharacter, interlocutor, stage);
}

// The application keeps both simple players from their creation to their
// deletion.
void CreatePlayerSimple()
{
    // The pointer from new is not kept: the singleton is reached through GetInstance afterwards.
    // An instance that already exists is used again instead of making a second one.
    if (!CComponentPlayerSimple::GetInstance())
        new CComponentPlayerSimple();
    if (CQORVApplication* application = CQORVApplication::GetInstance())
        application->SetComponentPlayerSimple(CComponentPlayerSimple::GetInstance());
}

void DestroyPlayerSimple()
{
    // The application lets go of its pointer before the player is deleted, so it is never left
    // holding a freed one. Deleting a null instance does nothing.
    if (CQORVApplication* application = CQORVApplication::GetInstance())
        application->SetComponentPlayerSimple(nullptr);
    delete CComponentPlayerSimple::GetInstance();
}

void CreatePlayerSimpleNotepad()
{
    if (!CComponentPlayerSimpleNotepad::GetInstance())
        new CComponentPlayerSimpleNotepad();
    if (CQORVApplication* application = CQORVApplication::GetInstance())
        application->SetComponentPlayerSimpleNotepad(CComponentPlayerSimpleNotepad::GetInstance());
}

void DestroyPlayerSimpleNotepad()
{
    if (CQORVApplication* application = CQORVApplication::GetInstance())
        application->SetComponentPlayerSimpleNotepad(nullptr);
    delete CComponentPlayerSimpleNotepad::GetInstance();
}

// Each instantiation is a plain function with the same signature, so its address can be handed
// over as a factory whatever class it makes. The caller owns the new component.
template <class Kind> CComponent* MakeKind()
{
    return new Kind();
}

} // namespace

void RegisterKinds()
{
    // The numbers are kind indices, not what GetType answers: DialogNotepad has index 20 although
    // its type is 0. Indices 5, 6, 9, 11 to 16 and 18 get no factory here. SetKindFactory is
    // static, so this can run before a manager exists.
    CComponentManager::SetKindFactory(0, &MakeKind<CComponentDialog>);
    CComponentManager::SetKindFactory(1, &MakeKind<CComponentTrueFalseChoice>);
    CComponentManager::SetKindFactory(2, &MakeKind<CComponentMultipleChoice>);
    CComponentManager::SetKindFactory(3, &MakeKind<CComponentDialogResult>);
    CComponentManager::SetKindFactory(4, &MakeKind<CComponentCarousel>);
    CComponentManager::SetKindFactory(7, &MakeKind<CComponentProfiler>);
    CComponentManager::SetKindFactory(8, &MakeKind<CComponentDialogProfilerResult>);
    CComponentManager::SetKindFactory(10, &MakeKind<CComponentPhotoDetail>);
    CComponentManager::SetKindFactory(17, &MakeKind<CComponentDialogPicture>);
    CComponentManager::SetKindFactory(19, &MakeKind<CComponentDialogMultipleChoiceAnswer>);
    CComponentManager::SetKindFactory(20, &MakeKind<CComponentDialogNotepad>);
}

void RegisterNatives()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerSimple,
                              &CComponentPlayerSimple::RegisterNatives);
    // The notepad player's natives are registered by a function of CComponentPlayerSimple, not by
    // the notepad class.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerSimpleNotepad,
                              &CComponentPlayerSimple::RegisterNotepadNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerMiniGame,
                              &CComponentPlayerMiniGame::RegisterNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponentGroup, &CStepComponentNatives::RegisterGroup);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, &CStepComponentNatives::RegisterStep);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentParamIn, &CComponentParamNatives::RegisterParamIn);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentParamOut,
                              &CComponentParamNatives::RegisterParamOut);
}

void Install()
{
    // Entries that need more than making and deleting an object bring their own pair of functions;
    // the component manager's pair also sets and withdraws the conclusion manager's services.
    // SetSingleton covers the classes without such extra work.
    CQORVBootObjects::Set("CComponentManager", &CreateComponentManager, &DestroyComponentManager);
    CQORVBootObjects::SetSingleton<CComponentPlayerMiniGame>("CComponentPlayerMiniGame");
    CAreaGame::SetShortcutSetUp("ComponentPlayerMiniGame", &PrepareMiniGameShortcut);
    CQORVBootObjects::Set(kInterfaces, &LoadComponentInterfaces, &UnloadComponentInterfaces);
    // Both simple players need their own functions because the application's pointer to them must
    // be set after creation and cleared before deletion.
    CQORVBootObjects::Set("CComponentPlayerSimple", &CreatePlayerSimple, &DestroyPlayerSimple);
    CQORVBootObjects::Set("CComponentPlayerSimpleNotepad", &CreatePlayerSimpleNotepad,
                          &DestroyPlayerSimpleNotepad);
    CQORVBootObjects::SetSingleton<CStageComponentPlayer>("CStageComponentPlayer");
    CQORVBootObjects::Set(CAreaGame::kStageEntry, &LoadStage, &UnloadStage);
    CQORVBootObjects::Set(CAreaGame::kComponentsEntry, &OnGameAreaLoad, &OnGameAreaUnload);
    CComponentDialog::InstallOptionServices();
    RegisterKinds();
    RegisterNatives();
}

} // namespace CComponentsBootObjects
