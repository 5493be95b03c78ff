/*
 * Lets scripts drive the one CHQToolPlayer through native functions bound by name. The natives
 * that act on the player fetch it at the time of the call and forward to it, or log a line when
 * there is none. Those that set or start something clear their arguments off the value stack
 * before that lookup, so the stack ends the same with or without a player. No state is kept here;
 * the binding table reaches a machine through Register, or a caller through GetBindings.
 */
#include "game/tools/hq/HQToolPlayerNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/tools/hq/CHQToolPlayer.h"

namespace {

using CManagerNatives::CopyText;

// The player, or null with a log line naming the native.
CHQToolPlayer* Player(const char* native)
{
    CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    if (!player)
        KdLog::Printf("HQToolPlayer::%s: there is no tool player\n", native);
    return player;
}

// The bool argument, read before the arguments go.
bool TakeBool(KdLSValueStack* stack)
{
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    return flag;
}

// Creates nothing: the script object receives the address of the existing player, or null without
// a log line. The destructor binding only pops its arguments, so a script object does not own the
// player.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CHQToolPlayer::GetInstance());
}

void SetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    if (CHQToolPlayer* player = Player("SetFinishedWanted"))
        player->SetFinishedWanted(flag);
}

void BackToWorld(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CHQToolPlayer* player = Player("BackToWorld"))
        player->BackToWorld();
}

void SetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Copied before the pop, so the name no longer depends on the argument's place on the stack.
    // The pointer passed on is valid only until this native returns.
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CHQToolPlayer* player = Player("SetWantedBGM"))
        player->SetWantedBGM(name.GetText());
}

// The Return operations take the arguments off the stack themselves.
void GetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CHQToolPlayer* player = Player("GetWantedBGM");
    // Without a player the script still receives a string, an empty one.
    CManagerNatives::ReturnString(stack, player ? player->GetWantedBGM() : "");
}

void SetCancelAvailable(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    if (CHQToolPlayer* player = Player("SetCancelAvailable"))
        player->SetCancelAvailable(flag);
}

void SetGuideLayoutAutoEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = TakeBool(stack);
    if (CHQToolPlayer* player = Player("SetGuideLayoutAutoEnabled"))
        player->SetGuideLayoutAuto(flag);
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    // PlayNamed is static, so the player is looked up only to refuse and log the call when there
    // is none.
    if (Player("Play"))
        CHQToolPlayer::PlayNamed(name.GetText());
}

// ToolsNativesFuzz.cpp pairs its kArguments with this table by position and checks that the sizes
// agree. A new or moved row needs the same change there: index 4, SetWantedBGM, matches "s".
const KdLSNativeBinding kBindings[] = {
    {"HQToolPlayer::constructor", Constructor},
    {"HQToolPlayer::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"HQToolPlayer::SetFinishedWanted", SetFinishedWanted},
    {"HQToolPlayer::BackToWorld", BackToWorld},
    {"HQToolPlayer::SetWantedBGM", SetWantedBGM},
    {"HQToolPlayer::GetWantedBGM", GetWantedBGM},
    {"HQToolPlayer::SetCancelAvailable", SetCancelAvailable},
    {"HQToolPlayer::SetGuideLayoutAutoEnabled", SetGuideLayoutAutoEnabled},
    {"HQToolPlayer::Play", Play},
};

} // namespace

namespace HQToolPlayerNatives {

// The table is static, so the caller must not free it; count is overwritten, whatever it held.
const KdLSNativeBinding* GetBindings(int& count)
{
    count = int(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

// The machine is used without a test, so it must not be null.
void Register(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kBindings, int32_t(sizeof(kBindings) / sizeof(kBindings[0])));
}

} // namespace HQToolPlayerNatives
