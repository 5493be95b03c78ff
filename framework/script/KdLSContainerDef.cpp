/*
 * Builds script containers while definitions load and resets their instances at run time. Load
 * sizes the member array from a declared count and enters the container on the definition table's
 * nesting stack; automatic and declared members then fill the slots, and End checks, sorts and
 * indexes them. Lookups by kind go through those indices, so they find nothing until End has
 * recorded them. Machines and listeners take their activation members from a second base class,
 * which adds to the current container rather than to itself, so the container part has to load
 * first.
 */
#include "framework/script/KdLSContainerDef.h"

#include <cstdio>
#include <cstring>

#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

KdLSContainerDef::~KdLSContainerDef()
{
    Unload();
}

bool KdLSContainerDef::Load(KdLSVirtualMachine* vm)
{
    KdLSDefinitionTable& table = vm->GetDefinitions();
    int32_t count = 0;
    if (!table.PopInt(count, "a member count") || !KdLSIdentifierDef::Load(vm))
        return false;
    // Every member but the seven automatic ones comes from an instruction of
    // the definition table, so a larger count can never be filled.
    int64_t limit = int64_t(vm->GetImage().GetDefinitionReader().GetCount()) + 7;
    // The lower bound is 2 because the constructor and destructor added below take a slot each.
    // With 40 instructions in the table, counts from 2 to 47 pass.
    if (count < 2 || count > limit) {
        KdLSLog("KdLSContainerDef::Load: \"%s\" declares %d members, which it cannot end with", m_name,
                count);
        return false;
    }
    // The parentheses zero the array; a null slot means "free" to AddMember and "missing" to End.
    m_members = new KdLSMemberDef*[count]();
    m_memberCount = count;
    for (int32_t& first : m_kindIndex)
        first = -1;
    // The null functions only hold the two slots; End binds the defaults, and only for a container
    // that is not extern.
    if (!AddNativeMethod("constructor", nullptr) || !AddNativeMethod("destructor", nullptr))
        return false;
    // Pushed last, so a failure above leaves nothing of this container on the nesting stack.
    return table.PushContainer(this);
}

void KdLSContainerDef::Unload()
{
    // Slots can still be null when the definition was never completed; deleting null does nothing.
    for (int32_t i = 0; i < m_memberCount; ++i)
        delete m_members[i];
    delete[] m_members;
    m_members = nullptr;
    m_memberCount = 0;
    // These pointed at members that were just deleted, so they must go with the array.
    m_constructor = nullptr;
    m_destructor = nullptr;
    m_assignment = nullptr;
    m_lastMethod = nullptr;
}

bool KdLSContainerDef::AddMember(KdLSMemberDef* member)
{
    m_lastMethod = nullptr;
    // Slots fill from the front, which End relies on for its count. Names are not compared, so a
    // duplicate is stored too and FindMember returns whichever comes first in its run.
    for (int32_t i = 0; i < m_memberCount; ++i) {
        if (!m_members[i]) {
            m_members[i] = member;
            return true;
        }
    }
    KdLSLog("KdLSContainerDef::AddMember: \"%s\" has no room for \"%s\" (member count %d)", m_name,
            member->GetName(), m_memberCount);
    return false;
}

bool KdLSContainerDef::AddProperty(const char* name, const char* typeName)
{
    KdLSPropertyDef* property = new KdLSPropertyDef;
    if (!property->Set(name, typeName)) {
        KdLSLog("KdLSContainerDef::AddProperty: \"%s::%s\" does not fit a name", m_name, name);
        delete property;
        return false;
    }
    if (!AddMember(property)) {
        delete property;
        return false;
    }
    return true;
}

bool KdLSContainerDef::AddNativeMethod(const char* name, KdLSNativeFunction native)
{
    KdLSMethodDef* method = new KdLSMethodDef;
    method->SetNative(name, native);
    if (!AddMember(method)) {
        delete method;
        return false;
    }
    return true;
}

void KdLSContainerDef::SortMembers()
{
    // Passes until none swaps: each position takes the first later member of
    // a smaller kind. Properties keep their order; methods and triggers may
    // be permuted, which the kind runs and "first trigger" lookups rely on.
    m_lastMethod = nullptr;
    // One pass may not be enough, since a slot takes the first smaller kind and not the smallest:
    // 2,1,0 becomes 1,0,2, then 0,1,2, and a third pass finds nothing to swap. Equal kinds can
    // change order: a and b of kind 2 before p of kind 0 end as p, b, a.
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (int32_t i = 0; i + 1 < m_memberCount; ++i) {
            int32_t kind = m_members[i]->GetKind();
            for (int32_t j = i + 1; j < m_memberCount; ++j) {
                if (m_members[j]->GetKind() < kind) {
                    KdLSMemberDef* member = m_members[i];
                    m_members[i] = m_members[j];
                    m_members[j] = member;
                    swapped = true;
                    // After the swap "kind" no longer describes slot i, so the scan for this slot
                    // has to stop.
                    break;
                }
            }
        }
    }
}

bool KdLSContainerDef::End(KdLSVirtualMachine* vm)
{
    // Must come before the sort, which dereferences every slot. As slots fill from the front, the
    // index of the first null one is also the number of members defined.
    for (int32_t i = 0; i < m_memberCount; ++i) {
        if (!m_members[i]) {
            KdLSLog("KdLSContainerDef::End: \"%s\" declares %d members but defines %d", m_name, m_memberCount,
                    i);
            return false;
        }
    }
    SortMembers();
    for (int32_t i = 0; i < m_memberCount; ++i) {
        int32_t kind = m_members[i]->GetKind();
        // Only the first position of a kind is kept. Sorted kinds 0,0,1,3 give the indices 0, 2,
        // -1, 3.
        if (m_kindIndex[kind] < 0)
            m_kindIndex[kind] = i;
    }
    if (IsExtern() && HasDeclaredProperties()) {
        KdLSLog(
            "KdLSContainerDef::End: extern \"%s\" declares properties, which its native object cannot hold",
            m_name);
        return false;
    }
    // The lookups are used without a null check because Load put both methods in every container.
    // An extern container keeps the functions its two methods already have.
    if (!IsExtern()) {
        const KdLSAutomaticNatives& natives = vm->GetAutomaticNatives();
        static_cast<KdLSMethodDef*>(FindMember(KdLSMemberKind_Method, "constructor", nullptr))
            ->SetNativeFunction(natives.m_constructor);
        static_cast<KdLSMethodDef*>(FindMember(KdLSMemberKind_Method, "destructor", nullptr))
            ->SetNativeFunction(natives.m_destructor);
    }
    m_constructor =
        static_cast<const KdLSMethodDef*>(FindMember(KdLSMemberKind_Method, "constructor", nullptr));
    m_destructor =
        static_cast<const KdLSMethodDef*>(FindMember(KdLSMemberKind_Method, "destructor", nullptr));
    m_assignment = static_cast<const KdLSMethodDef*>(FindMember(KdLSMemberKind_Method, "operator=", nullptr));
    // Balances the push at the end of Load, and is reached only once all checks have passed.
    vm->GetDefinitions().PopContainer();
    return true;
}

// Relies on the kind indices, so End calls it after recording them. The property a listener adds
// to its machine counts as declared, so an extern machine with a listener is refused.
bool KdLSContainerDef::HasDeclaredProperties() const
{
    int32_t count = 0;
    KdLSMemberDef* const* properties = GetMembers(KdLSMemberKind_Property, count);
    for (int32_t i = 0; i < count; ++i) {
        // A machine's own active flag is made by the loader, not declared.
        if (GetKind() != KdLSContainerKind_Machine || std::strcmp(properties[i]->GetName(), "m_bActive") != 0)
            return true;
    }
    return false;
}

KdLSMemberDef* const* KdLSContainerDef::GetMembers(int32_t kind, int32_t& count) const
{
    count = 0;
    if (kind < 0 || kind > 3 || m_kindIndex[kind] < 0)
        return nullptr;
    // A run ends where the next kind present begins, or at the end of the array. With indices 0,
    // 2, -1, 3 and four members, kind 1 starts at 2, skips the absent kind 2 and ends at 3, giving
    // a count of 1.
    int32_t first = m_kindIndex[kind];
    int32_t end = m_memberCount;
    for (int32_t next = kind + 1; next <= 3; ++next) {
        if (m_kindIndex[next] >= 0) {
            end = m_kindIndex[next];
            break;
        }
    }
    count = end - first;
    return m_members + first;
}

KdLSMemberDef* KdLSContainerDef::FindMember(int32_t kind, const char* name, int32_t* index) const
{
    int32_t count = 0;
    KdLSMemberDef* const* run = GetMembers(kind, count);
    for (int32_t i = 0; i < count; ++i) {
        // First letters compared in place: most members differ there, and
        // every script call looks its method up here.
        if (run[i]->GetName()[0] == name[0] && std::strcmp(run[i]->GetName(), name) == 0) {
            if (index)
                *index = i;
            return run[i];
        }
    }
    if (index)
        *index = -1;
    return nullptr;
}

bool KdLSActivableDef::Load(KdLSVirtualMachine* vm)
{
    KdLSContainerDef* container = vm->GetDefinitions().RequireContainer("the activation members");
    if (!container)
        return false;
    const KdLSAutomaticNatives& natives = vm->GetAutomaticNatives();
    KdLSPropertyDef* active = new KdLSPropertyDef;
    KdLSMethodDef* setActive = new KdLSMethodDef;
    KdLSMethodDef* getActive = new KdLSMethodDef;
    active->Set("m_bActive", "bool");
    setActive->SetNative("setActive", natives.m_setActive);
    getActive->SetNative("getActive", natives.m_getActive);
    // Ownership passes to the container with each successful add. Once one fails, "added" stays
    // false, so that member and the later ones are deleted here. With a declared count of 4, only
    // getActive finds no slot and is deleted.
    bool added = container->AddMember(active);
    if (!added)
        delete active;
    added = added && container->AddMember(setActive);
    if (!added)
        delete setActive;
    added = added && container->AddMember(getActive);
    if (!added)
        delete getActive;
    return added;
}

bool KdLSMachineDef::Load(KdLSVirtualMachine* vm)
{
    // The container load pushes this machine, which makes it the current container that the
    // activation members go to.
    return KdLSClassDef::Load(vm) && KdLSActivableDef::Load(vm);
}

bool KdLSListenerDef::Load(KdLSVirtualMachine* vm)
{
    if (!KdLSContainerDef::Load(vm) || !KdLSActivableDef::Load(vm))
        return false;
    KdLSContainerDef* machine = vm->GetDefinitions().GetEnclosingContainer();
    if (!machine) {
        KdLSLog("KdLSListenerDef::Load: listener \"%s\" is not inside a machine", m_name);
        return false;
    }
    char fullName[KdLSNameSize];
    int length = std::snprintf(fullName, sizeof(fullName), "%s::%s", machine->GetName(), m_name);
    // snprintf returns the full length without the terminator, so a result equal to KdLSNameSize
    // already means the text was cut.
    if (length < 0 || length >= KdLSNameSize) {
        KdLSLog("KdLSListenerDef::Load: \"%s::%s\" does not fit a name", machine->GetName(), m_name);
        return false;
    }
    // Saved before SetName below replaces m_name. Both copies read KdLSNameSize bytes, so the
    // source names need buffers at least that large.
    std::memcpy(m_shortName, m_name, sizeof(m_shortName));
    std::memcpy(m_machineName, machine->GetName(), sizeof(m_machineName));
    // For listener "Open" in machine "Door", the machine gains property "Open" of type
    // "Door::Open" and the listener gains "parent" of type "Door". The first uses a slot of the
    // machine, whose declared count must include one per listener.
    if (!machine->AddProperty(m_shortName, fullName) ||
        !AddNativeMethod("changeListener", vm->GetAutomaticNatives().m_changeListener) ||
        !AddProperty("parent", m_machineName))
        return false;
    // Has to equal the type name given to the machine's property, because Reset finds the listener
    // definition by that type.
    SetName(fullName);
    return true;
}

void KdLSContainerDef::Reset(KdLSInstance* instance, KdLSVirtualMachine* vm, bool, bool onlyInvalid) const
{
    int32_t triggerCount = 0;
    KdLSMemberDef* const* triggers = GetMembers(KdLSMemberKind_Trigger, triggerCount);
    for (int32_t i = 0; i < triggerCount; ++i) {
        const auto* trigger = static_cast<const KdLSTriggerDef*>(triggers[i]);
        if (!trigger->HasFlag())
            continue;
        int32_t index = -1;
        instance->FindProperty(trigger->GetFlagName(), &index);
        if (!onlyInvalid || KdLSValue::IsInvalid(instance->GetProperty(index)))
            instance->SetProperty(index, 0, vm);
    }
    int32_t propertyCount = 0;
    KdLSMemberDef* const* properties = GetMembers(KdLSMemberKind_Property, propertyCount);
    // The position in the property run doubles as the instance's property index. Liveness is
    // tested again before each property, so a write that ends the instance also ends the loop.
    for (int32_t i = 0; i < propertyCount && instance->IsLive(); ++i) {
        const char* typeName = static_cast<const KdLSPropertyDef*>(properties[i])->GetTypeName();
        if (KdLSDefinitionTable::IsPrimitiveType(typeName))
            continue;
        const KdLSContainerDef* type = vm->GetDefinitions().Find(typeName);
        // Keeps a machine's listeners and a listener's "parent" linked across a reset. A type name
        // the table does not know is not skipped, and its property is cleared.
        if (type &&
            (type->GetKind() == KdLSContainerKind_Listener || type->GetKind() == KdLSContainerKind_Machine))
            continue;
        // onlyInvalid plays no part here: held objects are dropped in both modes.
        if (!KdLSValue::IsInvalid(instance->GetProperty(i)))
            instance->SetProperty(i, KdLSInvalidHandle, vm);
    }
}

void KdLSActivableDef::ResetActive(KdLSInstance* instance, KdLSVirtualMachine* vm, bool onlyInvalid)
{
    int32_t index = -1;
    instance->FindProperty("m_bActive", &index);
    // Written directly instead of through the setActive native, so the "OnTerminate" step of that
    // native is not taken.
    if (!onlyInvalid || KdLSValue::IsInvalid(instance->GetProperty(index)))
        instance->SetProperty(index, 0, vm);
}

void KdLSMachineDef::Reset(KdLSInstance* instance, KdLSVirtualMachine* vm, bool recurse,
                           bool onlyInvalid) const
{
    ResetActive(instance, vm, onlyInvalid);
    KdLSContainerDef::Reset(instance, vm, recurse, onlyInvalid);
    if (!recurse)
        return;
    int32_t propertyCount = 0;
    KdLSMemberDef* const* properties = GetMembers(KdLSMemberKind_Property, propertyCount);
    for (int32_t i = 0; i < propertyCount && instance->IsLive(); ++i) {
        const char* typeName = static_cast<const KdLSPropertyDef*>(properties[i])->GetTypeName();
        const KdLSContainerDef* type = vm->GetDefinitions().Find(typeName);
        if (!type || type->GetKind() != KdLSContainerKind_Listener)
            continue;
        KdLSInstance* listener = vm->GetInstance(instance->GetProperty(i));
        // Passing false keeps the recursion one level deep. A property without a live instance
        // behind its handle is passed over above.
        if (listener)
            listener->Reset(vm, false, onlyInvalid);
    }
}

void KdLSListenerDef::Reset(KdLSInstance* instance, KdLSVirtualMachine* vm, bool recurse,
                            bool onlyInvalid) const
{
    ResetActive(instance, vm, onlyInvalid);
    // The base version ignores recurse, so a listener resets only itself.
    KdLSContainerDef::Reset(instance, vm, recurse, onlyInvalid);
}
