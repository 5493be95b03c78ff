/*
 * Resets variables and gives them a name and type, deriving the type code and primitive mark that
 * SetValue goes by. Globals keep the pointers they are given, while locals copy both texts into
 * their own record. None of this releases an object the variable still holds, so that has to
 * happen before.
 */
#include "framework/script/KdLSVar.h"

#include <cstring>

#include "framework/script/KdLSValue.h"

void KdLSVar::Reset(KdLSVirtualMachine*)
{
    Free();
}

void KdLSVar::SetTypeName(const char* typeName, int32_t typeCode)
{
    m_typeName = typeName;
    // A null name pairs the object code with the primitive mark, so a store to an undeclared
    // variable writes the word and counts nothing.
    if (!typeName)
        m_typeCode = KdLSValueType_Object;
    else
        m_typeCode = typeCode >= 0 ? uint8_t(typeCode) : KdLSValue::GetTypeCode(typeName);
    m_isPrimitive = !typeName || KdLSValue::IsPrimitiveTypeCode(m_typeCode);
}

void KdLSGlobalVar::Reset(KdLSVirtualMachine* vm)
{
    m_autoNew = false;
    KdLSVar::Reset(vm);
}

void KdLSGlobalVar::Declare(const char* typeName, const char* name)
{
    SetTypeName(typeName);
    m_name = name;
    m_autoNew = false;
}

void KdLSGlobalVar::Undeclare()
{
    m_name = nullptr;
    SetTypeName(nullptr);
}

void KdLSLocalVar::Reset(KdLSVirtualMachine*)
{
    // The texts may go with the pack: the copies no longer tell of them.
    m_nameSource = nullptr;
    m_typeNameSource = nullptr;
    FreeLocal();
}

bool KdLSLocalVar::Declare(const char* typeName, const char* name, int32_t frameIndex, int32_t scopeLevel,
                           int32_t typeCode)
{
    size_t nameLength = std::strlen(name);
    size_t typeLength = std::strlen(typeName);
    // The sizes include the terminator, and a refusal comes before any field is changed.
    if (nameLength >= sizeof(m_nameCopy) || typeLength >= sizeof(m_typeNameCopy))
        return false;
    std::memcpy(m_nameCopy, name, nameLength + 1);
    std::memcpy(m_typeNameCopy, typeName, typeLength + 1);
    m_nameSource = nullptr;
    m_typeNameSource = nullptr;
    m_name = m_nameCopy;
    SetTypeName(m_typeNameCopy, typeCode);
    m_frameIndex = frameIndex;
    m_scopeLevel = scopeLevel;
    m_value = KdLSInvalidHandle;
    return true;
}
