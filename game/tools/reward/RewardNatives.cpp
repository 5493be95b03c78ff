/*
 * Binds the script names of the two reward screens to C++ functions. The same two templates serve
 * both screens: one hands the script the singleton's address, the other starts the screen. The
 * getters and the registration with the virtual machine read the same tables, so an entry added to
 * a table reaches both.
 */
#include "game/tools/reward/RewardNatives.h"

#include "framework/core/KdLog.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/tools/reward/CRewardFinal.h"
#include "game/tools/reward/CRewardNewspaper.h"

namespace {

// Makes no object: the script receives whatever address GetInstance gives, and accordingly the
// destructor binding just pops its arguments.
template <class Screen> void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(Screen::GetInstance());
}

template <class Screen> void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The arguments are popped before the lookup, so they are gone from the stack even when the
    // screen is missing.
    stack->PopArguments();
    if (Screen* screen = Screen::GetInstance())
        screen->PostPlay();
    else
        KdLog::Printf("%s::Play: there is no such screen\n", Screen::kName);
}

const KdLSNativeBinding kFinalBindings[] = {
    {"RewardFinal::constructor", Constructor<CRewardFinal>},
    {"RewardFinal::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"RewardFinal::Play", Play<CRewardFinal>},
};

const KdLSNativeBinding kNewspaperBindings[] = {
    {"RewardNewspaper::constructor", Constructor<CRewardNewspaper>},
    {"RewardNewspaper::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"RewardNewspaper::Play", Play<CRewardNewspaper>},
};

// Takes the size from the array's type, so the count follows the table.
template <int N> int Count(const KdLSNativeBinding (&)[N])
{
    return N;
}

} // namespace

namespace RewardNatives {

const KdLSNativeBinding* GetFinalBindings(int& count)
{
    count = Count(kFinalBindings);
    return kFinalBindings;
}

const KdLSNativeBinding* GetNewspaperBindings(int& count)
{
    count = Count(kNewspaperBindings);
    return kNewspaperBindings;
}

void RegisterFinal(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kFinalBindings, Count(kFinalBindings));
}

void RegisterNewspaper(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kNewspaperBindings, Count(kNewspaperBindings));
}

} // namespace RewardNatives
