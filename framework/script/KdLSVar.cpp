#include "framework/script/KdLSVar.h"

#include <cstring>

#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValue.h"

void KdLSVar::Reset(KdLSVirtualMachine*)
{
    m_name = nullptr;
    m_typeName = nullptr;
    m_value = KdLSInvalidHandle;
}

void KdLSVar::SetValue(int32_t value, KdLSVirtualMachine* vm, bool manageReferences)
{
    KdLSValue::Assign(m_value, value, manageReferences, IsPrimitive(vm), vm);
}

bool KdLSVar::IsPrimitive(KdLSVirtualMachine*) const
{
    // A free variable holds no object: nothing of it is ever counted.
    return !m_typeName || KdLSDefinitionTable::IsPrimitiveType(m_typeName);
}

void KdLSGlobalVar::Reset(KdLSVirtualMachine* vm)
{
    m_autoNew = false;
    KdLSVar::Reset(vm);
}

void KdLSGlobalVar::Declare(const char* typeName, const char* name)
{
    m_typeName = typeName;
    m_name = name;
    m_autoNew = false;
}

void KdLSGlobalVar::Undeclare()
{
    m_name = nullptr;
    m_typeName = nullptr;
}

void KdLSLocalVar::Reset(KdLSVirtualMachine* vm)
{
    m_frameIndex = -1;
    m_scopeLevel = -1;
    KdLSVar::Reset(vm);
}

bool KdLSLocalVar::Declare(const char* typeName, const char* name, int32_t frameIndex, int32_t scopeLevel)
{
    size_t nameLength = std::strlen(name);
    size_t typeLength = std::strlen(typeName);
    if (nameLength >= sizeof(m_nameCopy) || typeLength >= sizeof(m_typeNameCopy))
        return false;
    std::memcpy(m_nameCopy, name, nameLength + 1);
    std::memcpy(m_typeNameCopy, typeName, typeLength + 1);
    m_name = m_nameCopy;
    m_typeName = m_typeNameCopy;
    m_frameIndex = frameIndex;
    m_scopeLevel = scopeLevel;
    m_value = KdLSInvalidHandle;
    return true;
}
