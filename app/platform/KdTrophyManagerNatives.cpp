/*
 * Connects script calls to the trophy manager singleton. Each native reads its arguments from the
 * value stack by position, looks the manager up afresh, and either drops the arguments or returns
 * a bool. Without a manager the setters do nothing and the tests answer false. Register hands the
 * whole name-to-function table to the machine's definitions.
 */
#include "app/platform/KdTrophyManagerNatives.h"

#include "app/platform/KdTrophyManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace KdTrophyManagerNatives {
namespace {

void UnlockTrophy(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Read before PopArguments, which takes the arguments off the stack.
    const int32_t id = stack->PeekInt(0);
    stack->PopArguments();
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->UnlockTrophy(id);
}

void IsTrophyUnlocked(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdTrophyManager* trophies = KdTrophyManager::GetInstance();
    // The argument is peeked only when a manager exists, but ReturnBool runs either way, so the
    // script gets its answer in both cases.
    const bool unlocked = trophies && trophies->IsTrophyUnlocked(stack->PeekInt(0));
    stack->ReturnBool(unlocked);
}

void SetTrophyFrozen(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Argument 0 is the trophy id and argument 1 the new flag; both are copied out before the pop.
    const int32_t id = stack->PeekInt(0);
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->SetTrophyFrozen(id, flag);
}

void GetTrophyFrozen(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdTrophyManager* trophies = KdTrophyManager::GetInstance();
    const bool frozen = trophies && trophies->GetTrophyFrozen(stack->PeekInt(0));
    stack->ReturnBool(frozen);
}

// The constructor and destructor need no code of their own, because the script object holds no
// native data.
const KdLSNativeBinding kBindings[] = {
    {"TrophyManager::constructor", KdLSBuiltInNatives::ReturnZeroAddress},
    {"TrophyManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"TrophyManager::UnlockTrophy", UnlockTrophy},
    {"TrophyManager::IsTrophyUnlocked", IsTrophyUnlocked},
    {"TrophyManager::SetTrophyFrozen", SetTrophyFrozen},
    {"TrophyManager::GetTrophyFrozen", GetTrophyFrozen},
};

} // namespace

const KdLSNativeBinding* GetBindings(int32_t& count)
{
    // Taken from the array itself, so a new row in the table is counted without a change here.
    count = int32_t(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

void Register(KdLSVirtualMachineQORV* vm)
{
    int32_t count = 0;
    const KdLSNativeBinding* bindings = GetBindings(count);
    vm->GetDefinitions().BindNatives(bindings, count);
}

} // namespace KdTrophyManagerNatives
