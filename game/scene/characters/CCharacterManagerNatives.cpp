// The natives of the script class "CharacterManager". The first argument is
// a character's name: a name the table does not list, or a character that
// is not loaded, is logged and answered with false or "" (the others change
// nothing), so that no script reaches a row that is not there.
#include "game/scene/characters/CCharacterManagerNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/characters/CSceneCharacter.h"

namespace CCharacterManagerNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The row of the name argument at depth 0; -1 (logged) for a name the table
// does not list or without a manager.
int32_t Row(KdLSValueStack* stack, const char* native)
{
    // Reads argument 0 without popping it, so the callers can still peek at depths 1 and 2 after
    // this returns. They have to empty the stack themselves, also when the answer is -1.
    KdStringCopy name;
    CopyText(stack, 0, name);
    CCharacterManager* manager = CCharacterManager::GetInstance();
    // The only null check of the manager in these natives. A row of 0 or more therefore also
    // proves that a manager exists, and the callers rely on that when they use Manager()
    // unchecked.
    if (!manager) {
        KdLSLog("%s: there is no character manager", native);
        return -1;
    }
    const int32_t row = manager->FindCharacter(name.GetText());
    // The precision in the format cuts the logged name: of a 100-character name the first 63
    // characters are printed.
    if (row < 0)
        KdLSLog("%s: no character \"%.63s\"", native, name.GetText());
    return row;
}

// The row of a loaded character; -1 (logged) otherwise.
int32_t LoadedRow(KdLSValueStack* stack, const char* native)
{
    // Row has already logged an unknown name, so -1 passes through without a second message. The
    // test of row comes first in the condition below because -1 can also mean that there is no
    // manager to ask.
    const int32_t row = Row(stack, native);
    if (row >= 0 && !CCharacterManager::GetInstance()->GetCharacter(row)) {
        KdLSLog("%s: \"%.63s\" is not loaded", native, CCharacterManager::GetInstance()->GetName(row));
        return -1;
    }
    return row;
}

// Returns the instance unchecked, so call it only after Row or LoadedRow has answered 0 or more.
CCharacterManager* Manager()
{
    return CCharacterManager::GetInstance();
}

// The shared path of Load and AddToScene: lighting mode 0 and a null scene go to the manager. When
// the manager refuses to add the character, its shown and interactive states are left as they
// were.
void Show(int32_t row)
{
    if (!Manager()->AddToScene(row, 0, nullptr))
        return;
    Manager()->SetEntityShown(row, true);
    Manager()->SetInteractive(row, true);
}

// Hands the script the address of the one manager instead of creating an object, or null when
// there is none. The other natives ignore their instance argument and find the character through
// its name.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CCharacterManager::GetInstance());
}

// Uses Row and not LoadedRow, since the character is normally not loaded yet. The manager refuses
// one that already is, so a second Load ends before Show even when the script asks for the scene;
// AddToScene serves that case.
void Load(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    const int32_t row = Row(stack, "CharacterManager::Load");
    const bool addToScene = stack->PeekBool(1);
    const bool loadAnimations = stack->PeekBool(2);
    // Popped after the last peek but before the first early return, so a bad name leaves the stack
    // in the same state as a good one. The other natives without a result keep this order too.
    stack->PopArguments();
    if (row < 0)
        return;
    // The game's machines are all of the game's kind.
    if (!Manager()->LoadCharacter(Manager()->GetName(row), static_cast<KdLSVirtualMachineQORV*>(vm),
                                  loadAnimations)) {
        KdLSLog("CharacterManager::Load: \"%.63s\" is not loaded", Manager()->GetName(row));
        return;
    }
    // Without the flag the character stays loaded but is not added to the scene here; a later
    // AddToScene call can do it.
    if (addToScene)
        Show(row);
}

void Unload(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::Unload");
    const bool removeFromScene = stack->PeekBool(1);
    stack->PopArguments();
    if (row < 0)
        return;
    // Removal has to come before the unload, because afterwards the row has no character left to
    // take out of the scene.
    if (removeFromScene)
        Manager()->RemoveFromScene(row);
    Manager()->UnloadCharacter(row);
}

// Arguments 1 and 2 are the prefix and the exclude text, passed on unchanged. The manager's
// success flag is dropped, so the script gets no answer from this call.
void LoadAnimations(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::LoadAnimations");
    KdStringCopy prefix;
    KdStringCopy exclude;
    // Both texts are copied out before PopArguments, because depths 1 and 2 no longer refer to
    // these arguments once they are popped.
    CopyText(stack, 1, prefix);
    CopyText(stack, 2, exclude);
    stack->PopArguments();
    if (row >= 0)
        Manager()->LoadAnimations(row, prefix.GetText(), exclude.GetText());
}

void UnloadAnimations(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::UnloadAnimations");
    KdStringCopy prefix;
    KdStringCopy exclude;
    CopyText(stack, 1, prefix);
    CopyText(stack, 2, exclude);
    stack->PopArguments();
    if (row >= 0)
        Manager()->UnloadAnimations(row, prefix.GetText(), exclude.GetText());
}

// As with LoadAnimations, the manager's bool result is not passed to the script.
void LoadVariableAnimation(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::LoadVariableAnimation");
    KdStringCopy state;
    CopyText(stack, 1, state);
    stack->PopArguments();
    if (row >= 0)
        Manager()->LoadVariableAnimation(row, state.GetText());
}

// Goes through Show, so a successful call also makes the character shown and interactive. A script
// that wants it in the scene but not interactive has to call SetInteractive with false afterwards.
void AddToScene(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::AddToScene");
    stack->PopArguments();
    if (row >= 0)
        Show(row);
}

void RemoveFromScene(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::RemoveFromScene");
    stack->PopArguments();
    if (row >= 0)
        Manager()->RemoveFromScene(row);
}

// The script's attitude is the manager's stance; GetWantedAttitude reads it back through
// GetStance.
void SetWantedAttitude(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetWantedAttitude");
    KdStringCopy attitude;
    CopyText(stack, 1, attitude);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetStance(row, attitude.GetText());
}

// The script's action is the manager's pose. SetPose also takes a facial, which scripts cannot
// give here, so an empty text is passed.
void SetWantedAction(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetWantedAction");
    KdStringCopy action;
    CopyText(stack, 1, action);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetPose(row, action.GetText(), "");
}

// The natives that answer a value finish with a Return call in place of PopArguments. An empty
// answer covers an unknown name and a character that is not loaded, so the script cannot tell
// these apart.
void GetWantedAttitude(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::GetWantedAttitude");
    ReturnString(stack, row >= 0 ? Manager()->GetStance(row) : "");
}

void GetWantedAction(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::GetWantedAction");
    ReturnString(stack, row >= 0 ? Manager()->GetPose(row) : "");
}

// Only the node's name comes from the script; the database argument of SetSpawn is passed as null.
void SetPositionOnNode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetPositionOnNode");
    KdStringCopy node;
    CopyText(stack, 1, node);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetSpawn(row, node.GetText(), nullptr);
}

void SetSubObjectVisible(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetSubObjectVisible");
    KdStringCopy subObject;
    CopyText(stack, 1, subObject);
    const bool visible = stack->PeekBool(2);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetSubObjectVisible(row, subObject.GetText(), visible);
}

void GetSubObjectVisible(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::GetSubObjectVisible");
    KdStringCopy subObject;
    CopyText(stack, 1, subObject);
    // The && keeps row -1 away from the manager. A false answer can thus mean a hidden sub-object
    // as well as a character that is not loaded.
    stack->ReturnBool(row >= 0 && Manager()->GetSubObjectVisible(row, subObject.GetText()));
}

void SetInteractive(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetInteractive");
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetInteractive(row, flag);
}

void SetInteractiveLock(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetInteractiveLock");
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetInteractiveLock(row, flag);
}

// Asks Row instead of LoadedRow, so a listed character that is not loaded answers false without a
// log line. Only a failed lookup is logged, which lets scripts poll this freely.
void IsLoaded(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = Row(stack, "CharacterManager::IsLoaded");
    stack->ReturnBool(row >= 0 && Manager()->GetCharacter(row) != nullptr);
}

void SetFollowPositionNode(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t row = LoadedRow(stack, "CharacterManager::SetFollowPositionNode");
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (row >= 0)
        Manager()->SetFollowPositionNode(row, flag);
}

} // namespace

// Each entry pairs the full "class::method" name with its function. The table is static, so its
// address stays valid after this returns.
void Register(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding Bindings[] = {
        {"CharacterManager::Load", Load},
        {"CharacterManager::Unload", Unload},
        {"CharacterManager::LoadAnimations", LoadAnimations},
        {"CharacterManager::UnloadAnimations", UnloadAnimations},
        {"CharacterManager::LoadVariableAnimation", LoadVariableAnimation},
        {"CharacterManager::AddToScene", AddToScene},
        {"CharacterManager::RemoveFromScene", RemoveFromScene},
        {"CharacterManager::SetWantedAttitude", SetWantedAttitude},
        {"CharacterManager::SetWantedAction", SetWantedAction},
        {"CharacterManager::GetWantedAttitude", GetWantedAttitude},
        {"CharacterManager::GetWantedAction", GetWantedAction},
        {"CharacterManager::SetPositionOnNode", SetPositionOnNode},
        {"CharacterManager::SetSubObjectVisible", SetSubObjectVisible},
        {"CharacterManager::GetSubObjectVisible", GetSubObjectVisible},
        {"CharacterManager::SetInteractive", SetInteractive},
        {"CharacterManager::SetInteractiveLock", SetInteractiveLock},
        {"CharacterManager::IsLoaded", IsLoaded},
        {"CharacterManager::SetFollowPositionNode", SetFollowPositionNode},
        {"CharacterManager::constructor", Constructor},
        {"CharacterManager::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    // The count is taken from the array's size, so a new entry is bound without changing a number
    // here.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

// Only stores the address of Register; the natives are bound on a machine when Register is called
// with it.
void InstallRegistrar()
{
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_CharacterManager, &Register);
}

} // namespace CCharacterManagerNatives
