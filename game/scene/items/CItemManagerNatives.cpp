// The natives of the script class "ItemManager". The item argument is an
// item's name: a name that no loaded table holds is logged and answered with
// false, -1 or "" (setters change nothing), so that no script reaches a row
// that is not there.
#include "game/scene/items/CItemManagerNatives.h"

#include <cstring>

#include "app/managers/CManagerNatives.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/entities/CEntityAnimState.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"

namespace CItemManagerNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The row of the item argument at depth 0; false (logged) for an unknown
// item or without a manager.
bool Item(KdLSValueStack* stack, const char* native, ItemReference& item)
{
    // The argument is copied and left on the stack; the calling native still has to pop it or
    // return a value.
    KdStringCopy name;
    CopyText(stack, 0, name);
    CItemManager* manager = CItemManager::GetInstance();
    // Callers use GetInstance without a test of their own once this function has returned true, so
    // the missing manager must be caught here.
    if (!manager) {
        KdLSLog("%s: there is no item manager", native);
        return false;
    }
    // On failure FindItem has emptied the reference, so the caller's item is invalid rather than
    // left over.
    if (!manager->FindItem(name.GetText(), &item)) {
        KdLSLog("%s: no item \"%.63s\"", native, name.GetText());
        return false;
    }
    return true;
}

// Logs a state the item's list does not name (the empty state clears).
void CheckState(const ItemReference& item, const char* state, const char* native)
{
    // It only reports: the caller carries on with the state as given. The item must come from a
    // successful Item call, since the manager is used untested.
    if (state[0] &&
        !CItemManager::FindStateListEntry(CItemManager::GetInstance()->GetStateList(item), state, nullptr))
        KdLSLog("%s: \"%.63s\" is no state of \"%.63s\"", native, state,
                CItemManager::GetInstance()->GetName(item));
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Every script object gets the address of the one manager; nothing is created. To match, the
    // destructor is bound to a native that only pops its arguments and leaves the manager alive.
    stack->ReturnAddress(CItemManager::GetInstance());
}

void SetWantedAnimState(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::SetWantedAnimState", item);
    KdStringCopy state;
    CopyText(stack, 1, state);
    // Both arguments are copied before the pop, and the pop comes before the early return, so an
    // unknown item does not leave arguments on the stack.
    stack->PopArguments();
    if (!found)
        return;
    // A state missing from the list is logged but stored all the same.
    CheckState(item, state.GetText(), "ItemManager::SetWantedAnimState");
    CItemManager::GetInstance()->SetWantedAnimState(item, state.GetText());
}

void GetCurrentAnimState(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const char* current = "";
    if (Item(stack, "ItemManager::GetCurrentAnimState", item)) {
        // The animated entity that stands for the row in a loaded scene.
        CSceneItemAnimState* entity = GetFirstSceneItemAnimState();
        // Only the pool of animated entities is searched, and the first one standing for the row
        // answers. The state comes from the entity, not from the row, so the item's scene has to
        // be loaded.
        while (entity && !(entity->GetItemReference() == item))
            entity = GetNextSceneItemAnimState(entity);
        if (entity)
            current = entity->GetCurrentState();
        else
            KdLSLog("ItemManager::GetCurrentAnimState: \"%.63s\" is no animated item of a loaded scene",
                    CItemManager::GetInstance()->GetName(item));
    }
    ReturnString(stack, current);
}

void GetWantedAnimState(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetWantedAnimState", item);
    // Read from the row, so unlike GetCurrentAnimState it also answers for an item whose scene is
    // not loaded.
    ReturnString(stack, found ? CItemManager::GetInstance()->GetWantedAnimState(item) : "");
}

void GetResetWantedAnimState(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetResetWantedAnimState", item);
    // Takes the default column of the table, which stays the same whatever scripts have set since.
    ReturnString(stack, found ? CItemManager::GetInstance()->GetDefaultWantedAnimState(item) : "");
}

void GetChainIdByStateName(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetChainIdByStateName", item);
    KdStringCopy state;
    CopyText(stack, 1, state);
    if (found)
        CheckState(item, state.GetText(), "ItemManager::GetChainIdByStateName");
    // The number is worked out from the state's name alone; the item serves for the checks. A
    // state that its list lacks is logged and still passed on, whereas an unknown item gives -1.
    stack->ReturnInt(found ? CEntityAnimState::GetChainNumber(state.GetText()) : -1);
}

void SetInteractive(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::SetInteractive", item);
    // The flag is read before PopArguments takes it off the stack, and it is read for an unknown
    // item too, which keeps one path for the stack.
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (found)
        CItemManager::GetInstance()->SetInteractive(item, flag);
}

void GetInteractive(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetInteractive", item);
    // The order of the test matters: found is false when there is no manager, and the call through
    // GetInstance is then skipped.
    stack->ReturnBool(found && CItemManager::GetInstance()->GetInteractive(item));
}

void SetInteractiveLock(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::SetInteractiveLock", item);
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    // Changes the lock alone; the item's interactive flag keeps its value underneath.
    if (found)
        CItemManager::GetInstance()->SetInteractiveLock(item, flag);
}

void GetInteractiveLock(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetInteractiveLock", item);
    stack->ReturnBool(found && CItemManager::GetInstance()->GetInteractiveLock(item));
}

void SetInteractionType(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::SetInteractionType", item);
    KdStringCopy type;
    CopyText(stack, 1, type);
    stack->PopArguments();
    if (!found)
        return;
    // Scripts name the type and the row stores its index, so "Take" is stored as 4. An empty or
    // unknown name is logged and the row keeps its type, unlike a reset, which falls back to
    // "None".
    const int32_t index = CItemManager::GetInteractionTypeIndex(type.GetText());
    if (index < 0) {
        KdLSLog("ItemManager::SetInteractionType: \"%.63s\" is no interaction type", type.GetText());
        return;
    }
    CItemManager::GetInstance()->SetInteractionType(item, index);
}

void GetInteractionType(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetInteractionType", item);
    // Gives the name, not the index, so a script can pass the result back to SetInteractionType.
    ReturnString(stack, found ? CItemManager::GetInstance()->GetInteractionTypeName(item) : "");
}

void SetVisible(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::SetVisible", item);
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (found)
        CItemManager::GetInstance()->SetVisible(item, flag);
}

void GetVisible(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    ItemReference item;
    const bool found = Item(stack, "ItemManager::GetVisible", item);
    // Answers with the row's flag, whether or not the item's scene is loaded.
    stack->ReturnBool(found && CItemManager::GetInstance()->GetVisible(item));
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    // The table is static, so its address stays good after this function returns. The texts are
    // the names scripts call by; a changed spelling here would leave the script's native without
    // its function.
    static const KdLSNativeBinding Bindings[] = {
        {"ItemManager::SetWantedAnimState", SetWantedAnimState},
        {"ItemManager::GetCurrentAnimState", GetCurrentAnimState},
        {"ItemManager::GetWantedAnimState", GetWantedAnimState},
        {"ItemManager::GetResetWantedAnimState", GetResetWantedAnimState},
        {"ItemManager::GetChainIdByStateName", GetChainIdByStateName},
        {"ItemManager::SetInteractive", SetInteractive},
        {"ItemManager::GetInteractive", GetInteractive},
        {"ItemManager::SetInteractiveLock", SetInteractiveLock},
        {"ItemManager::GetInteractiveLock", GetInteractiveLock},
        {"ItemManager::SetInteractionType", SetInteractionType},
        {"ItemManager::GetInteractionType", GetInteractionType},
        {"ItemManager::SetVisible", SetVisible},
        {"ItemManager::GetVisible", GetVisible},
        {"ItemManager::constructor", Constructor},
        {"ItemManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    // The count is taken from the array, so a new native needs only its line in the table.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

void InstallRegistrar()
{
    // Only notes the function; nothing is bound until it is called with a virtual machine. It
    // therefore has to be installed before the registrars are run.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ItemManager, &Register);
}

} // namespace CItemManagerNatives
