/*
 * Gives scripts the classes "AreaGame" and "Episode" by binding their method names to native
 * functions. Each native works on the game area singleton or on the episode it holds, and without
 * them an action does nothing and a query answers 0, empty text or a null address.
 * InstallRegistrars stores two registrar functions, and each of these, when run for a virtual
 * machine, binds one of the two tables to that machine's definitions.
 */
#include "app/areas/CAreaGameNatives.h"

#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisode.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CAreaGameNatives {
namespace {

using KdLSBuiltInNatives::PopArgumentsOnly;

// Null both when there is no game area and when the area holds no episode, so callers must test
// the result before using it.
CEpisode* Episode()
{
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetEpisode() : nullptr;
}

// Ends a native with a new "string" holding the text; an exhausted pool
// answers the null object.
void ReturnNewString(KdLSValueStack* stack, KdLSVirtualMachine* vm, const char* text)
{
    // One handle is read in two ways: GetString reaches the text to fill in, GetInstance the
    // object that goes back to the script.
    const int32_t handle = vm->CreateInstance("string");
    KdLSString* string = vm->GetString(handle);
    if (!string) {
        stack->ReturnObject(nullptr);
        return;
    }
    string->Assign(text ? text : "");
    stack->ReturnObject(vm->GetInstance(handle));
}

void AreaGameConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // CAreaGame has two bases, so its address as a CContext can differ from its own. The cast
    // fixes which one the script gets; code reading it back must take it as a CContext.
    stack->ReturnAddress(static_cast<CContext*>(CAreaGame::GetInstance()));
}

void AreaGameExit(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaGame* game = CAreaGame::GetInstance())
        game->Exit();
}

void AreaGameSetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Arguments are read before PopArguments takes them off the stack. Natives that answer a value
    // end in a Return call instead of popping.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (CAreaGame* game = CAreaGame::GetInstance())
        game->SetFinishedWanted(flag);
}

void AreaGameGetGameProgress(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CEpisode* episode = Episode();
    stack->ReturnInt(episode ? episode->GetGameProgress() : 0);
}

void AreaGameGetGameTotalTime(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CEpisode* episode = Episode();
    stack->ReturnInt(episode ? episode->GetGameTotalTime(nullptr, nullptr, nullptr) : 0);
}

void AreaGameGetFinalNote(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CEpisode* episode = Episode();
    ReturnNewString(stack, vm, episode ? episode->GetFinalNote() : "");
}

// The cheats take a flag first; only a set flag forces the value.
void AreaGameCheatForceFinalRank(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    const KdLSString* text = stack->PeekString(1);
    // The text goes into a local before the pop, because the script's string need not outlive its
    // argument. A missing string counts as empty text.
    KdStringCopy note(text ? text->GetText() : "");
    stack->PopArguments();
    // A cleared flag only drops the arguments: the episode is not called, so a value forced
    // earlier is not taken back.
    if (CEpisode* episode = Episode(); episode && flag)
        episode->CheatForceFinalRank(note.GetText());
}

void AreaGameCheatForceGameProgress(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    const int32_t value = stack->PeekInt(1);
    stack->PopArguments();
    if (CEpisode* episode = Episode(); episode && flag)
        episode->CheatForceGameProgress(value);
}

void AreaGameCheatForceGameTotalTime(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // With the arguments (true, 90) the flag is read at index 0 and 90 at index 1, and 90 is
    // passed on. With (false, 90) nothing is.
    const bool flag = stack->PeekBool(0);
    const int32_t value = stack->PeekInt(1);
    stack->PopArguments();
    if (CEpisode* episode = Episode(); episode && flag)
        episode->CheatForceGameTotalTime(value);
}

void AreaGamePlayShortcut(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaGame* game = CAreaGame::GetInstance())
        game->PlayShortcut();
}

void AreaGameResetData(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CAreaGame* game = CAreaGame::GetInstance())
        game->ResetData();
}

// The text before "::" is the script class, the text after it the method. The destructor only
// pops, as a script instance does not own the game area. A new row needs no other change, since
// the count is derived from the array.
const KdLSNativeBinding kAreaGame[] = {
    {"AreaGame::constructor", AreaGameConstructor},
    {"AreaGame::destructor", PopArgumentsOnly},
    {"AreaGame::Exit", AreaGameExit},
    {"AreaGame::SetFinishedWanted", AreaGameSetFinishedWanted},
    {"AreaGame::GetGameProgress", AreaGameGetGameProgress},
    {"AreaGame::GetGameTotalTime", AreaGameGetGameTotalTime},
    {"AreaGame::GetFinalNote", AreaGameGetFinalNote},
    {"AreaGame::CheatForceFinalRank", AreaGameCheatForceFinalRank},
    {"AreaGame::CheatForceGameProgress", AreaGameCheatForceGameProgress},
    {"AreaGame::CheatForceGameTotalTime", AreaGameCheatForceGameTotalTime},
    {"AreaGame::PlayShortcut", AreaGamePlayShortcut},
    {"AreaGame::ResetData", AreaGameResetData},
};

void EpisodeConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The natives here ignore their instance and look the episode up on each call, so a script
    // object made while this address was null works once an episode exists.
    stack->ReturnAddress(Episode());
}

void EpisodeGetSpawnWorldId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CEpisode* episode = Episode();
    // Without an episode the answer is an empty text, which a script cannot tell from an empty id.
    ReturnNewString(stack, vm, episode ? episode->GetSpawnWorldId() : "");
}

void EpisodeGetSpawnViewId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const CEpisode* episode = Episode();
    ReturnNewString(stack, vm, episode ? episode->GetSpawnViewId() : "");
}

const KdLSNativeBinding kEpisode[] = {
    {"Episode::constructor", EpisodeConstructor},
    {"Episode::destructor", PopArgumentsOnly},
    {"Episode::GetSpawnWorldId", EpisodeGetSpawnWorldId},
    {"Episode::GetSpawnViewId", EpisodeGetSpawnViewId},
};

} // namespace

const KdLSNativeBinding* GetAreaGameBindings(int32_t& count)
{
    // Bytes of the table divided by bytes of a row, 12 rows here. This needs the array itself; a
    // pointer to it would give a wrong count.
    count = int32_t(sizeof kAreaGame / sizeof kAreaGame[0]);
    return kAreaGame;
}

const KdLSNativeBinding* GetEpisodeBindings(int32_t& count)
{
    count = int32_t(sizeof kEpisode / sizeof kEpisode[0]);
    return kEpisode;
}

void RegisterAreaGame(KdLSVirtualMachineQORV* vm)
{
    int32_t count = 0;
    const KdLSNativeBinding* table = GetAreaGameBindings(count);
    vm->GetDefinitions().BindNatives(table, count);
}

void RegisterEpisode(KdLSVirtualMachineQORV* vm)
{
    int32_t count = 0;
    const KdLSNativeBinding* table = GetEpisodeBindings(count);
    vm->GetDefinitions().BindNatives(table, count);
}

// Nothing is bound yet: this must run before a machine's registrars are called, or that machine
// lacks both classes.
void InstallRegistrars()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_AreaGame, &RegisterAreaGame);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Episode, &RegisterEpisode);
}

} // namespace CAreaGameNatives
