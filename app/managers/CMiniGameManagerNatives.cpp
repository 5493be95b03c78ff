/*
 * Connects script calls on "MiniGameManager" to the CMiniGameManager singleton. Register binds
 * script names to the natives; a native reads its arguments by depth, asks or changes the manager,
 * and finishes the call. Natives with an answer finish through a Return call, the others through
 * PopArguments, and arguments are read before either one. Natives that need a mini-game's table
 * row get it through Row. When the singleton is absent, the queries answer false, 0 or an empty
 * text, and the setters change nothing.
 */
#include "app/managers/CMiniGameManagerNatives.h"

#include "app/managers/CManagerNatives.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace CMiniGameManagerNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// Fetches the singleton anew on each call and logs the calling native's name when it is absent.
// The null still reaches the caller, which has to test it before use.
CMiniGameManager* Manager(const char* native)
{
    CMiniGameManager* manager = CMiniGameManager::GetInstance();
    if (!manager)
        KdLSLog("%s: there is no mini-game manager", native);
    return manager;
}

// The row of the id argument at that depth; an id absent from the table is
// logged and gives -1, which the callers answer with nothing.
int32_t Row(KdLSValueStack* stack, int32_t depth, const char* native)
{
    KdStringCopy id;
    CopyText(stack, depth, id);
    CMiniGameManager* manager = Manager(native);
    // A missing manager gives the same -1 as an unknown id. A caller's row >= 0 test therefore
    // also proves that the singleton exists, which is why the callers then use GetInstance()
    // without a null test.
    if (!manager)
        return -1;
    int32_t row = manager->FindRow(id.GetText());
    if (row < 0)
        KdLSLog("%s: no mini-game \"%s\"", native, id.GetText());
    return row;
}

// Hands the script the address of the existing singleton instead of creating an object. The
// natives ignore their instance parameter and look the singleton up themselves.
void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(CMiniGameManager::GetInstance());
}

void SetWin(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = Row(stack, 0, "MiniGameManager::SetWin");
    // Both arguments are read before PopArguments drops them. The pop happens for an unknown id
    // too, so the stack is left the same whether or not the flag is stored.
    bool flag = stack->PeekBool(1);
    stack->PopArguments();
    if (row >= 0)
        CMiniGameManager::GetInstance()->SetWin(row, flag);
}

// An unknown id answers false, the same as a known mini-game that is not won; only the log tells
// them apart. A script that must distinguish them can ask IsMiniGame first.
void GetWin(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = Row(stack, 0, "MiniGameManager::GetWin");
    stack->ReturnBool(row >= 0 && CMiniGameManager::GetInstance()->GetWin(row));
}

void GetPropertyValue(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = Row(stack, 0, "MiniGameManager::GetPropertyValue");
    KdStringCopy column;
    CopyText(stack, 1, column);
    // The row test comes first, so an id that was not found never reaches GetProperty with row -1;
    // the script gets an empty text instead.
    ReturnString(stack, row >= 0 ? CMiniGameManager::GetInstance()->GetProperty(row, column.GetText()) : "");
}

// Takes no id, so it tests the manager directly rather than through Row.
void GetLastLooseMiniGame(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CMiniGameManager* manager = Manager("MiniGameManager::GetLastLooseMiniGame");
    ReturnString(stack, manager ? manager->GetLastLost() : "");
}

void IsMiniGame(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Asking is the point here: an unknown id is an answer, not a fault.
    KdStringCopy id;
    CopyText(stack, 0, id);
    CMiniGameManager* manager = Manager("MiniGameManager::IsMiniGame");
    stack->ReturnBool(manager && manager->IsMiniGame(id.GetText()));
}

// Forwards the type text (depth 0) and the flag (depth 1) to CountWon. GetMiniGameCount reads the
// same two arguments, so a script can compare won and total counts by passing equal values to
// both.
void GetMiniGameWonCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy type;
    CopyText(stack, 0, type);
    bool countedOnly = stack->PeekBool(1);
    CMiniGameManager* manager = Manager("MiniGameManager::GetMiniGameWonCount");
    // A missing manager gives 0, which a script cannot tell from a count of nothing won.
    stack->ReturnInt(manager ? manager->CountWon(type.GetText(), countedOnly) : 0);
}

void GetMiniGameCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy type;
    CopyText(stack, 0, type);
    bool countedOnly = stack->PeekBool(1);
    CMiniGameManager* manager = Manager("MiniGameManager::GetMiniGameCount");
    stack->ReturnInt(manager ? manager->CountOfType(type.GetText(), countedOnly) : 0);
}

void IsFingerprint(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = Row(stack, 0, "MiniGameManager::IsFingerprint");
    // The && stops at row -1, so the manager is asked only about a row that FindRow returned.
    stack->ReturnBool(row >= 0 && CMiniGameManager::GetInstance()->IsFingerprint(row));
}

void GetType(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = Row(stack, 0, "MiniGameManager::GetType");
    ReturnString(stack, row >= 0 ? CMiniGameManager::GetInstance()->GetType(row) : "");
}

// The id at depth 0 selects the row and the text at depth 1 is the type looked for. The type is
// copied even when the row is -1, which is harmless because the && then skips the call.
void IsGroupContainType(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    int32_t row = Row(stack, 0, "MiniGameManager::IsGroupContainType");
    KdStringCopy type;
    CopyText(stack, 1, type);
    stack->ReturnBool(row >= 0 && CMiniGameManager::GetInstance()->IsGroupContainType(row, type.GetText()));
}

void GetFingerprintMiniGameWonCount(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CMiniGameManager* manager = Manager("MiniGameManager::GetFingerprintMiniGameWonCount");
    stack->ReturnInt(manager ? manager->CountFingerprintWon() : 0);
}

void AreAllMinigameWonInOneTry(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy type;
    CopyText(stack, 0, type);
    CMiniGameManager* manager = Manager("MiniGameManager::AreAllMinigameWonInOneTry");
    // Without a manager the answer is false, so a script that rewards this result gives nothing.
    stack->ReturnBool(manager && manager->AreAllWonInOneTry(type.GetText()));
}

// Takes two texts, the type at depth 0 and the note at depth 1. Both go to the manager as text;
// this native does not check that the note is a known one.
void AreAllMinigameWonInRank(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy type;
    KdStringCopy note;
    CopyText(stack, 0, type);
    CopyText(stack, 1, note);
    CMiniGameManager* manager = Manager("MiniGameManager::AreAllMinigameWonInRank");
    stack->ReturnBool(manager && manager->AreAllWonInRank(type.GetText(), note.GetText()));
}

// Unlike CheatForceRank, this passes the script's flag on, so a call with false reaches
// SetForcedTries as false together with the value.
void CheatForceTry(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    bool flag = stack->PeekBool(0);
    int32_t value = stack->PeekInt(1);
    stack->PopArguments();
    if (CMiniGameManager* manager = Manager("MiniGameManager::CheatForceTry"))
        manager->SetForcedTries(flag, value);
}

void CheatForceRank(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The flag argument is not used: forcing a note always sets it.
    KdStringCopy note;
    // The note is at depth 1 because the ignored flag still occupies depth 0. It is copied into a
    // local string before PopArguments, since it is used after the arguments are gone.
    CopyText(stack, 1, note);
    stack->PopArguments();
    if (CMiniGameManager* manager = Manager("MiniGameManager::CheatForceRank"))
        manager->SetForcedNote(true, note.GetText());
}

void CheatForceWin(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy type;
    KdStringCopy spared;
    // The type, count and spared text come from depths 0, 2 and 3. These depths follow the
    // script's argument order, so a change to the script declaration must be matched here.
    CopyText(stack, 0, type);
    int32_t count = stack->PeekInt(2);
    CopyText(stack, 3, spared);
    stack->PopArguments();
    if (CMiniGameManager* manager = Manager("MiniGameManager::CheatForceWin"))
        manager->ForceWin(type.GetText(), count, spared.GetText());
}

void AddGameScore(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The delta is signed and is passed on without a range check, so a negative value reaches
    // AddGameScore as it is.
    int32_t delta = stack->PeekInt(0);
    stack->PopArguments();
    if (CMiniGameManager* manager = Manager("MiniGameManager::AddGameScore"))
        manager->AddGameScore(delta);
}

void GetGameScore(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CMiniGameManager* manager = Manager("MiniGameManager::GetGameScore");
    stack->ReturnInt(manager ? manager->GetGameScore() : 0);
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    using KdLSBuiltInNatives::PopArgumentsOnly;
    // Pairs each full script name with its native. The array is static, so it outlives this call.
    // A name here must match the script's spelling exactly, as "GetLastLooseMiniGame" shows.
    static const KdLSNativeBinding Bindings[] = {
        {"MiniGameManager::constructor", Constructor},
        {"MiniGameManager::destructor", PopArgumentsOnly},
        {"MiniGameManager::SetWin", SetWin},
        {"MiniGameManager::GetWin", GetWin},
        {"MiniGameManager::GetPropertyValue", GetPropertyValue},
        {"MiniGameManager::GetLastLooseMiniGame", GetLastLooseMiniGame},
        {"MiniGameManager::IsMiniGame", IsMiniGame},
        {"MiniGameManager::GetMiniGameWonCount", GetMiniGameWonCount},
        {"MiniGameManager::GetMiniGameCount", GetMiniGameCount},
        {"MiniGameManager::IsFingerprint", IsFingerprint},
        {"MiniGameManager::GetType", GetType},
        {"MiniGameManager::IsGroupContainType", IsGroupContainType},
        {"MiniGameManager::GetFingerprintMiniGameWonCount", GetFingerprintMiniGameWonCount},
        {"MiniGameManager::AreAllMinigameWonInOneTry", AreAllMinigameWonInOneTry},
        {"MiniGameManager::AreAllMinigameWonInRank", AreAllMinigameWonInRank},
        {"MiniGameManager::CheatForceTry", CheatForceTry},
        {"MiniGameManager::CheatForceRank", CheatForceRank},
        {"MiniGameManager::CheatForceWin", CheatForceWin},
        {"MiniGameManager::AddGameScore", AddGameScore},
        {"MiniGameManager::GetGameScore", GetGameScore},
        // The game keeps no mini-game dump: the native only drops its argument.
        {"MiniGameManager::DumpMiniGameInfo", PopArgumentsOnly},
    };
    // The count comes from the array itself: the present 21 entries give 21, and a new line in the
    // table needs no other change here.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace CMiniGameManagerNatives
