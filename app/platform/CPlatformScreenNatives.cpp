/*
 * Binds script method names to native functions that work on the platform contexts and managers.
 * The play and read calls peek their arguments, pop them and hand them to a singleton context,
 * whose work goes on after the call has returned; the script reads the job's results from the
 * statistics manager once "OnNextContext" has come. The natives ignore the script object they are
 * called on and look up the singleton instead. The registrars at the end bind each class's table
 * to the machine they are given.
 */
#include "app/platform/CPlatformScreenNatives.h"

#include "app/platform/CContextGamerCardDisplay.h"
#include "app/platform/CContextStatistics.h"
#include "app/platform/CContextTrophyDisplay.h"
#include "app/platform/KdStatisticsManager.h"
#include "app/platform/KdTrophyManagerNatives.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CPlatformScreenNatives {
namespace {

using KdLSBuiltInNatives::PopArgumentsOnly;

// The native data of the object argument at the depth; null when it is none.
void* ObjectData(KdLSValueStack* stack, int32_t depth)
{
    KdLSInstance* object = stack->PeekObject(depth);
    return object ? object->GetNativeData() : nullptr;
}

void GamerCardConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(static_cast<CContext*>(CContextGamerCardDisplay::GetInstance()));
}

// The id arrives as two integers, the low part at depth 0 and the high part at depth 1. Both are
// copied before PopArguments, since the depths refer to arguments that the pop removes.
void GamerCardPlay(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t idLow = stack->PeekInt(0);
    const int32_t idHigh = stack->PeekInt(1);
    stack->PopArguments();
    if (CContextGamerCardDisplay* display = CContextGamerCardDisplay::GetInstance())
        display->Show(idLow, idHigh);
}

// CContextStatistics has several bases, so the cast decides which address the script object holds:
// that of the CContext part, which need not be the address of the whole object. Code that reads it
// back has to take it as a CContext. A null instance stays null through the cast.
void StatisticsConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(static_cast<CContext*>(CContextStatistics::GetInstance()));
}

// Common end of the three read calls. They peek their arguments first, because the pop here
// removes them; the pop comes before the instance check, so the arguments leave the stack even
// when there is no context. The leaderboard is the manager's fixed name and not a script argument.
void StartStatistics(KdLSValueStack* stack, int32_t operation, int32_t startRank, int32_t count, void* object)
{
    stack->PopArguments();
    if (CContextStatistics* statistics = CContextStatistics::GetInstance())
        statistics->Start(operation, KdStatisticsManager::kLeaderboard, startRank, count, object);
}

// The script gives no rank here, so -1 is passed. With only two arguments the count is at depth 0
// and the result object at depth 1, each one less deep than in the two calls below.
void ReadStatsFromUserNeighborhood(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t count = stack->PeekInt(0);
    void* object = ObjectData(stack, 1);
    StartStatistics(stack, KdStatisticsManager::kReadUserNeighborhood, -1, count, object);
}

// A rank of 10 at depth 0, a count of 5 at depth 1 and the object at depth 2 start kReadFromRank
// with start rank 10 and count 5.
void ReadStatsFromRank(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t rank = stack->PeekInt(0);
    const int32_t count = stack->PeekInt(1);
    void* object = ObjectData(stack, 2);
    StartStatistics(stack, KdStatisticsManager::kReadFromRank, rank, count, object);
}

// Takes the same arguments as ReadStatsFromRank; the operation differs, and with it the name
// raised with the event, "ReadUserFriends".
void ReadStatsFromUserFriends(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t rank = stack->PeekInt(0);
    const int32_t count = stack->PeekInt(1);
    void* object = ObjectData(stack, 2);
    StartStatistics(stack, KdStatisticsManager::kReadUserFriends, rank, count, object);
}

// Asks the manager and not the context: the context keeps the rank that was asked for, while a job
// routine can replace the manager's through SetStartRank.
void GetStartRank(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    stack->ReturnInt(statistics ? statistics->GetStartRank() : -1);
}

void GetResultCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    stack->ReturnInt(statistics ? statistics->GetResultCount() : 0);
}

void GetTotalResultCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    stack->ReturnInt(statistics ? statistics->GetTotalResultCount() : 0);
}

void IsSuccess(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    // Without a manager the answer is false, the same as for a job whose worker could not be
    // started.
    stack->ReturnBool(statistics && statistics->GetResult());
}

void IsChangeViewAsked(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CContextStatistics* context = CContextStatistics::GetInstance();
    stack->ReturnBool(context && context->IsChangeViewAsked());
}

void GetActiveUserEntryId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    // Start also resets the id to -1, so a missing manager and a job that reported no entry look
    // alike to the script.
    stack->ReturnInt(statistics ? statistics->GetActiveUserEntryId() : -1);
}

void TrophyDisplayConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(static_cast<CContext*>(CContextTrophyDisplay::GetInstance()));
}

void TrophyDisplayPlay(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool now = stack->PeekBool(0);
    stack->PopArguments();
    if (CContextTrophyDisplay* display = CContextTrophyDisplay::GetInstance())
        display->Play(now);
}

// Destructors only pop their arguments: the context is a shared singleton that the script object
// does not own, so it stays when the object goes.
const KdLSNativeBinding kGamerCardDisplay[] = {
    {"ContextGamerCardDisplay::constructor", GamerCardConstructor},
    {"ContextGamerCardDisplay::destructor", PopArgumentsOnly},
    {"ContextGamerCardDisplay::Play", GamerCardPlay},
};

const KdLSNativeBinding kStatistics[] = {
    {"ContextStatistics::constructor", StatisticsConstructor},
    {"ContextStatistics::destructor", PopArgumentsOnly},
    {"ContextStatistics::ReadStatsFromUserNeighborhood", ReadStatsFromUserNeighborhood},
    {"ContextStatistics::ReadStatsFromRank", ReadStatsFromRank},
    {"ContextStatistics::ReadStatsFromUserFriends", ReadStatsFromUserFriends},
    {"ContextStatistics::GetStartRank", GetStartRank},
    {"ContextStatistics::GetResultCount", GetResultCount},
    {"ContextStatistics::GetTotalResultCount", GetTotalResultCount},
    {"ContextStatistics::IsSuccess", IsSuccess},
    {"ContextStatistics::IsChangeViewAsked", IsChangeViewAsked},
    {"ContextStatistics::GetActiveUserEntryId", GetActiveUserEntryId},
};

const KdLSNativeBinding kTrophyDisplay[] = {
    {"ContextTrophyDisplay::constructor", TrophyDisplayConstructor},
    {"ContextTrophyDisplay::destructor", PopArgumentsOnly},
    {"ContextTrophyDisplay::Play", TrophyDisplayPlay},
};

// Taking the array by reference lets N be deduced, so the count follows the table when a row is
// added; kTrophyDisplay gives 3. A plain pointer parameter would lose the size.
template <size_t N> const KdLSNativeBinding* Table(const KdLSNativeBinding (&table)[N], int32_t& count)
{
    count = int32_t(N);
    return table;
}

template <size_t N> void Bind(KdLSVirtualMachineQORV* vm, const KdLSNativeBinding (&table)[N])
{
    vm->GetDefinitions().BindNatives(table, int32_t(N));
}

} // namespace

const KdLSNativeBinding* GetGamerCardDisplayBindings(int32_t& count)
{
    return Table(kGamerCardDisplay, count);
}

const KdLSNativeBinding* GetStatisticsBindings(int32_t& count)
{
    return Table(kStatistics, count);
}

const KdLSNativeBinding* GetTrophyDisplayBindings(int32_t& count)
{
    return Table(kTrophyDisplay, count);
}

void RegisterGamerCardDisplay(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kGamerCardDisplay);
}

void RegisterStatistics(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kStatistics);
}

void RegisterTrophyDisplay(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kTrophyDisplay);
}

// Stores function addresses only; a table is bound when its registrar is called with a machine.
void InstallRegistrars()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_TrophyManager, &KdTrophyManagerNatives::Register);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ContextTrophyDisplay, &RegisterTrophyDisplay);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ContextStatistics, &RegisterStatistics);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ContextGamerCardDisplay, &RegisterGamerCardDisplay);
}

} // namespace CPlatformScreenNatives
