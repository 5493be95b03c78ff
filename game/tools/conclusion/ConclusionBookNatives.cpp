/*
 * Connects script calls to the one conclusion book through a table that pairs script names with
 * small functions. Each function fetches the book at the time of the call, since it may not exist
 * then. Whether or not there is a book, the arguments have to leave the stack, either through
 * PopArguments or through one of the Return operations. Register hands the table to the virtual
 * machine, and GetBindings gives out the same table.
 */
#include "game/tools/conclusion/ConclusionBookNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"

namespace {

using CManagerNatives::CopyText;

// The book, or null with a log line naming the native.
CComponentPlayerBookConclusion* Book(const char* native)
{
    CComponentPlayerBookConclusion* book = CComponentPlayerBookConclusion::GetInstance();
    if (!book)
        KdLog::Printf("ComponentPlayerBookConclusion::%s: there is no conclusion book\n", native);
    return book;
}

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Makes no book: the script object receives the address of the existing one, or null without a
    // log line when there is none.
    stack->ReturnAddress(CComponentPlayerBookConclusion::GetInstance());
}

void SetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    // The text is copied into a local string first, because PopArguments then takes the argument
    // off the stack before the book uses the name.
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CComponentPlayerBookConclusion* book = Book("SetWantedBGM"))
        book->SetWantedBGM(name.GetText());
}

// The Return operations take the arguments off the stack themselves.
void GetWantedBGM(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CComponentPlayerBookConclusion* book = Book("GetWantedBGM");
    CManagerNatives::ReturnString(stack, book ? book->GetWantedBGM() : "");
}

void GetGiveUp(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CComponentPlayerBookConclusion* book = Book("GetGiveUp");
    // Without a book the script gets false, the same answer as for a book that was not given up.
    stack->ReturnBool(book && book->IsGiveUp());
}

void Cancel(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The stack is cleared before the book is asked for, so a missing book leaves no arguments
    // behind.
    stack->PopArguments();
    if (CComponentPlayerBookConclusion* book = Book("Cancel"))
        book->FinishFromHere();
}

void Validate(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CComponentPlayerBookConclusion* book = Book("Validate"))
        book->Validate();
}

void Loop(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CComponentPlayerBookConclusion* book = Book("Loop"))
        book->Loop();
}

void Play(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    // Play is a static call that needs no object; the book is looked up only so that nothing
    // plays, and a line is logged, when there is none.
    if (Book("Play"))
        CComponentPlayerBookConclusion::Play();
}

// A new native needs a function above and a row here. The name is the key by which the script side
// is matched, so it must be spelled as the script class declares it.
const KdLSNativeBinding kBindings[] = {
    {"ComponentPlayerBookConclusion::constructor", Constructor},
    {"ComponentPlayerBookConclusion::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    {"ComponentPlayerBookConclusion::SetWantedBGM", SetWantedBGM},
    {"ComponentPlayerBookConclusion::GetWantedBGM", GetWantedBGM},
    {"ComponentPlayerBookConclusion::GetGiveUp", GetGiveUp},
    {"ComponentPlayerBookConclusion::Cancel", Cancel},
    {"ComponentPlayerBookConclusion::Validate", Validate},
    {"ComponentPlayerBookConclusion::Loop", Loop},
    {"ComponentPlayerBookConclusion::Play", Play},
};

} // namespace

namespace ConclusionBookNatives {

const KdLSNativeBinding* GetBindings(int& count)
{
    // The count follows from the size of the table, so adding a row needs no change here or in
    // Register.
    count = int(sizeof(kBindings) / sizeof(kBindings[0]));
    return kBindings;
}

void Register(KdLSVirtualMachineQORV* vm)
{
    vm->GetDefinitions().BindNatives(kBindings, int32_t(sizeof(kBindings) / sizeof(kBindings[0])));
}

} // namespace ConclusionBookNatives
