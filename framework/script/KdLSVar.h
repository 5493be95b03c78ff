// Script variables: a typed 32-bit value with a name. Globals are declared
// by the pack's definitions and may get an instance of their type after each
// load ("autonew"); locals belong to a call frame and a scope level and keep
// their own copy of their name and type name.
#pragma once

#include <cstdint>

#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSValue.h"

class KdLSVirtualMachine;

class KdLSVar {
public:
    virtual ~KdLSVar() = default;

    // Name and type null, value invalid; no reference is released.
    virtual void Reset(KdLSVirtualMachine* vm);
    // Assignment with reference management when asked (for object types).
    void SetValue(int32_t value, KdLSVirtualMachine* vm, bool manageReferences);
    bool IsPrimitive(KdLSVirtualMachine*) const { return m_isPrimitive; }

    const char* GetName() const { return m_name; }
    const char* GetTypeName() const { return m_typeName; }
    // The value type code of the type name (KdLSValue::GetTypeCode).
    uint8_t GetTypeCode() const { return m_typeCode; }
    int32_t GetValue() const { return m_value; }
    bool IsFree() const { return m_name == nullptr; }

protected:
    // Sets the type name (null for a free variable) and what is derived from
    // it, so that loads and stores compare no names.
    void SetTypeName(const char* typeName);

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

class KdLSLocalVar : public KdLSVar {
public:
    void Reset(KdLSVirtualMachine* vm) override;
    // Name and type name are copied (they may come from short-lived string
    // objects); false when one does not fit.
    bool Declare(const char* typeName, const char* name, int32_t frameIndex, int32_t scopeLevel);
    int32_t GetFrameIndex() const { return m_frameIndex; }
    int32_t GetScopeLevel() const { return m_scopeLevel; }

private:
    int32_t m_frameIndex = -1;
    int32_t m_scopeLevel = -1;
    char m_nameCopy[KdLSNameSize] = {};
    char m_typeNameCopy[KdLSNameSize] = {};
};
