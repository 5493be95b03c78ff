// The natives of the script class "CutscenePlayer". Every native reads its
// arguments and pops them; without the cutscene player they change nothing
// (logged).
#include "game/scene/cutscene/CQORVCutscenePlayerNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValue.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerQTE.h"

namespace CQORVCutscenePlayerNatives {
namespace {

using CManagerNatives::CopyText;

// Looks the player up anew on every call, so no native holds a pointer across calls. On null it
// logs the native's name, and the caller only has to skip its work.
CQORVCutscenePlayer* Player(const char* native)
{
    CQORVCutscenePlayer* player = CQORVCutscenePlayer::GetInstance();
    if (!player)
        KdLSLog("%s: there is no cutscene player", native);
    return player;
}

// A number argument, int or float.
float Number(KdLSValueStack* stack, int32_t depth)
{
    // The slot's own type picks the reader, so a script may pass 2 as well as 2.0 and both arrive
    // as 2.0f. Any type other than int is read as a float.
    if (stack->PeekType(depth) == KdLSValueType_Int)
        return float(stack->PeekInt(depth));
    return stack->PeekFloat(depth);
}

// Shared body of PlaySimple and PlayQTE, which differ only in the phase mode and in the name used
// for logging. The scene argument is kSceneOwn for both.
void Play(KdLSValueStack* stack, int32_t phaseMode, const char* native)
{
    KdStringCopy name;
    CopyText(stack, 0, name);
    // The name is read before this pop because Play still needs it afterwards. Popping comes
    // before the player check so that the arguments leave the stack even when there is no player.
    stack->PopArguments();
    if (CQORVCutscenePlayer* player = Player(native))
        player->Play(CQORVCutscenePlayer::kSceneOwn, phaseMode, name.GetText());
}

void PlaySimple(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Play(stack, CQORVCutscenePlayer::kPhaseSimple, "CutscenePlayer::PlaySimple");
}

void PlayQTE(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Play(stack, CQORVCutscenePlayer::kPhaseQTE, "CutscenePlayer::PlayQTE");
}

void SetQTEParams(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Depth 0 holds the time, 1 the kind, 2 the direction and 3 the command. All four must be read
    // before the pop.
    const float time = Number(stack, 0);
    KdStringCopy kind;
    KdStringCopy direction;
    KdStringCopy command;
    CopyText(stack, 1, kind);
    CopyText(stack, 2, direction);
    CopyText(stack, 3, command);
    stack->PopArguments();
    CQORVCutscenePlayer* player = Player("CutscenePlayer::SetQTEParams");
    // A missing player has been logged by Player, while a missing quick-time phase player is
    // passed over without a log line.
    if (!player || !player->GetPhasePlayerQTE())
        return;
    player->GetPhasePlayerQTE()->SetScriptTime(time);
    player->GetPhasePlayerQTE()->SetKind(kind.GetText(), direction.GetText(), command.GetText());
}

void SetPlayerMode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy mode;
    CopyText(stack, 0, mode);
    stack->PopArguments();
    if (CQORVCutscenePlayer* player = Player("CutscenePlayer::SetPlayerMode"))
        player->SetPlayerMode(CMiniGame::ParsePlayerMode(mode.GetText()));
}

void SetBulletTimeEnabled(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool enabled = stack->PeekBool(0);
    stack->PopArguments();
    CQORVCutscenePlayer* player = Player("CutscenePlayer::SetBulletTimeEnabled");
    if (player && player->GetPhasePlayerQTE())
        player->GetPhasePlayerQTE()->SetBulletTime(enabled);
}

void SetMustAutoSave(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool wanted = stack->PeekBool(0);
    stack->PopArguments();
    // The wish goes to CContextLoaded and not to the player, so it is stored even when no cutscene
    // player exists.
    CContextLoaded::SetAutoSaveWanted(wanted);
}

void SetQTEBGMSounds(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy action;
    KdStringCopy failure;
    CopyText(stack, 0, action);
    CopyText(stack, 1, failure);
    stack->PopArguments();
    CQORVCutscenePlayer* player = Player("CutscenePlayer::SetQTEBGMSounds");
    if (player && player->GetPhasePlayerQTE())
        player->GetPhasePlayerQTE()->SetMusic(action.GetText(), failure.GetText());
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The script object stands for the one shared player, so its address is handed back, or null
    // without a log line when there is none. The other natives ignore the instance they get and
    // call GetInstance themselves.
    stack->ReturnAddress(CQORVCutscenePlayer::GetInstance());
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    // The row count is taken from the array's size, so a new native needs only a new row. The
    // destructor just pops its arguments, because the script object does not own the player.
    static const KdLSNativeBinding Bindings[] = {
        {"CutscenePlayer::PlaySimple", PlaySimple},
        {"CutscenePlayer::PlayQTE", PlayQTE},
        {"CutscenePlayer::SetQTEParams", SetQTEParams},
        {"CutscenePlayer::SetPlayerMode", SetPlayerMode},
        {"CutscenePlayer::SetBulletTimeEnabled", SetBulletTimeEnabled},
        {"CutscenePlayer::SetMustAutoSave", SetMustAutoSave},
        {"CutscenePlayer::SetQTEBGMSounds", SetQTEBGMSounds},
        {"CutscenePlayer::constructor", Constructor},
        {"CutscenePlayer::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

void InstallRegistrar()
{
    // Only hands over the address of Register. Nothing is bound until that function is called with
    // a machine.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_CutscenePlayer, &Register);
}

} // namespace CQORVCutscenePlayerNatives
