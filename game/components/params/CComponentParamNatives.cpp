/*
 * Binds the script classes "ComponentParamIn" and "ComponentParamOut" to the C++ parameter
 * objects. A script object carries just an address as its native data; operator= sets it, and the
 * other methods look it up in the component pools on each call, so an address no longer in use is
 * refused. The natives read their arguments from the value stack first. Those without an answer
 * then pop the arguments before they act, and those with an answer end in a Return call instead.
 * When the lookup fails, a log line is written and the script gets a neutral value.
 */
#include "game/components/params/CComponentParamNatives.h"

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/core/CComponentPools.h"

namespace CComponentParamNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;
using KdLSBuiltInNatives::PopArgumentsOnly;
using KdLSBuiltInNatives::ReturnZeroAddress;

// The object's parameter while it is in use; null (logged) otherwise.
CComponentParamIn* ParamIn(KdLSInstance* instance, const char* native)
{
    CComponentPools* pools = CComponentPools::Get();
    // The native data is only compared through the pools and not used as a pointer here. Missing
    // pools, a missing instance and an unknown address all end in the same null.
    CComponentParamIn* parameter =
        pools && instance ? pools->FindParamIn(instance->GetNativeData()) : nullptr;
    if (!parameter)
        KdLog::Printf("ComponentParamIn::%s: the object holds no parameter\n", native);
    return parameter;
}

// Does for results what ParamIn does for inputs. It returns the base type; MultiResult and
// ParamOutOf narrow it to the class that a native reads.
CComponentParamOut* ParamOut(KdLSInstance* instance, const char* native)
{
    CComponentPools* pools = CComponentPools::Get();
    CComponentParamOut* parameter =
        pools && instance ? pools->FindParamOut(instance->GetNativeData()) : nullptr;
    if (!parameter)
        KdLog::Printf("ComponentParamOut::%s: the object holds no parameter\n", native);
    return parameter;
}

// ---- "ComponentParamIn" ----

void InAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The address has to be read before PopArguments takes it off the stack.
    void* address = stack->PeekAddress(0);
    stack->PopArguments();
    CComponentPools* pools = CComponentPools::Get();
    CComponentParamIn* parameter = pools ? pools->FindParamIn(address) : nullptr;
    // On failure the object keeps whatever it was bound to before.
    if (!parameter) {
        KdLog::Printf("ComponentParamIn::operator=: the address is no parameter in use; nothing is bound\n");
        return;
    }
    // Stores the pointer the pool lookup returned, which is what ParamIn passes back to
    // FindParamIn later. The script object does not own the parameter.
    if (instance)
        instance->SetNativeData(parameter);
}

void InSetBlock(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy name;
    // The text is copied out while the argument is still on the stack, and the copy lives until
    // the call below is done.
    CopyText(stack, 0, name);
    stack->PopArguments();
    if (CComponentParamIn* parameter = ParamIn(instance, "SetBlock"))
        parameter->SetBlock(name.GetText());
}

// The value is passed on unchanged; -1 stands for no countdown.
void InSetDuration(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const float seconds = stack->PeekFloat(0);
    stack->PopArguments();
    if (CComponentParamIn* parameter = ParamIn(instance, "SetDuration"))
        parameter->SetDuration(seconds);
}

void InAddElement(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy text;
    CopyText(stack, 0, text);
    stack->PopArguments();
    if (CComponentParamIn* parameter = ParamIn(instance, "AddElement"))
        parameter->AddElement(text.GetText());
}

// Argument 0 is the category and argument 1 the item. A disabled item adds nothing and writes no
// log line, while an unknown category is logged.
void InAddElementIfEnabled(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy category;
    KdStringCopy item;
    CopyText(stack, 0, category);
    CopyText(stack, 1, item);
    stack->PopArguments();
    if (CComponentParamIn* parameter = ParamIn(instance, "AddElementIfEnabled"))
        parameter->AddElementIfEnabled(category.GetText(), item.GetText());
}

void InSetId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy text;
    CopyText(stack, 0, text);
    stack->PopArguments();
    // Classes that hold no text id answer this with a log line and keep nothing.
    if (CComponentParamIn* parameter = ParamIn(instance, "SetId"))
        parameter->SetId(text.GetText());
}

// Gives the block's number within its step group, not its name. The script sees -1 both for a
// block outside a group and for an object without a parameter.
void InGetDialogBlock(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CComponentParamIn* parameter = ParamIn(instance, "GetDialogBlock");
    stack->ReturnInt(parameter ? parameter->GetDialogIndex() : -1);
}

void InSetSlotValues(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // One copy for each slot, in argument order. The call below names the four values one by one,
    // so a change of kSlotCount has to be followed there and in the signature of SetSlotValues.
    KdStringCopy values[CComponentParamIn::kSlotCount];
    for (int32_t index = 0; index < CComponentParamIn::kSlotCount; ++index)
        CopyText(stack, index, values[index]);
    stack->PopArguments();
    if (CComponentParamIn* parameter = ParamIn(instance, "SetSlotValues"))
        parameter->SetSlotValues(values[0].GetText(), values[1].GetText(), values[2].GetText(),
                                 values[3].GetText());
}

// ---- "ComponentParamOut" ----

void OutAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    void* address = stack->PeekAddress(0);
    stack->PopArguments();
    CComponentPools* pools = CComponentPools::Get();
    // Looks in the result parameters only, so the address of an input parameter is not accepted as
    // one.
    CComponentParamOut* parameter = pools ? pools->FindParamOut(address) : nullptr;
    if (!parameter) {
        KdLog::Printf("ComponentParamOut::operator=: the address is no parameter in use; nothing is bound\n");
        return;
    }
    if (instance)
        instance->SetNativeData(parameter);
}

// The parameter when it is of the class the native reads (a multiple result
// for the text and boolean natives); null (logged) otherwise.
CComponentParamOut* MultiResult(KdLSInstance* instance, const char* native)
{
    CComponentParamOut* parameter = ParamOut(instance, native);
    // A null parameter was already logged by ParamOut, so this test adds a line only for a
    // parameter of the wrong kind.
    if (parameter && !parameter->IsKindOf(CComponentParamOut::kKindMultiResult)) {
        KdLog::Printf("ComponentParamOut::%s: the parameter holds no multiple result\n", native);
        return nullptr;
    }
    return parameter;
}

// The parameter when it is of class T (the integer or the position natives); null (logged) otherwise.
template <class T> const T* ParamOutOf(KdLSInstance* instance, const char* native, const char* what)
{
    const CComponentParamOut* parameter = ParamOut(instance, native);
    // Casting a null pointer gives null again, so the test below tells a missing parameter,
    // already logged, from one of another class.
    const T* typed = dynamic_cast<const T*>(parameter);
    if (parameter && !typed)
        KdLog::Printf("ComponentParamOut::%s: the parameter holds no %s\n", native, what);
    return typed;
}

// A text or boolean index names one of the four; others are refused.
bool IsResultIndex(int32_t index, const char* native)
{
    // Valid indices run from 0 to kResultCount - 1; a negative index and kResultCount itself are
    // refused with a log line.
    if (index >= 0 && index < CComponentParamOut::kResultCount)
        return true;
    KdLog::Printf("ComponentParamOut::%s: index %d names no result\n", native, int(index));
    return false;
}

void OutGetResult(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const auto* parameter = ParamOutOf<CComponentParamOutResult>(instance, "GetResult", "integer result");
    // The -1 also stands for a missing parameter or one of another class; only the log tells these
    // apart.
    stack->ReturnInt(parameter ? parameter->GetResult() : -1);
}

void OutGetStrResult(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t index = stack->PeekInt(0);
    const CComponentParamOut* parameter = MultiResult(instance, "GetStrResult");
    // The index is tested only once the parameter is known to be good, so a failed call writes one
    // log line and not two.
    const bool valid = parameter && IsResultIndex(index, "GetStrResult");
    ReturnString(stack, valid ? parameter->GetStrResult(index) : "");
}

void OutGetBoolResult(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t index = stack->PeekInt(0);
    const CComponentParamOut* parameter = MultiResult(instance, "GetBoolResult");
    const bool valid = parameter && IsResultIndex(index, "GetBoolResult");
    // The result is read only when both checks passed; otherwise the script gets false.
    stack->ReturnBool(valid && parameter->GetBoolResult(index));
}

// Argument 0 is the index and argument 1 the new value. Both are read before the pop, and a
// refused index changes nothing.
void OutSetBoolResult(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const int32_t index = stack->PeekInt(0);
    const bool flag = stack->PeekBool(1);
    stack->PopArguments();
    CComponentParamOut* parameter = MultiResult(instance, "SetBoolResult");
    if (parameter && IsResultIndex(index, "SetBoolResult"))
        parameter->SetBoolResult(index, flag);
}

void OutMatchAllStrResults(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The text is copied because it is still needed for the comparison after the other argument is
    // read.
    KdStringCopy text;
    CopyText(stack, 0, text);
    const int32_t count = stack->PeekInt(1);
    const CComponentParamOut* parameter = MultiResult(instance, "MatchAllStrResults");
    // A false answer can mean a mismatch or a parameter that holds no multiple result; in the
    // latter case the log has a line.
    stack->ReturnBool(parameter && parameter->MatchAllStrResults(text.GetText(), count));
}

// Unlike SetBoolResult it takes the value first and the count second, and no index check applies;
// the count goes to the parameter as given.
void OutSetAllBoolResults(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool flag = stack->PeekBool(0);
    const int32_t count = stack->PeekInt(1);
    stack->PopArguments();
    if (CComponentParamOut* parameter = MultiResult(instance, "SetAllBoolResults"))
        parameter->SetAllBoolResults(flag, count);
}

// The arguments are x, y and the radius, in that order. Only a photo detail result holds a
// position to test; for others the answer is false.
void OutIsAround(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const float x = stack->PeekFloat(0);
    const float y = stack->PeekFloat(1);
    const float radius = stack->PeekFloat(2);
    const auto* parameter = ParamOutOf<CComponentParamOutPhotoDetail>(instance, "IsAround", "position");
    stack->ReturnBool(parameter && parameter->IsAround(x, y, radius));
}

// The arguments are two corners, x1 and y1 followed by x2 and y2, and they are passed on in that
// order without sorting.
void OutIsInBox(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const float x1 = stack->PeekFloat(0);
    const float y1 = stack->PeekFloat(1);
    const float x2 = stack->PeekFloat(2);
    const float y2 = stack->PeekFloat(3);
    const auto* parameter = ParamOutOf<CComponentParamOutPhotoDetail>(instance, "IsInBox", "position");
    stack->ReturnBool(parameter && parameter->IsInBox(x1, y1, x2, y2));
}

} // namespace

// The names are the link to the script side, so each must match the script's method exactly. The
// destructor entry only pops its arguments: destroying a script object leaves the parameter in its
// pool.
void RegisterParamIn(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding Bindings[] = {
        {"ComponentParamIn::constructor", ReturnZeroAddress},
        {"ComponentParamIn::destructor", PopArgumentsOnly},
        {"ComponentParamIn::operator=", InAssign},
        {"ComponentParamIn::SetBlock", InSetBlock},
        {"ComponentParamIn::SetDuration", InSetDuration},
        {"ComponentParamIn::AddElement", InAddElement},
        {"ComponentParamIn::AddElementIfEnabled", InAddElementIfEnabled},
        {"ComponentParamIn::SetId", InSetId},
        {"ComponentParamIn::GetDialogBlock", InGetDialogBlock},
        {"ComponentParamIn::SetSlotValues", InSetSlotValues},
    };
    // The count is derived from the table, 10 entries at present, so a new native needs only its
    // row above.
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

// Works as RegisterParamIn does, for the results. The table is static and therefore stays valid
// after this function returns.
void RegisterParamOut(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding Bindings[] = {
        {"ComponentParamOut::constructor", ReturnZeroAddress},
        {"ComponentParamOut::destructor", PopArgumentsOnly},
        {"ComponentParamOut::operator=", OutAssign},
        {"ComponentParamOut::GetResult", OutGetResult},
        {"ComponentParamOut::GetStrResult", OutGetStrResult},
        {"ComponentParamOut::GetBoolResult", OutGetBoolResult},
        {"ComponentParamOut::SetBoolResult", OutSetBoolResult},
        {"ComponentParamOut::MatchAllStrResults", OutMatchAllStrResults},
        {"ComponentParamOut::SetAllBoolResults", OutSetAllBoolResults},
        {"ComponentParamOut::IsAround", OutIsAround},
        {"ComponentParamOut::IsInBox", OutIsInBox},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

} // namespace CComponentParamNatives
