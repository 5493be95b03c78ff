#include "framework/script/KdLSInstance.h"

#include <cstring>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

KdLSInstance::~KdLSInstance()
{
    delete[] m_debugName;
}

void KdLSInstance::Destroy(KdLSVirtualMachine* vm)
{
    vm->GetInstancePool().DestroyInstance(this);
}

const char* KdLSInstance::GetClassName() const
{
    return m_definition ? m_definition->GetName() : "";
}

int32_t* KdLSInstance::GetPropertyWords() const
{
    if (!m_definition || m_definition->IsExtern())
        return nullptr;
    return static_cast<int32_t*>(m_nativeData);
}

int32_t KdLSInstance::GetPropertyCount() const
{
    int32_t count = 0;
    if (m_definition)
        m_definition->GetMembers(KdLSMemberKind_Property, count);
    return count;
}

int32_t KdLSInstance::GetProperty(int32_t index) const
{
    int32_t* words = GetPropertyWords();
    if (!words || index < 0 || index >= GetPropertyCount())
        return KdLSInvalidHandle;
    return words[index];
}

bool KdLSInstance::SetProperty(int32_t index, int32_t value, KdLSVirtualMachine* vm)
{
    int32_t* words = GetPropertyWords();
    int32_t count = 0;
    KdLSMemberDef* const* properties =
        m_definition ? m_definition->GetMembers(KdLSMemberKind_Property, count) : nullptr;
    if (!words || index < 0 || index >= count) {
        KdLSLog("KdLSInstance::SetProperty: \"%s\" has no property word %d", GetClassName(), index);
        return false;
    }
    const bool isPrimitive = static_cast<const KdLSPropertyDef*>(properties[index])->IsPrimitive();
    KdLSValue::Assign(words[index], value, true, isPrimitive, vm);
    return true;
}

const KdLSPropertyDef* KdLSInstance::FindProperty(const char* name, int32_t* index) const
{
    if (!m_definition) {
        if (index)
            *index = -1;
        return nullptr;
    }
    return static_cast<const KdLSPropertyDef*>(
        m_definition->FindMember(KdLSMemberKind_Property, name, index));
}

int32_t KdLSInstance::GetPropertyByName(const char* name) const
{
    int32_t index = -1;
    FindProperty(name, &index);
    return GetProperty(index);
}

bool KdLSInstance::SetBoolProperty(const char* name, bool flag, KdLSVirtualMachine* vm)
{
    int32_t index = -1;
    if (!FindProperty(name, &index)) {
        KdLSLog("KdLSInstance::SetBoolProperty: \"%s\" has no property \"%s\"", GetClassName(), name);
        return false;
    }
    return SetProperty(index, flag ? 1 : 0, vm);
}

const KdLSMemberDef* KdLSInstance::FindMember(int32_t kind, const char* name, int32_t* index,
                                              KdLSInstance** owner, KdLSVirtualMachine* vm)
{
    if (owner)
        *owner = this;
    if (!m_definition) {
        if (index)
            *index = -1;
        return nullptr;
    }
    const KdLSMemberDef* member = m_definition->FindMember(kind, name, index);
    if (member || m_definition->GetKind() != KdLSContainerKind_Listener)
        return member;
    KdLSInstance* parent = vm->GetInstance(GetPropertyByName("parent"));
    if (!parent || !parent->m_definition)
        return nullptr;
    if (owner)
        *owner = parent;
    return parent->m_definition->FindMember(kind, name, index);
}

bool KdLSInstance::CallMethod(const char* methodName, KdLSVirtualMachine* vm)
{
    return CallMethod(nullptr, methodName, vm);
}

bool KdLSInstance::CallMethod(const KdLSMethodDef* method, const char* methodName, KdLSVirtualMachine* vm)
{
    // The host calls a script method of a live instance again and again:
    // that way runs straight through, the others branch off.
    if (!m_definition) [[unlikely]] {
        KdLSLog("KdLSInstance::CallMethod: \"%s\" called on a free instance", methodName);
        return false;
    }
    if (!method)
        method = m_definition->FindMethod(methodName);
    if (!method) [[unlikely]] {
        KdLSLog("KdLSInstance::CallMethod: class \"%s\" has no method \"%s\"", GetClassName(), methodName);
        return false;
    }
    KdLSValueStack& stack = vm->GetValueStack();
    if (method->IsNative()) {
        KdLSNativeFunction native = method->GetNative();
        if (!native) {
            KdLSLog("KdLSInstance::CallMethod: no native is bound to \"%s::%s\"", GetClassName(), methodName);
            return false;
        }
        native(this, &stack, stack.PeekInt(-1), vm);
        return true;
    }
    int32_t stackBase = stack.GetTop() - 1 - stack.PeekInt(-1);
    // The method's own name is the name called (and stays while the pack
    // is loaded, unlike the caller's text). A live instance of the machine's
    // own pool counts the frame's reference on itself, here rather than
    // through the call stack's general way.
    KdLSInstancePool& pool = vm->GetInstancePool();
    const bool counted = vm->GetInstanceServices() == &pool && pool.Owns(this);
    if (!vm->GetCallStack().PushMethod(this, GetClassName(), method, stackBase, !counted)) [[unlikely]]
        return false;
    if (counted) [[likely]]
        AddRef();
    stack.PopInt();
    return true;
}

bool KdLSInstance::IsActive(KdLSVirtualMachine* vm)
{
    KdLSValueStack& stack = vm->GetValueStack();
    int32_t top = stack.GetTop();
    if (!stack.PushInt(0))
        return false;
    if (!CallMethod("getActive", vm)) {
        stack.Pop(false);
        return false;
    }
    if (stack.GetTop() != top + 1 || stack.PeekType(-1) != KdLSValueType_Bool) {
        KdLSLog("KdLSInstance::IsActive: \"%s::getActive\" returned no bool", GetClassName());
        return false;
    }
    return stack.PopBool();
}

void KdLSInstance::SetActive(bool flag, KdLSVirtualMachine* vm)
{
    KdLSValueStack& stack = vm->GetValueStack();
    int32_t top = stack.GetTop();
    if (!stack.PushBool(flag) || !stack.PushInt(1) || !CallMethod("setActive", vm)) {
        while (stack.GetTop() > top)
            stack.Pop(false);
    }
}

KdLSInstance* KdLSInstance::FindActiveListener(KdLSVirtualMachine* vm)
{
    int32_t count = 0;
    KdLSMemberDef* const* properties =
        m_definition ? m_definition->GetMembers(KdLSMemberKind_Property, count) : nullptr;
    KdLSInstance* found = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const char* typeName = static_cast<const KdLSPropertyDef*>(properties[i])->GetTypeName();
        const KdLSContainerDef* type = vm->GetDefinitions().Find(typeName);
        if (!type || type->GetKind() != KdLSContainerKind_Listener)
            continue;
        KdLSInstance* listener = vm->GetInstance(GetProperty(i));
        if (listener && listener->IsActive(vm))
            found = listener;
    }
    return found;
}

void KdLSInstance::Reset(KdLSVirtualMachine* vm, bool recurse, bool onlyInvalid)
{
    if (m_definition)
        m_definition->Reset(this, vm, recurse, onlyInvalid);
}
