/*
 * Binds the script classes "GuideGroup" and "GuideLayout" to C++ groups and layouts through tables
 * of native functions. A call reads its arguments from the script's value stack, finds the object
 * behind the script instance with ThisGroup or ThisLayout, and forwards to it; without such an
 * object the stack is still cleared or answered. Layout calls that give out a group go through
 * GroupObject, which reuses the group's script object or makes one, handing the pointer to
 * GroupConstructor in g_pendingGroup. InstallRegistrars stores the two binding functions, which do
 * their work once called with a virtual machine.
 */
#include "game/common/guide/GuideNatives.h"

#include <cstddef>

#include "app/managers/CManagerNatives.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSInstancePool.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"

namespace CGuideNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;

// Hands a group to the "GuideGroup" constructor while a layout wraps it for
// a script; null at all other times, so that scripts make no group.
CGuideGroupParam* g_pendingGroup = nullptr;

// The object's group while it is one: a pool group must still be in use
// (pool groups given back, or pools gone, hold none); an adopted group lives
// as long as the context that bound it.
CGuideGroupParam* ThisGroup(KdLSInstance* instance, const char* native)
{
    auto* group = static_cast<CGuideGroupParam*>(instance ? instance->GetNativeData() : nullptr);
    // AreCreated is asked first, so without pools the object counts as empty even when its group
    // is an adopted one. With pools, an adopted group fails IsPoolGroup and passes without the
    // in-use test.
    if (group && (!CGuidePools::AreCreated() ||
                  (CGuidePools::IsPoolGroup(group) && !CGuidePools::IsGroupInUse(group))))
        group = nullptr;
    if (!group)
        KdLog::Printf("GuideGroup::%s: the object holds no group", native);
    return group;
}

CGuideLayoutParam* ThisLayout(KdLSInstance* instance, const char* native)
{
    // Null is the one case caught here: a layout has no in-use test as a group has, so its address
    // must stay valid for as long as the script object carries it.
    auto* layout = static_cast<CGuideLayoutParam*>(instance ? instance->GetNativeData() : nullptr);
    if (!layout)
        KdLog::Printf("GuideLayout::%s: the object holds no layout", native);
    return layout;
}

// The script object of the group: the one that holds it already, else a new one.
KdLSInstance* GroupObject(KdLSVirtualMachine* vm, CGuideGroupParam* group)
{
    if (!group)
        return nullptr;
    // Looking up by address first means that repeated FindGroup calls for one group give the
    // script the same object while that object is in the pool.
    if (KdLSInstance* wrapper = vm->GetInstancePool().FindByNativeData(group))
        return wrapper;
    // CreateInstance is given just the class name, so the group travels in g_pendingGroup, which
    // GroupConstructor reads during the call. It must go back to null right after, or an object a
    // script makes later would take over this group.
    g_pendingGroup = group;
    KdLSInstance* made = vm->GetInstance(vm->CreateInstance("GuideGroup"));
    g_pendingGroup = nullptr;
    return made;
}

// The texts at depths 0..count-1.
template <size_t N> void CopyTexts(KdLSValueStack* stack, KdStringCopy (&texts)[N])
{
    // N comes from the caller's array, so its size must equal the number of leading text
    // arguments: an array of three reads depths 0, 1 and 2, depth 0 being the first argument.
    for (size_t depth = 0; depth < N; ++depth)
        CopyText(stack, int32_t(depth), texts[depth]);
}

// ---- "GuideGroup" ----

void GroupConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Null outside GroupObject, which leaves the new object empty, so that ThisGroup turns its
    // calls away.
    stack->ReturnAddress(g_pendingGroup);
}

void GroupDestructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The group itself is left untouched: it belongs to a pool or to the context that bound it,
    // not to the script object.
    stack->PopArguments();
}

// The texts are copied before PopArguments so that they no longer depend on the stack, and the
// arguments are popped before ThisGroup so that the stack is cleared even when the object holds no
// group. The other group calls without an answer keep this order.
void GroupBuildAndEnable(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy texts[4];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "BuildAndEnable"))
        group->BuildAndEnable(texts[0].GetText(), texts[1].GetText(), texts[2].GetText(), texts[3].GetText());
}

void GroupBuildSlot(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy texts[4];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "BuildSlot"))
        group->BuildSlot(texts[0].GetText(), texts[1].GetText(), texts[2].GetText(), texts[3].GetText());
}

void GroupBuildOneCancelSlot(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy texts[1];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "BuildOneCancelSlot"))
        group->BuildOneCancelSlot(texts[0].GetText());
}

void GroupBuildOneCancelSlotAndEnable(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                      KdLSVirtualMachine*)
{
    KdStringCopy texts[1];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "BuildOneCancelSlotAndEnable")) {
        group->BuildOneCancelSlot(texts[0].GetText());
        // SetEnabled takes just the flag, whereas Enable would need two texts that this call does
        // not receive.
        group->SetEnabled(true);
    }
}

void GroupEnable(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy texts[2];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "Enable"))
        group->Enable(texts[0].GetText(), texts[1].GetText());
}

void GroupDisable(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "Disable"))
        group->Disable();
}

void GroupDisableAndUnbuild(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "DisableAndUnbuild"))
        group->DisableAndUnbuild();
}

void GroupSetSlotTextId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy texts[3];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "SetSlotTextId"))
        group->SetSlotTextId(texts[0].GetText(), texts[1].GetText(), texts[2].GetText(), false);
}

void GroupSetAnchorParameters(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringCopy texts[2];
    CopyTexts(stack, texts);
    stack->PopArguments();
    if (CGuideGroupParam* group = ThisGroup(instance, "SetAnchorParameters"))
        group->SetAnchorParameters(texts[0].GetText(), texts[1].GetText());
}

// What scripts read back of their groups (for their own checks and prints).
void GroupGetSlotCount(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGuideGroupParam* group = ThisGroup(instance, "GetSlotCount");
    stack->ReturnInt(group ? group->GetSlotCount() : 0);
}

void GroupGetSlotTextId(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGuideGroupParam* group = ThisGroup(instance, "GetSlotTextId");
    // The index must be peeked before ReturnString ends the call. A missing group, a null slot and
    // an empty text id all reach the script as "".
    const CGuideSlotParam* slot = group ? group->GetSlotParam(stack->PeekInt(0)) : nullptr;
    ReturnString(stack, slot ? slot->GetTextId() : "");
}

void GroupGetAnchor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGuideGroupParam* group = ThisGroup(instance, "GetAnchor");
    const int32_t anchor = group ? group->GetAnchor() : -1;
    // The range test guards the table read: -1 for no group, or a value of 9 and up, gives "",
    // while 6 gives "BottomCenter".
    ReturnString(stack, anchor >= 0 && anchor < kGuideAnchorCount ? GuideAnchorNames[anchor] : "");
}

void GroupGetFloatingX(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGuideGroupParam* group = ThisGroup(instance, "GetFloatingX");
    stack->ReturnFloat(group ? group->GetFloatingPosition().x : 0.0f);
}

void GroupGetFloatingZ(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CGuideGroupParam* group = ThisGroup(instance, "GetFloatingZ");
    stack->ReturnFloat(group ? group->GetFloatingPosition().z : 0.0f);
}

// The part before "::" must match the class name that GroupObject passes to CreateInstance. Bind
// takes the count from the array, so a further native needs no count changed.
const KdLSNativeBinding kGuideGroup[] = {
    {"GuideGroup::constructor", GroupConstructor},
    {"GuideGroup::destructor", GroupDestructor},
    {"GuideGroup::BuildAndEnable", GroupBuildAndEnable},
    {"GuideGroup::BuildSlot", GroupBuildSlot},
    {"GuideGroup::BuildOneCancelSlot", GroupBuildOneCancelSlot},
    {"GuideGroup::BuildOneCancelSlotAndEnable", GroupBuildOneCancelSlotAndEnable},
    {"GuideGroup::Enable", GroupEnable},
    {"GuideGroup::Disable", GroupDisable},
    {"GuideGroup::DisableAndUnbuild", GroupDisableAndUnbuild},
    {"GuideGroup::SetSlotTextId", GroupSetSlotTextId},
    {"GuideGroup::SetAnchorParameters", GroupSetAnchorParameters},
    {"GuideGroup::GetSlotCount", GroupGetSlotCount},
    {"GuideGroup::GetSlotTextId", GroupGetSlotTextId},
    {"GuideGroup::GetAnchor", GroupGetAnchor},
    {"GuideGroup::GetFloatingX", GroupGetFloatingX},
    {"GuideGroup::GetFloatingZ", GroupGetFloatingZ},
};

// ---- "GuideLayout" ----

void LayoutConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Layouts have no counterpart to g_pendingGroup, so an object constructed this way starts
    // empty; contexts supply the layout when they bind theirs.
    stack->ReturnAddress(nullptr);
}

void LayoutDestructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
}

void LayoutSetEnabled(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool enabled = stack->PeekBool(0);
    stack->PopArguments();
    if (CGuideLayoutParam* layout = ThisLayout(instance, "SetEnabled"))
        layout->SetEnabled(enabled);
}

// Name, alignment name, anchor name (a table name, "Auto(c,r)" or a node)
// and effect kind; the new group, null when the layout refuses it.
void LayoutAddGroup(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy texts[3];
    CopyTexts(stack, texts);
    // Depth 3 follows the three texts at depths 0 to 2; adding a text before it moves this index.
    const int32_t effectKind = stack->PeekInt(3);
    CGuideLayoutParam* layout = ThisLayout(instance, "AddGroup");
    // An unknown alignment name reaches AddGroup as -1, a known one as its table index, such as 2
    // for "TopCenter". BottomRight is a starting value for SetAnchor below to replace, since the
    // anchor text may be a form that has no table index.
    CGuideGroupParam* group =
        layout ? layout->AddGroup(texts[0].GetText(), FindGuideAlignment(texts[1].GetText()),
                                  GuideAnchor_BottomRight, effectKind, nullptr)
               : nullptr;
    if (group)
        group->SetAnchor(texts[2].GetText());
    // The arguments have all been read by now, which matters because GroupObject can run
    // GroupConstructor, and that uses a value stack too. A refused group answers null.
    stack->ReturnObject(GroupObject(vm, group));
}

void LayoutFindGroup(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    KdStringCopy texts[1];
    CopyTexts(stack, texts);
    const CGuideLayoutParam* layout = ThisLayout(instance, "FindGroup");
    stack->ReturnObject(GroupObject(vm, layout ? layout->FindGroup(texts[0].GetText()) : nullptr));
}

const KdLSNativeBinding kGuideLayout[] = {
    {"GuideLayout::constructor", LayoutConstructor}, {"GuideLayout::destructor", LayoutDestructor},
    {"GuideLayout::SetEnabled", LayoutSetEnabled},   {"GuideLayout::AddGroup", LayoutAddGroup},
    {"GuideLayout::FindGroup", LayoutFindGroup},
};

template <size_t N> void Bind(KdLSVirtualMachineQORV* vm, const KdLSNativeBinding (&table)[N])
{
    vm->GetDefinitions().BindNatives(table, int32_t(N));
}

} // namespace

void GuideGroupNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kGuideGroup);
}

void GuideLayoutNatives(KdLSVirtualMachineQORV* vm)
{
    Bind(vm, kGuideLayout);
}

void InstallRegistrars()
{
    // These calls store function pointers and bind nothing yet, so they have to come before a
    // virtual machine runs its registrars.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GuideGroup, &GuideGroupNatives);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GuideLayout, &GuideLayoutNatives);
}

} // namespace CGuideNatives
