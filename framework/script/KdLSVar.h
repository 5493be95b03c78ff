// Script variables: a typed 32-bit value with a name. Globals are declared
// by the pack's definitions and may get an instance of their type after each
// load ("autonew"); locals belong to a call frame and a scope level and keep
// their own copy of their name and type name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSValue.h"

class KdLSVirtualMachine;

class KdLSVar {
public:
    virtual ~KdLSVar() = default;

    // Name and type null, value invalid; no reference is released.
    virtual void Reset(KdLSVirtualMachine* vm);
    // Assignment with reference management when asked (for object types).
    void SetValue(int32_t value, KdLSVirtualMachine* vm, bool manageReferences)
    {
        // Value types are never counted: the word is written as it stands.
        if (m_isPrimitive)
            m_value = value;
        else
            KdLSValue::Assign(m_value, value, manageReferences, false, vm);
    }
    bool IsPrimitive(KdLSVirtualMachine*) const { return m_isPrimitive; }

    const char* GetName() const { return m_name; }
    const char* GetTypeName() const { return m_typeName; }
    // The value type code of the type name (KdLSValue::GetTypeCode).
    uint8_t GetTypeCode() const { return m_typeCode; }
    int32_t GetValue() const { return m_value; }
    bool IsFree() const { return m_name == nullptr; }

protected:
    // What Reset does, in place.
    void Free()
    {
        m_name = nullptr;
        m_typeName = nullptr;
        m_typeCode = KdLSValueType_Object;
        m_isPrimitive = true;
        m_value = KdLSInvalidHandle;
    }
    // Sets the type name (null for a free variable) and what is derived from
    // it, so that loads and stores compare no names. A caller that already
    // knows the name's type code passes it.
    void SetTypeName(const char* typeName, int32_t typeCode = -1);

    const char* m_name = nullptr;
    const char* m_typeName = nullptr;
    int32_t m_value = KdLSInvalidHandle;
    uint8_t m_typeCode = KdLSValueType_Object;
    // A free variable holds no object: nothing of it is ever counted.
    bool m_isPrimitive = true;
};

class KdLSGlobalVar : public KdLSVar {
public:
    void Reset(KdLSVirtualMachine* vm) override;
    // Name and type point into the loaded image.
    void Declare(const char* typeName, const char* name);
    void Undeclare();
    bool IsAutoNew() const { return m_autoNew; }
    void SetAutoNew(bool autoNew) { m_autoNew = autoNew; }

private:
    bool m_autoNew = false;
};

// Aligned to a cache line: the fields a declaration writes and the
// translated code reads lie in the record's first line.
class alignas(64) KdLSLocalVar : public KdLSVar {
public:
    void Reset(KdLSVirtualMachine* vm) override;
    // Name and type name are copied (they may come from short-lived string
    // objects); false when one does not fit. typeCode is the type name's
    // code when the caller knows it, else -1.
    bool Declare(const char* typeName, const char* name, int32_t frameIndex, int32_t scopeLevel,
                 int32_t typeCode = -1);
    // Declare with the lengths and type code known (the texts fit a name).
    void DeclareKnown(const char* typeName, size_t typeLength, uint8_t typeCode, const char* name,
                      size_t nameLength, int32_t frameIndex, int32_t scopeLevel)
    {
        if (m_nameSource != name) {
            std::memcpy(m_nameCopy, name, nameLength + 1);
            m_nameSource = name;
        }
        if (m_typeNameSource != typeName) {
            std::memcpy(m_typeNameCopy, typeName, typeLength + 1);
            m_typeNameSource = typeName;
        }
        m_name = m_nameCopy;
        m_typeName = m_typeNameCopy;
        m_typeCode = typeCode;
        m_isPrimitive = KdLSValue::IsPrimitiveTypeCode(typeCode);
        m_frameIndex = frameIndex;
        m_scopeLevel = scopeLevel;
        m_value = KdLSInvalidHandle;
    }
    int32_t GetFrameIndex() const { return m_frameIndex; }
    int32_t GetScopeLevel() const { return m_scopeLevel; }
    // The number of its name among the names of the loaded code's texts, or
    // -1 when no text of the code spells it: translated code finds a local
    // by comparing numbers instead of texts.
    int32_t GetNameId() const { return m_nameId; }
    // Whether another live local of the same frame had the same name when
    // this one was declared (this one hides it).
    bool IsShadowing() const { return m_shadowing; }

private:
    friend class KdLSInterpreter;
    friend class KdLSLocalVarStack;

    // What Reset does, without the virtual call: the local stack frees a
    // local on every return.
    void FreeLocal()
    {
        m_frameIndex = -1;
        m_scopeLevel = -1;
        m_nameId = -1;
        m_frameCeiling = -1;
        m_shadowing = false;
        Free();
    }

    // What every declaration writes lies in the record's first bytes, beside
    // the variable's own fields; a popped record is never read again before
    // a declaration writes all of it.
    int32_t m_frameIndex = -1;
    int32_t m_scopeLevel = -1;
    int32_t m_nameId = -1;
    // The highest frame index of this local and every local under it.
    int32_t m_frameCeiling = -1;
    bool m_shadowing = false;
    // The texts the name copies were last made from by DeclareKnown (null:
    // made otherwise); declaring from the same texts copies nothing again.
    const char* m_nameSource = nullptr;
    const char* m_typeNameSource = nullptr;
    char m_nameCopy[KdLSNameSize] = {};
    char m_typeNameCopy[KdLSNameSize] = {};
};
