/*
 * Lets scripts drive the score and mini-reward pop-ups. The natives read their arguments from the
 * value stack, pop them and pass the call on to the singleton, with a log line when it does not
 * exist. Registering the world interaction is what gives the score pop-up its first owner here,
 * without which its Play is refused. The tables at the end pair the script names with these
 * functions, and both the getters and the registration use them.
 */
#include "game/tools/score/ScoreNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/tools/score/CMiniRewardPlayer.h"
#include "game/tools/score/CScorePlayer.h"

namespace {

// The pop-up, or null with a log line naming the native.
template <class PopUp> PopUp* Instance(const char* native)
{
    // The kName of the pop-up class and the native's name make up the log line, so one template
    // serves both pop-ups. Callers still have to test the result for null.
    PopUp* popUp = PopUp::GetInstance();
    if (!popUp)
        KdLog::Printf("%s::%s: there is no such pop-up\n", PopUp::kName, native);
    return popUp;
}

// The script object is the singleton itself. Nothing is created here, and the destructor binding
// leaves the pop-up alone.
template <class PopUp> void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(PopUp::GetInstance());
}

void RegisterToWorldInteraction(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Popped before the checks, so that the early returns leave no arguments behind.
    stack->PopArguments();
    CScorePlayer* player = Instance<CScorePlayer>("RegisterToWorldInteraction");
    CWorldInteraction* world = CWorldInteraction::GetInstance();
    if (!player || !world)
        return;
    // Scripts register the world at every start; it is an owner once.
    if (player->HasOwner(world)) {
        KdLog::Printf("ScorePlayer::RegisterToWorldInteraction: the world is already an owner\n");
        return;
    }
    player->PushOwner(world);
}

void ScorePlay(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The values are read before PopArguments, which takes them off the stack.
    const int32_t base = stack->PeekInt(0);
    const int32_t delta = stack->PeekInt(1);
    // The third argument, a text, is read by nobody.
    stack->PopArguments();
    if (CScorePlayer* player = Instance<CScorePlayer>("Play"))
        player->Play(base, delta);
}

void SetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The flag is passed on as given; CountUpdate tests it at its next run and then ends the count
    // without waiting for the animation.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CScorePlayer* player = Instance<CScorePlayer>("SetFinishedWanted"))
        player->SetFinishedWanted(flag);
}

void MiniRewardPlay(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The text is copied before the arguments are popped, so the name no longer depends on the
    // stack when Play uses it.
    KdStringCopy node;
    CManagerNatives::CopyText(stack, 0, node);
    stack->PopArguments();
    if (CMiniRewardPlayer* player = Instance<CMiniRewardPlayer>("Play"))
        player->Play(node.GetText());
}

const KdLSNativeBinding kScoreBindings[] = {
    {"ScorePlayer::constructor", Constructor<CScorePlayer>},
    {"ScorePlayer::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"ScorePlayer::RegisterToWorldInteraction", RegisterToWorldInteraction},
    {"ScorePlayer::Play", ScorePlay},
    {"ScorePlayer::SetFinishedWanted", SetFinishedWanted},
};

const KdLSNativeBinding kMiniRewardBindings[] = {
    {"MiniRewardPlayer::constructor", Constructor<CMiniRewardPlayer>},
    {"MiniRewardPlayer::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"MiniRewardPlayer::Play", MiniRewardPlay},
};

// The count comes from the array's type, so a binding added to a table needs no number changed.
template <int N> int Count(const KdLSNativeBinding (&)[N])
{
    return N;
}

} // namespace

namespace ScoreNatives {

// The table is static: callers get a pointer they must not free, and its length in count.
const KdLSNativeBinding* GetScoreBindings(int& count)
{
    count = Count(kScoreBindings);
    return kScoreBindings;
}

const KdLSNativeBinding* GetMiniRewardBindings(int& count)
{
    count = Count(kMiniRewardBindings);
    return kMiniRewardBindings;
}

void RegisterScore(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kScoreBindings, Count(kScoreBindings));
}

void RegisterMiniReward(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kMiniRewardBindings, Count(kMiniRewardBindings));
}

} // namespace ScoreNatives
