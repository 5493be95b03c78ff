/*
 * Binds the script class "MiniGameInteraction" to the running mini-game interaction.
 * InstallRegistrar puts Register in the registrar table, and Register hands the binding table to
 * the script machine's definitions. A call from a script then reads its arguments from the value
 * stack, releases them, looks the interaction up and forwards the values. The natives hold no
 * state of their own, so what a script sets lives in the interaction, its two modes, its selector
 * or the loaded context.
 */
#include "game/exploration/minigame/CMiniGameInteractionNatives.h"

#include "app/context/CContextLoaded.h"
#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/minigame/CMiniGameInteraction.h"
#include "game/exploration/selector/CSelector.h"

namespace CMiniGameInteractionNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// Looked up afresh on each call and never kept, since a script may call while no mini-game
// interaction exists; callers must test for null.
CMiniGameInteraction* MiniGame()
{
    return CMiniGameInteraction::GetInstance();
}

// The natives that take one bool: the flag read and the arguments released.
bool BoolArgument(KdLSValueStack* stack)
{
    // The flag has to be read before PopArguments gives up the slot it is in.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    return flag;
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Nothing is created: each script object made from this class stands for the same interaction,
    // or for null when there is none. The matching destructor binding frees nothing for the same
    // reason.
    stack->ReturnAddress(MiniGame());
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The name is taken into a local string first, because the arguments are released before the
    // mini-game is called.
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->Play(name.GetText());
}

void SetNextMode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Argument order is mode, camera, mode id. All three are read and released before the early
    // returns, so the stack is left the same on each path.
    KdStringCopy mode, camera, modeId;
    CopyText(stack, 0, mode);
    CopyText(stack, 1, camera);
    CopyText(stack, 2, modeId);
    stack->PopArguments();
    CMiniGameInteraction* miniGame = MiniGame();
    if (!miniGame)
        return;
    // An unknown mode name is refused here and never reaches the interaction, so a misspelt name
    // leaves both the current mode and a change already booked as they were.
    const int32_t parsed = CMiniGameInteraction::ParseMode(mode.GetText());
    if (parsed == CMiniGameInteraction::kModeNone) {
        // The log shows at most 64 characters of the name, which comes from a script and can be of
        // any length.
        KdLog::Printf("MiniGameInteraction::SetNextMode: \"%.64s\" is no mode; the mini-game keeps its own\n",
                      mode.GetText());
        return;
    }
    miniGame->SetNextMode(parsed, camera.GetText(), modeId.GetText());
}

void GetNextModeId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CMiniGameInteraction* miniGame = MiniGame();
    // Without a mini-game the script gets an empty string, so it needs no check of its own before
    // comparing ids.
    ReturnString(stack, miniGame ? miniGame->GetNextModeId() : "");
}

void GetCurrentModeId(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CMiniGameInteraction* miniGame = MiniGame();
    ReturnString(stack, miniGame ? miniGame->GetCurrentModeId() : "");
}

void SetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The flag is taken off the stack even when there is no mini-game to receive it.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetFinishedWanted(flag);
}

void GetFinishedWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CMiniGameInteraction* miniGame = MiniGame();
    stack->ReturnBool(miniGame && miniGame->IsFinishedWanted());
}

void IsChangeModeWanted(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CMiniGameInteraction* miniGame = MiniGame();
    // The null test comes first and cuts the expression short, so a missing mini-game reads as
    // false.
    stack->ReturnBool(miniGame && miniGame->IsChangeModeWanted());
}

void SetParamsObservationDefault(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Camera first, then mode id. SetDefaults keeps at most 127 characters of each and logs a
    // longer one. The values serve both the player's Cancel in manipulation and
    // SetNextModeObservationDefault below.
    KdStringCopy camera, modeId;
    CopyText(stack, 0, camera);
    CopyText(stack, 1, modeId);
    stack->PopArguments();
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->GetObservation().SetDefaults(camera.GetText(), modeId.GetText());
}

void SetNextModeObservationDefault(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CMiniGameInteraction* miniGame = MiniGame();
    if (!miniGame)
        return;
    // Books the same change as Cancel in manipulation, but without the hint, the sound or the test
    // of the back-available flag. The answer of SetNextMode is dropped, so a script is not told of
    // a refusal.
    const CMiniGameInteractionObservation& observation = miniGame->GetObservation();
    miniGame->SetNextMode(CMiniGameInteraction::kModeObservation, observation.GetDefaultCameraName(),
                          observation.GetDefaultModeId());
}

void SetPlayerMode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy text;
    CopyText(stack, 0, text);
    stack->PopArguments();
    // The text goes through ParsePlayerMode and its result is passed on unchecked, unlike the mode
    // name in SetNextMode.
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetPlayerMode(CMiniGame::ParsePlayerMode(text.GetText()));
}

void SetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetWantedBGM(name.GetText());
}

void GetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    CMiniGameInteraction* miniGame = MiniGame();
    ReturnString(stack, miniGame ? miniGame->GetWantedBGM() : "");
}

void SetManipulationBackEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Lowering this holds a change of mode in manipulation's run until it is raised again; a
    // finish is not held. It goes back to true each time manipulation is entered.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->GetManipulation().SetBackEnabled(flag);
}

void SetManipulationBackAvailable(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Governs the player's Cancel in manipulation, not changes asked for by scripts. Like the
    // enabled flag, it is raised again on each entry to manipulation.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->GetManipulation().SetBackAvailable(flag);
}

void SetSelectorEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Sets the selector's allowed switch, not the enabled one that observation's run turns on and
    // off. The selector steps only with both on, so a script's ban outlives a change of mode.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->GetSelector()->SetAllowed(flag);
}

void SetSelectorForceUsage(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // While forced, the cursor counts as in use and does not time out, and showing the selector
    // starts it from its hidden state.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->GetSelector()->SetForceUsage(flag);
}

void SetPauseAmbienceSound(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetPauseAmbienceSound(flag);
}

void Cancel(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    // Goes through the interaction's own finish path rather than setting the finished flag
    // directly.
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->FinishFromHere();
}

void SetAutoBuildGuideObservationGroup(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Entering observation sets this flag to true before its event, so a script should clear it
    // from that event or later, yet before the guides are built at the start of the run.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetAutoBuildObservationGroup(flag);
}

void SetAutoBuildGuideMainGroup(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Both modes set this flag to true on entry, so the choice has to be made anew for each mode.
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetAutoBuildMainGroup(flag);
}

void RebuildMainGuideGroup(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->BuildMainGroup(true);
}

void SetInformerHelpAvailable(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetInformerHelpAvailable(flag);
}

void SetCancelAvailable(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = BoolArgument(stack);
    if (CMiniGameInteraction* miniGame = MiniGame())
        miniGame->SetCancelAvailable(flag);
}

void SetMustAutoSave(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Acts on the loaded context rather than on the interaction, so it takes effect even when no
    // mini-game exists.
    CContextLoaded::SetAutoSaveWanted(BoolArgument(stack));
}

// Each row pairs the full script name with its function. A new native needs a row here to be
// reachable from scripts; the count follows by itself.
const KdLSNativeBinding kBindings[] = {
    {"MiniGameInteraction::constructor", Constructor},
    {"MiniGameInteraction::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"MiniGameInteraction::Play", Play},
    {"MiniGameInteraction::SetNextMode", SetNextMode},
    {"MiniGameInteraction::GetNextModeId", GetNextModeId},
    {"MiniGameInteraction::GetCurrentModeId", GetCurrentModeId},
    {"MiniGameInteraction::SetFinishedWanted", SetFinishedWanted},
    {"MiniGameInteraction::GetFinishedWanted", GetFinishedWanted},
    {"MiniGameInteraction::IsChangeModeWanted", IsChangeModeWanted},
    {"MiniGameInteraction::SetParamsObservationDefault", SetParamsObservationDefault},
    {"MiniGameInteraction::SetNextModeObservationDefault", SetNextModeObservationDefault},
    {"MiniGameInteraction::SetPlayerMode", SetPlayerMode},
    {"MiniGameInteraction::SetWantedBGM", SetWantedBGM},
    {"MiniGameInteraction::GetWantedBGM", GetWantedBGM},
    {"MiniGameInteraction::SetManipulationBackEnabled", SetManipulationBackEnabled},
    {"MiniGameInteraction::SetManipulationBackAvailable", SetManipulationBackAvailable},
    {"MiniGameInteraction::SetSelectorEnabled", SetSelectorEnabled},
    {"MiniGameInteraction::SetSelectorForceUsage", SetSelectorForceUsage},
    {"MiniGameInteraction::SetPauseAmbienceSound", SetPauseAmbienceSound},
    {"MiniGameInteraction::Cancel", Cancel},
    {"MiniGameInteraction::SetAutoBuildGuideObservationGroup", SetAutoBuildGuideObservationGroup},
    {"MiniGameInteraction::SetAutoBuildGuideMainGroup", SetAutoBuildGuideMainGroup},
    {"MiniGameInteraction::RebuildMainGuideGroup", RebuildMainGuideGroup},
    {"MiniGameInteraction::SetInformerHelpAvailable", SetInformerHelpAvailable},
    {"MiniGameInteraction::SetCancelAvailable", SetCancelAvailable},
    {"MiniGameInteraction::SetMustAutoSave", SetMustAutoSave},
};

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    int32_t count = 0;
    // Goes through GetBindings so that the script machine and direct callers work from the same
    // table.
    const KdLSNativeBinding* bindings = GetBindings(count);
    vm->GetDefinitions().BindNatives(bindings, count);
}

void InstallRegistrar()
{
    // Only stores the function; nothing is bound until Register is called with a machine.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MiniGameInteraction, &Register);
}

const KdLSNativeBinding* GetBindings(int32_t& count)
{
    // Taken from the array's size, so it stays right when rows are added. The returned table is
    // static and must not be freed.
    count = int32_t(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

} // namespace CMiniGameInteractionNatives
