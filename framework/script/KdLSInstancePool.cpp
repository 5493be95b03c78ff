#include "framework/script/KdLSInstancePool.h"

#include <cstdio>
#include <cstring>

#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSValue.h"
#include "framework/script/KdLSVirtualMachine.h"

KdLSInstancePool::KdLSInstancePool(int32_t capacity, bool trackConstruction, KdLSVirtualMachine* vm)
    : m_pool(capacity > 0 ? uint32_t(capacity) : 0, "LSContainerInstAllocationPool"), m_vm(vm)
{
    for (int32_t i = 0; i < GetCapacity(); ++i) {
        KdLSInstance* instance = At(i);
        instance->m_index = i;
        if (trackConstruction) {
            instance->m_debugName = new char[DebugNameSize];
            instance->m_debugName[0] = '\0';
        }
    }
}

KdLSInstancePool::~KdLSInstancePool()
{
    DestroyAll();
}

int32_t KdLSInstancePool::CreateInstance(const char* className)
{
    const KdLSContainerDef* definition = m_vm->GetDefinitions().Find(className);
    if (!definition) {
        KdLSLog("KdLSInstancePool::CreateInstance: no class \"%s\"", className);
        return KdLSInvalidHandle;
    }
    KdLSInstance* instance = m_pool.Allocate();
    if (!instance) {
        KdLSLog("KdLSInstancePool::CreateInstance: no instance left for \"%s\" (%d in use)", className,
                GetCapacity());
        return KdLSInvalidHandle;
    }
    instance->m_definition = definition;
    instance->m_references = 0;
    instance->m_nativeData = nullptr;
    instance->m_destroying = false;
    instance->m_serialization = KdLSInstance::SerializationRecord();
    if (!Construct(instance)) {
        instance->m_definition = nullptr;
        m_pool.Free(instance);
        return KdLSInvalidHandle;
    }
    if (instance->m_debugName) {
        std::snprintf(instance->m_debugName, DebugNameSize, "%s > ", className);
        m_vm->GetCallStack().Trace(instance->m_debugName, DebugNameSize);
    }
    CreateListeners(instance);
    return instance->m_index;
}

bool KdLSInstancePool::Construct(KdLSInstance* instance)
{
    KdLSValueStack& stack = m_vm->GetValueStack();
    int32_t top = stack.GetTop();
    if (!stack.PushInt(0))
        return false;
    if (!instance->CallMethod(instance->m_definition->GetConstructor(), "constructor", m_vm)) {
        stack.Pop(false);
        return false;
    }
    if (stack.GetTop() != top + 1 || stack.PeekType(-1) != KdLSValueType_Address) {
        KdLSLog("KdLSInstancePool::CreateInstance: \"%s::constructor\" returned no address",
                instance->GetClassName());
        return false;
    }
    instance->m_nativeData = stack.PopAddress();
    return true;
}

void KdLSInstancePool::CreateListeners(KdLSInstance* instance)
{
    int32_t count = 0;
    KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
    for (int32_t i = 0; i < count; ++i) {
        const char* typeName = static_cast<const KdLSPropertyDef*>(properties[i])->GetTypeName();
        const KdLSContainerDef* type = m_vm->GetDefinitions().Find(typeName);
        if (!type || type->GetKind() != KdLSContainerKind_Listener)
            continue;
        int32_t child = CreateInstance(typeName);
        KdLSInstance* listener = GetInstance(child);
        if (!listener) {
            KdLSLog("KdLSInstancePool::CreateInstance: listener \"%s\" of \"%s\" not made", typeName,
                    instance->GetClassName());
            continue;
        }
        int32_t parentIndex = -1;
        listener->FindProperty("parent", &parentIndex);
        // The parent holds the child and the child holds the parent.
        instance->SetProperty(i, child, m_vm);
        listener->SetProperty(parentIndex, instance->m_index, m_vm);
    }
}

void KdLSInstancePool::DestroyInstance(KdLSInstance* instance)
{
    if (!instance || !instance->IsLive() || instance->m_destroying)
        return;
    instance->m_destroying = true;
    int32_t count = 0;
    KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
    if (instance->GetPropertyWords()) {
        for (int32_t i = 0; i < count; ++i) {
            if (!static_cast<const KdLSPropertyDef*>(properties[i])->IsPrimitive())
                instance->SetProperty(i, KdLSInvalidHandle, m_vm);
        }
    }
    KdLSValueStack& stack = m_vm->GetValueStack();
    int32_t top = stack.GetTop();
    if (stack.PushInt(0) &&
        !instance->CallMethod(instance->m_definition->GetDestructor(), "destructor", m_vm))
        stack.Pop(false);
    if (stack.GetTop() != top)
        KdLSLog("KdLSInstancePool::DestroyInstance: \"%s::destructor\" left the stack unbalanced",
                instance->GetClassName());
    instance->m_definition = nullptr;
    instance->m_nativeData = nullptr;
    instance->m_references = 0;
    instance->m_destroying = false;
    instance->m_serialization = KdLSInstance::SerializationRecord();
    if (instance->m_debugName)
        instance->m_debugName[0] = '\0';
    m_pool.Free(instance);
}

void KdLSInstancePool::DestroyAll()
{
    for (int32_t i = 0; i < GetCapacity(); ++i)
        DestroyInstance(At(i));
}

void KdLSInstancePool::LogBadAddRef(int32_t handle)
{
    KdLSLog("KdLSInstancePool::AddRef: handle %d designates no instance", handle);
}

void* KdLSInstancePool::GetNativeData(int32_t handle)
{
    KdLSInstance* instance = GetInstance(handle);
    return instance ? instance->m_nativeData : nullptr;
}

const char* KdLSInstancePool::GetClassName(int32_t handle)
{
    KdLSInstance* instance = GetInstance(handle);
    return instance ? instance->GetClassName() : nullptr;
}

bool KdLSInstancePool::CallMethod(int32_t handle, const char* methodName)
{
    KdLSInstance* instance = GetInstance(handle);
    if (!instance) {
        KdLSLog("KdLSInstancePool::CallMethod: \"%s\" called on handle %d, which designates no instance",
                methodName, handle);
        return false;
    }
    return instance->CallMethod(methodName, m_vm);
}

void KdLSInstancePool::ClearReferencesTo(int32_t handle)
{
    KdLSInstance* target = GetInstance(handle);
    if (!target)
        return;
    // The class name is copied: clearing may destroy the target itself.
    char className[KdLSNameSize];
    std::snprintf(className, sizeof(className), "%s", target->GetClassName());
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        KdLSInstance* instance = At(index);
        if (!instance->IsLive() || !instance->GetPropertyWords())
            continue;
        int32_t count = 0;
        KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
        // The released references may destroy this very instance: stop at once then.
        for (int32_t i = 0; i < count && instance->IsLive(); ++i) {
            const char* typeName = static_cast<const KdLSPropertyDef*>(properties[i])->GetTypeName();
            if (std::strcmp(typeName, className) == 0)
                instance->SetProperty(i, KdLSInvalidHandle, m_vm);
        }
    }
}

void KdLSInstancePool::Dump()
{
    m_dump.Format("Allocation count : %d\n", CountLive());
    char line[2 * KdLSNameSize + KdLSDisplayTextSize];
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        KdLSInstance* instance = At(index);
        if (!instance->IsLive() || std::strcmp(instance->GetClassName(), "string") == 0)
            continue;
        std::snprintf(line, sizeof(line), "Id:%d - Definition:%s\n", index, instance->GetClassName());
        m_dump.Append(line);
        int32_t count = 0;
        KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
        for (int32_t i = 0; i < count; ++i) {
            const auto* property = static_cast<const KdLSPropertyDef*>(properties[i]);
            char value[KdLSDisplayTextSize];
            KdLSValue::ToDisplayText(instance->GetProperty(i), property->GetTypeName(),
                                     KdLSDefinitionTable::IsPrimitiveType(property->GetTypeName()), value,
                                     sizeof(value), m_vm);
            std::snprintf(line, sizeof(line), "%s : %s\n", property->GetName(), value);
            m_dump.Append(line);
        }
    }
}

KdLSInstance* KdLSInstancePool::FindByNativeData(const void* nativeData)
{
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        KdLSInstance* instance = At(index);
        if (instance->IsLive() && instance->m_nativeData == nativeData)
            return instance;
    }
    return nullptr;
}

int32_t KdLSInstancePool::FindHandleByObject(const void* object)
{
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        KdLSInstance* instance = At(index);
        if (instance->IsLive() && instance->m_serialization.m_object == object)
            return index;
    }
    return -1;
}

int32_t KdLSInstancePool::CountInState(int8_t state)
{
    int32_t count = 0;
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        if (At(index)->IsLive() && At(index)->m_serialization.m_state == state)
            ++count;
    }
    return count;
}

void KdLSInstancePool::ResetSerialization()
{
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        if (At(index)->IsLive())
            At(index)->m_serialization = KdLSInstance::SerializationRecord();
    }
}

int32_t KdLSInstancePool::CountLive()
{
    int32_t count = 0;
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        if (At(index)->IsLive())
            ++count;
    }
    return count;
}

bool KdLSInstancePool::HasBoundNative(const KdLSInstance* instance, const char* methodName)
{
    const KdLSContainerDef* definition = instance->GetDefinition();
    if (!definition->IsExtern())
        return false;
    const auto* method =
        static_cast<const KdLSMethodDef*>(definition->FindMember(KdLSMemberKind_Method, methodName, nullptr));
    return method && method->IsNative() && method->GetNative();
}

bool KdLSInstancePool::CallWithObject(KdLSInstance* instance, const char* methodName, void* object)
{
    KdLSValueStack& stack = m_vm->GetValueStack();
    int32_t top = stack.GetTop();
    bool called = stack.PushAddress(object) && stack.PushInt(1) && instance->CallMethod(methodName, m_vm);
    if (stack.GetTop() != top) {
        if (called)
            KdLSLog("KdLSInstancePool: \"%s::%s\" left the stack unbalanced", instance->GetClassName(),
                    methodName);
        while (stack.GetTop() > top)
            stack.Pop(true);
    }
    return called;
}

int32_t KdLSInstancePool::MarkForSave()
{
    bool marking = true;
    while (marking) {
        marking = false;
        for (int32_t index = 0; index < GetCapacity(); ++index) {
            KdLSInstance* instance = At(index);
            if (!instance->IsLive() || instance->m_serialization.m_state != KdLSInstance::SerializeToSave)
                continue;
            marking = true;
            if (instance->m_definition->IsExtern()) {
                if (HasBoundNative(instance, "Serialize")) {
                    instance->m_serialization.m_state = KdLSInstance::SerializeSaved;
                } else {
                    KdLSLog(
                        "KdLSInstancePool::Save: a \"%s\" cannot write itself (no \"Serialize\"): saved as "
                        "no object",
                        instance->GetClassName());
                    instance->m_serialization.m_state = KdLSInstance::SerializeLeftOut;
                }
                continue;
            }
            instance->m_serialization.m_state = KdLSInstance::SerializeSaved;
            int32_t count = 0;
            KdLSMemberDef* const* properties =
                instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
            for (int32_t i = 0; i < count; ++i) {
                if (static_cast<const KdLSPropertyDef*>(properties[i])->IsPrimitive())
                    continue;
                KdLSInstance* target = GetInstance(instance->GetProperty(i));
                if (target && target->m_serialization.m_state == KdLSInstance::SerializeNone)
                    target->m_serialization.m_state = KdLSInstance::SerializeToSave;
            }
        }
    }
    return CountInState(KdLSInstance::SerializeSaved);
}

bool KdLSInstancePool::WriteMarked(KdSerializerSection& section)
{
    bool written = true;
    for (int32_t index = 0; index < GetCapacity(); ++index) {
        KdLSInstance* instance = At(index);
        if (!instance->IsLive() || instance->m_serialization.m_state != KdLSInstance::SerializeSaved)
            continue;
        const char* name = instance->m_serialization.m_name;
        KdSerializerObject* object = section.AddObject(name ? name : "");
        if (!object)
            return false;
        instance->m_serialization.m_object = object;
        written = object->WriteString("Def", instance->GetClassName()) && written;
        if (instance->m_definition->IsExtern()) {
            written = CallWithObject(instance, "Serialize", object) && written;
            continue;
        }
        int32_t count = 0;
        KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
        for (int32_t i = 0; i < count; ++i) {
            const auto* property = static_cast<const KdLSPropertyDef*>(properties[i]);
            if (property->IsPrimitive())
                written = object->WriteInt(property->GetName(), instance->GetProperty(i)) && written;
            else
                written = object->WriteNullRef(property->GetName()) && written;
        }
    }
    // Every saved instance has its object now: the references are pointed.
    for (int32_t index = 0; index < GetCapacity() && written; ++index) {
        KdLSInstance* instance = At(index);
        if (!instance->IsLive() || instance->m_serialization.m_state != KdLSInstance::SerializeSaved ||
            instance->m_definition->IsExtern())
            continue;
        auto* object = static_cast<KdSerializerObject*>(instance->m_serialization.m_object);
        int32_t count = 0;
        KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
        for (int32_t i = 0; i < count; ++i) {
            const auto* property = static_cast<const KdLSPropertyDef*>(properties[i]);
            KdLSInstance* target = property->IsPrimitive() ? nullptr : GetInstance(instance->GetProperty(i));
            if (!target || target->m_serialization.m_state != KdLSInstance::SerializeSaved)
                continue;
            written =
                object->SetObjectRef(property->GetName(),
                                     static_cast<KdSerializerObject*>(target->m_serialization.m_object)) &&
                written;
        }
    }
    return written;
}

bool KdLSInstancePool::Save(KdSerializer& serializer)
{
    int32_t count = MarkForSave();
    KdSerializerSection* section = serializer.BeginSection("KdLSVirtualMachine", uint32_t(count));
    return section && WriteMarked(*section);
}

bool KdLSInstancePool::ReadReference(KdSerializerSection& section, KdSerializerObject* object,
                                     const char* fieldName, KdSerializerObject*& target)
{
    target = nullptr;
    if (!object->ReadObjectRef(fieldName, target)) {
        KdLSLog("KdLSInstancePool::Load: the reference \"%s\" of \"%s\" names no object of the buffer",
                fieldName, object->GetName());
        return false;
    }
    if (!target)
        return true;
    // References of a saved graph stay inside its section.
    KdSerializerObject* first = section.GetObject(0);
    uint32_t position = first ? target->GetIndex() - first->GetIndex() : 0;
    if (!first || target->GetIndex() < first->GetIndex() || section.GetObject(position) != target) {
        KdLSLog("KdLSInstancePool::Load: the reference \"%s\" of \"%s\" leaves the section", fieldName,
                object->GetName());
        target = nullptr;
        return false;
    }
    return true;
}

bool KdLSInstancePool::LoadObjectProperty(KdLSInstance* instance, int32_t index, KdSerializerSection& section)
{
    int32_t count = 0;
    KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
    const auto* property = static_cast<const KdLSPropertyDef*>(properties[index]);
    auto* object = static_cast<KdSerializerObject*>(instance->m_serialization.m_object);
    int32_t word = 0;
    // No field (or not a reference field): the property keeps its value.
    if (!object->ReadInt(property->GetName(), word))
        return true;
    KdSerializerObject* referenced = nullptr;
    if (!ReadReference(section, object, property->GetName(), referenced))
        return false;
    if (!referenced)
        return true;
    KdLSInstance* target = GetInstance(instance->GetProperty(index));
    if (!target) {
        int32_t handle = FindHandleByObject(referenced);
        if (handle < 0) {
            const char* className = nullptr;
            if (!referenced->GetStringPointer("Def", className) ||
                std::strcmp(className, property->GetTypeName()) != 0) {
                KdLSLog("KdLSInstancePool::Load: \"%s::%s\" refers to a \"%s\" where a \"%s\" is declared",
                        instance->GetClassName(), property->GetName(), className ? className : "",
                        property->GetTypeName());
                return false;
            }
            handle = CreateInstance(property->GetTypeName());
        }
        // The property's reference keeps the new instance alive.
        if (!GetInstance(handle) || !instance->SetProperty(index, handle, m_vm))
            return false;
        target = GetInstance(handle);
    }
    if (target && target->m_serialization.m_state == KdLSInstance::SerializeNone) {
        target->m_serialization.m_state = KdLSInstance::SerializeToLoad;
        target->m_serialization.m_object = referenced;
    }
    return true;
}

bool KdLSInstancePool::LoadInstance(KdLSInstance* instance, KdSerializerSection& section)
{
    auto* object = static_cast<KdSerializerObject*>(instance->m_serialization.m_object);
    const char* className = nullptr;
    if (!object->GetStringPointer("Def", className) ||
        std::strcmp(className, instance->GetClassName()) != 0) {
        KdLSLog("KdLSInstancePool::Load: object \"%s\" holds a \"%s\", not the \"%s\" it is loaded into",
                object->GetName(), className ? className : "", instance->GetClassName());
        return false;
    }
    if (instance->m_definition->IsExtern()) {
        if (HasBoundNative(instance, "DeSerialize"))
            return CallWithObject(instance, "DeSerialize", object);
        KdLSLog("KdLSInstancePool::Load: a \"%s\" cannot read itself (no \"DeSerialize\")",
                instance->GetClassName());
        return false;
    }
    bool loaded = true;
    int32_t count = 0;
    KdLSMemberDef* const* properties = instance->m_definition->GetMembers(KdLSMemberKind_Property, count);
    for (int32_t i = 0; i < count; ++i) {
        const auto* property = static_cast<const KdLSPropertyDef*>(properties[i]);
        if (!property->IsPrimitive()) {
            loaded = LoadObjectProperty(instance, i, section) && loaded;
            continue;
        }
        // A primitive the object lacks becomes 0.
        int32_t word = 0;
        if (!object->ReadInt(property->GetName(), word))
            word = 0;
        instance->SetProperty(i, word, m_vm);
    }
    return loaded;
}

bool KdLSInstancePool::Load(KdSerializerSection& section)
{
    bool loaded = true;
    bool loading = true;
    while (loading) {
        loading = false;
        for (int32_t index = 0; index < GetCapacity(); ++index) {
            KdLSInstance* instance = At(index);
            if (!instance->IsLive() || instance->m_serialization.m_state != KdLSInstance::SerializeToLoad)
                continue;
            loading = true;
            instance->m_serialization.m_state = KdLSInstance::SerializeLoaded;
            loaded = LoadInstance(instance, section) && loaded;
        }
    }
    return loaded;
}
