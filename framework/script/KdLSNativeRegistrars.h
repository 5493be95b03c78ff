// The ordered table of the registrars that bind the natives of the game's
// script classes. The game machine calls them in table order after the
// built-in natives; each subsystem fills its own entries when the program
// starts (one place per subsystem), and an empty entry is skipped. The
// machine's own "DebugConsole" and "VirtualMachine" natives stand in their
// entry from the start; the "UIInteraction" natives come last.
#pragma once

#include <cstdint>

class KdLSVirtualMachineQORV;

// Binds the natives of one script class (or a family) on the machine with
// KdLSDefinitionTable::BindNative.
typedef void (*KdLSNativeRegistrar)(KdLSVirtualMachineQORV* vm);

enum KdLSNativeRegistrarSlot : int32_t {
    KdLSNativeRegistrar_ItemManager,
    KdLSNativeRegistrar_InfoManager,
    KdLSNativeRegistrar_CharacterManager,
    KdLSNativeRegistrar_ComponentPlayerSimple,
    KdLSNativeRegistrar_ComponentPlayerSimpleNotepad,
    KdLSNativeRegistrar_ComponentPlayerMiniGame,
    KdLSNativeRegistrar_ConclusionManager,
    KdLSNativeRegistrar_MiniGameManager,
    KdLSNativeRegistrar_WorldInteraction,
    KdLSNativeRegistrar_ControllerContainer,
    KdLSNativeRegistrar_Explanation,
    KdLSNativeRegistrar_Scene,
    KdLSNativeRegistrar_MiniGameInteraction,
    KdLSNativeRegistrar_GridContainer,
    KdLSNativeRegistrar_StepComponentGroup,
    KdLSNativeRegistrar_StepComponent,
    KdLSNativeRegistrar_ComponentParamIn,
    KdLSNativeRegistrar_ComponentParamOut,
    KdLSNativeRegistrar_CutscenePlayer,
    KdLSNativeRegistrar_HQToolPlayer,
    KdLSNativeRegistrar_MiniRewardPlayer,
    KdLSNativeRegistrar_CreditsPlayer,
    KdLSNativeRegistrar_AreaGame,
    KdLSNativeRegistrar_ComponentPlayerBookNotepad,
    KdLSNativeRegistrar_ComponentPlayerBookConclusion,
    KdLSNativeRegistrar_AreaMenu,
    KdLSNativeRegistrar_MenuInteractionGeneric,
    KdLSNativeRegistrar_MenuInteractionPause,
    KdLSNativeRegistrar_MenuInteractionPopup,
    KdLSNativeRegistrar_MenuInteractionOption,
    KdLSNativeRegistrar_MenuInteractionIndication,
    KdLSNativeRegistrar_RewardFinal,
    KdLSNativeRegistrar_RewardNewspaper,
    KdLSNativeRegistrar_TrophyManager,
    KdLSNativeRegistrar_SoundManager,
    KdLSNativeRegistrar_InputListener,
    KdLSNativeRegistrar_InfoMonitor,
    KdLSNativeRegistrar_ContextSaveLoad,
    KdLSNativeRegistrar_Episode,
    KdLSNativeRegistrar_UserCommandManager,
    KdLSNativeRegistrar_ScorePlayer,
    KdLSNativeRegistrar_Grid,
    KdLSNativeRegistrar_GuideGroup,
    KdLSNativeRegistrar_GuideLayout,
    KdLSNativeRegistrar_Application,
    KdLSNativeRegistrar_ContextUserState,
    KdLSNativeRegistrar_ContextTrophyDisplay,
    KdLSNativeRegistrar_ContextStatistics,
    KdLSNativeRegistrar_ContextGamerCardDisplay,
    KdLSNativeRegistrar_UIInteractionLoaded,
    KdLSNativeRegistrar_AreaPause,
    // "DebugConsole" and "VirtualMachine": the game machine's own natives.
    KdLSNativeRegistrar_VirtualMachine,
    KdLSNativeRegistrar_UIInteraction,
    KdLSNativeRegistrar_Count
};

namespace KdLSNativeRegistrars {

// The script class (or family) the entry registers, "" outside the table.
const char* GetName(int32_t slot);
KdLSNativeRegistrar Get(int32_t slot);
// Fills an entry (null empties it); a slot outside the table is refused with a log line.
void Set(int32_t slot, KdLSNativeRegistrar registrar);
// Calls every filled entry in table order.
void RegisterAll(KdLSVirtualMachineQORV* vm);

} // namespace KdLSNativeRegistrars
