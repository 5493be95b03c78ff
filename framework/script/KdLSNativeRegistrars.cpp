/*
 * Keeps one native-binding function per slot and runs the filled ones, in slot order, on a
 * machine. Set only stores a pointer and RegisterAll is what calls it, so an entry must be set
 * before RegisterAll runs to take part in that pass. Names, entries and the slot enum share one
 * index, and the public functions that take a slot check it before using it.
 */
#include "framework/script/KdLSNativeRegistrars.h"

#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachineNatives.h"

namespace KdLSNativeRegistrars {
namespace {

// The position is the slot number, so a new enum value needs its name at the same place here. With
// one name too few, the last slot would hold a null pointer instead of a text.
const char* const Names[KdLSNativeRegistrar_Count] = {
    "ItemManager",
    "InfoManager",
    "CharacterManager",
    "ComponentPlayerSimple",
    "ComponentPlayerSimpleNotepad",
    "ComponentPlayerMiniGame",
    "ConclusionManager",
    "MiniGameManager",
    "WorldInteraction",
    "ControllerContainer",
    "Explanation",
    "Scene",
    "MiniGameInteraction",
    "GridContainer",
    "StepComponentGroup",
    "StepComponent",
    "ComponentParamIn",
    "ComponentParamOut",
    "CutscenePlayer",
    "HQToolPlayer",
    "MiniRewardPlayer",
    "CreditsPlayer",
    "AreaGame",
    "ComponentPlayerBookNotepad",
    "ComponentPlayerBookConclusion",
    "AreaMenu",
    "MenuInteractionGeneric",
    "MenuInteractionPause",
    "MenuInteractionPopup",
    "MenuInteractionOption",
    "MenuInteractionIndication",
    "RewardFinal",
    "RewardNewspaper",
    "TrophyManager",
    "SoundManager",
    "InputListener",
    "InfoMonitor",
    "ContextSaveLoad",
    "Episode",
    "UserCommandManager",
    "ScorePlayer",
    "Grid",
    "GuideGroup",
    "GuideLayout",
    "Application",
    "ContextUserState",
    "ContextTrophyDisplay",
    "ContextStatistics",
    "ContextGamerCardDisplay",
    "UIInteractionLoaded",
    "AreaPause",
    "VirtualMachine",
    "UIInteraction",
};

// The registry head lives in a function so that its first use, not the order
// of static constructors, makes it.
struct TableHead {
    // The member initializer has already nulled every entry when this body runs, so only this slot
    // starts filled.
    TableHead() { m_entries[KdLSNativeRegistrar_VirtualMachine] = KdLSVirtualMachineNatives::Register; }
    KdLSNativeRegistrar m_entries[KdLSNativeRegistrar_Count] = {};
};

KdLSNativeRegistrar* Table()
{
    static TableHead head;
    return head.m_entries;
}

bool IsSlot(int32_t slot)
{
    return slot >= 0 && slot < KdLSNativeRegistrar_Count;
}

} // namespace

const char* GetName(int32_t slot)
{
    return IsSlot(slot) ? Names[slot] : "";
}

// Null means either an empty entry or a slot outside the table.
KdLSNativeRegistrar Get(int32_t slot)
{
    return IsSlot(slot) ? Table()[slot] : nullptr;
}

void Set(int32_t slot, KdLSNativeRegistrar registrar)
{
    if (!IsSlot(slot)) {
        KdLSLog("KdLSNativeRegistrars::Set: no registrar slot %d", slot);
        return;
    }
    Table()[slot] = registrar;
}

void RegisterAll(KdLSVirtualMachineQORV* vm)
{
    KdLSNativeRegistrar* table = Table();
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot) {
        if (table[slot])
            table[slot](vm);
    }
}

} // namespace KdLSNativeRegistrars
