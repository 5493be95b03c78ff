// Definitions of the named things of a pack: the identifier base and the
// members of a container (properties, methods, triggers). Names are fixed
// 128-byte buffers; a pack whose names do not fit is refused.
#pragma once

#include <cstdint>

#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSValue.h"

class KdLSVirtualMachine;

enum KdLSMemberKind : int32_t {
    KdLSMemberKind_Property = 0,
    KdLSMemberKind_Method = 1,
    KdLSMemberKind_Trigger = 2,
};

// Room of every name buffer, terminator included.
constexpr int32_t KdLSNameSize = 128;

class KdLSIdentifierDef {
public:
    KdLSIdentifierDef() { m_name[0] = '\0'; }
    virtual ~KdLSIdentifierDef() = default;
    KdLSIdentifierDef(const KdLSIdentifierDef&) = delete;
    KdLSIdentifierDef& operator=(const KdLSIdentifierDef&) = delete;

    // Takes the name from the value stack; false when the image is refused.
    virtual bool Load(KdLSVirtualMachine* vm);
    virtual void Unload() {}

    const char* GetName() const { return m_name; }
    // False (name unchanged) when the text does not fit.
    bool SetName(const char* name);

protected:
    char m_name[KdLSNameSize];
};

class KdLSMemberDef : public KdLSIdentifierDef {
public:
    virtual int32_t GetKind() const = 0;
};

class KdLSPropertyDef : public KdLSMemberDef {
public:
    KdLSPropertyDef() { m_typeName[0] = '\0'; }
    // An automatic property; false when a text does not fit.
    bool Set(const char* name, const char* typeName);

    // Name, then type name.
    bool Load(KdLSVirtualMachine* vm) override;
    int32_t GetKind() const override { return KdLSMemberKind_Property; }
    const char* GetTypeName() const { return m_typeName; }
    // The value type code of the type name, set with it so that loads and
    // stores compare no names.
    uint8_t GetTypeCode() const { return m_typeCode; }
    bool IsPrimitive() const { return KdLSValue::IsPrimitiveTypeCode(m_typeCode); }

private:
    char m_typeName[KdLSNameSize];
    uint8_t m_typeCode = KdLSValueType_Object;
};

class KdLSMethodDef : public KdLSMemberDef {
public:
    // An automatic native method.
    bool SetNative(const char* name, KdLSNativeFunction native);

    // Code index, then name; the method is native in an extern container.
    bool Load(KdLSVirtualMachine* vm) override;
    int32_t GetKind() const override { return KdLSMemberKind_Method; }

    bool IsNative() const { return m_isNative; }
    int32_t GetCodeIndex() const { return m_codeIndex; }
    KdLSNativeFunction GetNative() const { return m_native; }
    void SetNativeFunction(KdLSNativeFunction native) { m_native = native; }

private:
    int32_t m_codeIndex = 0;
    KdLSNativeFunction m_native = nullptr;
    bool m_isNative = false;
};

class KdLSTriggerDef : public KdLSMemberDef {
public:
    KdLSTriggerDef() { m_flagName[0] = '\0'; }

    // Flag property name, body and condition code indices, then name; a
    // flag other than "none" adds a bool property of that name first.
    bool Load(KdLSVirtualMachine* vm) override;
    int32_t GetKind() const override { return KdLSMemberKind_Trigger; }

    int32_t GetConditionCodeIndex() const { return m_conditionCodeIndex; }
    int32_t GetBodyCodeIndex() const { return m_bodyCodeIndex; }
    // "none" when the trigger has no flag property.
    const char* GetFlagName() const { return m_flagName; }
    bool HasFlag() const;

private:
    int32_t m_conditionCodeIndex = 0;
    int32_t m_bodyCodeIndex = 0;
    char m_flagName[KdLSNameSize];
};
