/*
 * Connects script objects to three singletons: a native takes its arguments off the script stack,
 * asks This whether the object really holds the live singleton, and only then forwards the call.
 * The three binding tables pair script names with these functions. GetBindings picks a table by
 * class name, and each registrar passes its class name to Bind, which hands the table to the
 * virtual machine's definitions.
 */
#include "game/menus/explanation/ExplanationNatives.h"

#include <cstring>

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/menus/credits/CCreditsPlayer.h"
#include "game/menus/explanation/CExplanation.h"
#include "game/menus/listener/CInputListener.h"

namespace ExplanationNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// The singleton when the object holds it; null (logged) otherwise.
template <class T> T* This(KdLSInstance* instance, const char* native)
{
    // The null test on live is needed besides the comparison: with no singleton and no native data
    // both pointers are null and would compare equal. An object that still holds the address of an
    // earlier instance fails the comparison.
    T* live = T::GetInstance();
    void* data = instance ? instance->GetNativeData() : nullptr;
    if (!live || data != static_cast<void*>(live)) {
        KdLog::Printf("%s: the object holds no %s", native, T::kName);
        return nullptr;
    }
    return live;
}

// Nothing is created here: the script gets the singleton's address, which This later expects to
// find as the object's native data.
template <class T> void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(T::GetInstance());
}

// The script object does not own the singleton, so its end only clears the stack and deletes
// nothing.
void Destructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
}

template <class T>
void SetFinishedWanted(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The flag is read before the pop, since argument 0 is gone afterwards. The arguments are
    // popped even when This fails, so the stack is balanced on both paths.
    const bool flag = stack->PeekBool(0);
    stack->PopArguments();
    if (T* context = This<T>(instance, "SetFinishedWanted"))
        context->SetFinishedWanted(flag);
}

// ---- "Explanation" ----

void ExplanationPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    // Local copies keep the three texts usable after PopArguments has released the stack entries
    // they came from.
    KdStringCopy id, dialog, variant;
    CopyText(stack, 0, id);
    CopyText(stack, 1, dialog);
    CopyText(stack, 2, variant);
    stack->PopArguments();
    // The cast yields null when the machine is of another kind, and that null is passed on to Play
    // as it is.
    if (CExplanation* explanation = This<CExplanation>(instance, "Explanation::Play"))
        explanation->Play(dynamic_cast<KdLSVirtualMachineQORV*>(vm), id.GetText(), dialog.GetText(),
                          variant.GetText());
}

void ExplanationIsPlaying(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CExplanation* explanation = This<CExplanation>(instance, "Explanation::IsPlaying");
    // A failed check answers false, so the script gets a bool on both paths.
    stack->ReturnBool(explanation && explanation->IsPlaying());
}

void ExplanationSetWantedDialog(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy dialog;
    CopyText(stack, 0, dialog);
    stack->PopArguments();
    if (CExplanation* explanation = This<CExplanation>(instance, "Explanation::SetWantedDialog"))
        explanation->SetWantedDialog(dialog.GetText());
}

void ExplanationGetWantedDialog(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CExplanation* explanation = This<CExplanation>(instance, "Explanation::GetWantedDialog");
    // A local copy holds the text while ReturnString works on the stack; a failed check gives the
    // empty text.
    KdStringCopy copy(explanation ? explanation->GetWantedDialog() : "");
    ReturnString(stack, copy.GetText());
}

void ExplanationSetWantedUID(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy id;
    CopyText(stack, 0, id);
    stack->PopArguments();
    if (CExplanation* explanation = This<CExplanation>(instance, "Explanation::SetWantedUID"))
        explanation->SetWantedUID(id.GetText());
}

// ---- "InputListener" ----

void ListenerPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy commandA, commandB;
    CopyText(stack, 0, commandA);
    CopyText(stack, 1, commandB);
    stack->PopArguments();
    if (CInputListener* listener = This<CInputListener>(instance, "InputListener::Play"))
        listener->Play(commandA.GetText(), commandB.GetText());
}

// ---- "CreditsPlayer" ----

void CreditsPlay(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool dark = stack->PeekBool(0);
    stack->PopArguments();
    if (CCreditsPlayer* credits = This<CCreditsPlayer>(instance, "CreditsPlayer::Play"))
        credits->Play(dark);
}

// The templates are instantiated per class here, so a shared function such as Constructor needs
// one row in each table.
const KdLSNativeBinding kExplanation[] = {
    {"Explanation::constructor", Constructor<CExplanation>},
    {"Explanation::destructor", Destructor},
    {"Explanation::Play", ExplanationPlay},
    {"Explanation::SetFinishedWanted", SetFinishedWanted<CExplanation>},
    {"Explanation::IsPlaying", ExplanationIsPlaying},
    {"Explanation::SetWantedDialog", ExplanationSetWantedDialog},
    {"Explanation::GetWantedDialog", ExplanationGetWantedDialog},
    {"Explanation::SetWantedUID", ExplanationSetWantedUID},
};

const KdLSNativeBinding kInputListener[] = {
    {"InputListener::constructor", Constructor<CInputListener>},
    {"InputListener::destructor", Destructor},
    {"InputListener::Play", ListenerPlay},
};

const KdLSNativeBinding kCreditsPlayer[] = {
    {"CreditsPlayer::constructor", Constructor<CCreditsPlayer>},
    {"CreditsPlayer::destructor", Destructor},
    {"CreditsPlayer::Play", CreditsPlay},
};

void Bind(KdLSVirtualMachineQORV* vm, const char* className)
{
    int32_t count = 0;
    // An unknown class gives a null table, and then nothing is bound.
    const KdLSNativeBinding* bindings = GetBindings(className, count);
    if (vm && bindings)
        vm->GetDefinitions().BindNatives(bindings, count);
}

} // namespace

const KdLSNativeBinding* GetBindings(const char* className, int32_t& count)
{
    // Cleared first, so that both null returns leave a count of 0.
    count = 0;
    if (!className)
        return nullptr;
    if (std::strcmp(className, "Explanation") == 0) {
        // Dividing the sizes counts the rows, 8 for this table, so a new row needs no other
        // change. It works only on the array itself, not on a pointer to it.
        count = int32_t(sizeof(kExplanation) / sizeof(kExplanation[0]));
        return kExplanation;
    }
    if (std::strcmp(className, "InputListener") == 0) {
        count = int32_t(sizeof(kInputListener) / sizeof(kInputListener[0]));
        return kInputListener;
    }
    if (std::strcmp(className, "CreditsPlayer") == 0) {
        count = int32_t(sizeof(kCreditsPlayer) / sizeof(kCreditsPlayer[0]));
        return kCreditsPlayer;
    }
    return nullptr;
}

// One registrar per class lets a machine be given one of the classes without the others.
void ExplanationRegistrar(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "Explanation");
}

void InputListenerRegistrar(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "InputListener");
}

void CreditsPlayerRegistrar(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, "CreditsPlayer");
}

} // namespace ExplanationNatives
