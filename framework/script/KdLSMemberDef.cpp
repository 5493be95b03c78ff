/*
 * Fills the definitions of a container's members from the operands on the definition table. The
 * property, method and trigger loads pop their operands last pushed first, take their name through
 * the identifier's load, and end by adding themselves to the container the table gives. A false
 * from any step ends the load, and operands popped by then are not put back.
 */
#include "framework/script/KdLSMemberDef.h"

#include <cstring>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

bool KdLSIdentifierDef::SetName(const char* name)
{
    size_t length = std::strlen(name);
    // The terminator needs a byte too, so the longest name has KdLSNameSize - 1 characters.
    if (length >= size_t(KdLSNameSize))
        return false;
    std::memcpy(m_name, name, length + 1);
    return true;
}

bool KdLSIdentifierDef::Load(KdLSVirtualMachine* vm)
{
    return vm->GetDefinitions().PopName(m_name, "a name");
}

bool KdLSPropertyDef::Set(const char* name, const char* typeName)
{
    size_t length = std::strlen(typeName);
    // Both lengths are checked before either text is copied, so a refusal leaves the definition
    // unchanged.
    if (length >= size_t(KdLSNameSize) || !SetName(name))
        return false;
    std::memcpy(m_typeName, typeName, length + 1);
    m_typeCode = KdLSValue::GetTypeCode(m_typeName);
    return true;
}

bool KdLSPropertyDef::Load(KdLSVirtualMachine* vm)
{
    KdLSDefinitionTable& table = vm->GetDefinitions();
    if (!KdLSIdentifierDef::Load(vm) || !table.PopName(m_typeName, "a property type name"))
        return false;
    // A 32-bit property cannot hold a native pointer, and an "address" value
    // would be counted as an object handle.
    if (std::strcmp(m_typeName, "address") == 0) {
        KdLSLog("KdLSPropertyDef::Load: property \"%s\" has the type \"address\"", m_name);
        return false;
    }
    m_typeCode = KdLSValue::GetTypeCode(m_typeName);
    KdLSContainerDef* container = table.RequireContainer("a property");
    return container && container->AddMember(this);
}

bool KdLSMethodDef::SetNative(const char* name, KdLSNativeFunction native)
{
    m_isNative = true;
    m_native = native;
    return SetName(name);
}

bool KdLSMethodDef::Load(KdLSVirtualMachine* vm)
{
    KdLSDefinitionTable& table = vm->GetDefinitions();
    KdLSContainerDef* container = table.RequireContainer("a method");
    if (!container)
        return false;
    m_isNative = container->IsExtern();
    // The index is popped for an extern class too, although it is then replaced by 0, because the
    // method's name lies under it.
    if (!table.PopCodeIndex(m_codeIndex, !m_isNative, "a method's code index"))
        return false;
    if (m_isNative) {
        m_codeIndex = 0;
        m_native = nullptr;
    }
    return KdLSIdentifierDef::Load(vm) && container->AddMember(this);
}

bool KdLSTriggerDef::HasFlag() const
{
    // The text "none" stands for no flag, so a trigger carrying it adds no property.
    return std::strcmp(m_flagName, "none") != 0;
}

bool KdLSTriggerDef::Load(KdLSVirtualMachine* vm)
{
    KdLSDefinitionTable& table = vm->GetDefinitions();
    KdLSContainerDef* container = table.RequireContainer("a trigger");
    if (!container || !table.PopName(m_flagName, "a trigger's flag property") ||
        !table.PopCodeIndex(m_bodyCodeIndex, true, "a trigger's body code index") ||
        !table.PopCodeIndex(m_conditionCodeIndex, true, "a trigger's condition code index") ||
        !KdLSIdentifierDef::Load(vm))
        return false;
    if (HasFlag()) {
        // Once added, the flag property is left to the container; it is deleted here only when Set
        // or AddMember refuses it.
        KdLSPropertyDef* flag = new KdLSPropertyDef;
        if (!flag->Set(m_flagName, "bool") || !container->AddMember(flag)) {
            delete flag;
            return false;
        }
    }
    return container->AddMember(this);
}
