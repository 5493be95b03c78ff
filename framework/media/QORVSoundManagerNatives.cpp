// The natives of the script class "SoundManager": the screen's effects (its
// group is the first context of the stack that has one), the ambience
// effects and the script's mutes of three players.
#include "framework/core/KdString.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSound.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

// The name argument at that depth, copied (empty when the script passed none).
KdStringCopy PeekName(KdLSValueStack* stack, int32_t depth)
{
    // The callers pop the arguments before they use the name, so the text is copied here rather
    // than kept as a pointer to the script's string. Without a string the copy holds "", so
    // callers need no null test.
    KdLSString* text = stack->PeekString(depth);
    return KdStringCopy(text ? text->GetText() : "");
}

// The live manager and the screen's group; false (nothing to do) without
// either.
bool ScreenGroup(QORVSoundManager*& sound, const char*& group)
{
    // The group is looked up only on a live manager, so true means that both outputs are set.
    // False can still leave the manager set with a null group, when no context of the stack has
    // one; callers therefore go by the result and not by the manager pointer.
    sound = QORVSoundManager::GetInstance();
    group = sound ? sound->GetContextSFXGroup() : nullptr;
    return group != nullptr;
}

// A script object is only a handle to the game's one manager: nothing is created here, and the
// address is null while no manager is live. The destructor is bound to a plain pop of the
// arguments, so dropping the script object leaves the manager and its sounds alone.
void NativeConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(QORVSoundManager::GetInstance());
}

// The false passed on chooses the screen's group instead of "Common". The loaded sound is not
// handed to the script, which names the effect again in each later call.
void NativeLoadSFX(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    stack->PopArguments();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->LoadSFX(name.GetText(), false);
}

void NativeUnloadSFX(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    stack->PopArguments();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->UnloadSFX(name.GetText(), false);
}

// Depth 0 is the name and depth 1 the loop flag; both have to be read before PopArguments takes
// them off the stack.
void NativePlaySFX(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    const bool loop = stack->PeekBool(1);
    stack->PopArguments();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(name.GetText(), loop, false);
}

// The ambience player works without a screen group, so a live manager is the only condition tested
// here.
void NativePlayAmbienceSFX(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    const bool loop = stack->PeekBool(1);
    stack->PopArguments();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlayAmbienceSFX(name.GetText(), loop);
}

// PlayOnce is reached on the SFX player itself and takes a group name, so the group is resolved
// here first; PlaySFX leaves that to the manager.
void NativePlayOnceSFX(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    const bool loop = stack->PeekBool(1);
    stack->PopArguments();
    QORVSoundManager* sound = nullptr;
    const char* group = nullptr;
    // The player needs no null test, because the manager's constructor creates all seven.
    if (ScreenGroup(sound, group))
        sound->GetSFXPlayer()->PlayOnce(name.GetText(), loop, group);
}

void NativeStopSFX(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    stack->PopArguments();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->StopSFX(name.GetText(), false);
}

// The volume goes to the player as the script gave it, with no clamp to 0..1 at this level.
void NativeSetSFXVolume(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    const float volume = stack->PeekFloat(1);
    stack->PopArguments();
    QORVSoundManager* sound = nullptr;
    const char* group = nullptr;
    if (ScreenGroup(sound, group))
        sound->GetSFXPlayer()->SetSoundVolume(name.GetText(), group, volume);
}

// The script gets 0 when there is no manager or no group, which it can't tell from an effect whose
// volume is 0.
void NativeGetSFXVolume(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    QORVSoundManager* sound = nullptr;
    const char* group = nullptr;
    stack->ReturnFloat(
        ScreenGroup(sound, group) ? sound->GetSFXPlayer()->GetSoundVolume(name.GetText(), group) : 0.0f);
}

// The factor is set on the loaded sound found in the group, not on one playing instance. A name
// that is not loaded there changes nothing.
void NativeSetSFXPitch(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    const float factor = stack->PeekFloat(1);
    stack->PopArguments();
    QORVSoundManager* sound = nullptr;
    const char* group = nullptr;
    if (!ScreenGroup(sound, group))
        return;
    if (KdSound* loaded = sound->GetSFXPlayer()->FindSound(name.GetText(), group))
        loaded->SetFrequencyFactor(factor);
}

// The && keeps the player from being asked with a null manager or group; the script then gets
// false, as for an effect that is not playing.
void NativeIsSFXPlaying(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const KdStringCopy name = PeekName(stack, 0);
    QORVSoundManager* sound = nullptr;
    const char* group = nullptr;
    stack->ReturnBool(ScreenGroup(sound, group) &&
                      sound->GetSFXPlayer()->IsSoundPlaying(name.GetText(), group));
}

// Shared by the three mute natives, which differ only in the slot. The script passes the flag
// alone, at depth 0, and so can't reach a player without a native of its own, such as voice or
// SFX.
void SetMute(KdLSValueStack* stack, int32_t slot)
{
    const bool mute = stack->PeekBool(0);
    stack->PopArguments();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->SetScriptMute(slot, mute);
}

void NativeSetGameAmbiencePlayerMute(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    SetMute(stack, QORVSoundManager::kSlotAmbience);
}

void NativeSetGameBGMPlayerMute(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    SetMute(stack, QORVSoundManager::kSlotBgm);
}

void NativeSetGameAmbienceSFXPlayerMute(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    SetMute(stack, QORVSoundManager::kSlotAmbienceSfx);
}

} // namespace

void QORVSoundManager::RegisterNatives(KdLSVirtualMachineQORV* vm)
{
    // Each name must match the script's declaration, class prefix included. The table is static,
    // so its address stays valid after this call returns.
    static const KdLSNativeBinding Bindings[] = {
        {"SoundManager::constructor", NativeConstructor},
        {"SoundManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"SoundManager::LoadSFX", NativeLoadSFX},
        {"SoundManager::UnloadSFX", NativeUnloadSFX},
        {"SoundManager::PlaySFX", NativePlaySFX},
        {"SoundManager::PlayAmbienceSFX", NativePlayAmbienceSFX},
        {"SoundManager::PlayOnceSFX", NativePlayOnceSFX},
        {"SoundManager::StopSFX", NativeStopSFX},
        {"SoundManager::SetSFXVolume", NativeSetSFXVolume},
        {"SoundManager::GetSFXVolume", NativeGetSFXVolume},
        {"SoundManager::SetSFXPitch", NativeSetSFXPitch},
        {"SoundManager::IsSFXPlaying", NativeIsSFXPlaying},
        {"SoundManager::SetGameAmbiencePlayerMute", NativeSetGameAmbiencePlayerMute},
        {"SoundManager::SetGameBGMPlayerMute", NativeSetGameBGMPlayerMute},
        {"SoundManager::SetGameAmbienceSFXPlayerMute", NativeSetGameAmbienceSFXPlayerMute},
    };
    // The count comes from the array, 15 rows now, so a new row is bound without another change.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

// This hands over the function's address and binds nothing itself: a machine has the natives only
// after RegisterNatives has run on it.
void QORVSoundManager::InstallRegistrar()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_SoundManager, &QORVSoundManager::RegisterNatives);
}
