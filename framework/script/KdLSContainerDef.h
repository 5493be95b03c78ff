// Definitions of the containers of a pack: script classes, state machines and
// their listeners. A container owns its members, kept sorted by kind once the
// container's definition ends, with the first index of each kind recorded.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/script/KdLSMemberDef.h"

class KdLSInstance;

enum KdLSContainerKind : int32_t {
    KdLSContainerKind_Listener = 3,
    KdLSContainerKind_Machine = 4,
    KdLSContainerKind_Class = 5,
};

class KdLSContainerDef : public KdLSIdentifierDef {
public:
    ~KdLSContainerDef() override;

    // Member count, then name; allocates the member array and adds the
    // automatic "constructor" and "destructor", then enters the nesting stack.
    bool Load(KdLSVirtualMachine* vm) override;
    // Deletes every member and the array.
    void Unload() override;
    virtual bool IsExtern() const { return false; }
    virtual int32_t GetKind() const = 0;

    // Stores the member in the first empty slot; false (member not kept) when
    // the array is full.
    bool AddMember(KdLSMemberDef* member);
    // Ends the definition: checks that every slot is filled, sorts the members
    // by kind, records the kind indices and binds the default constructor
    // and destructor natives where the container needs them.
    bool End(KdLSVirtualMachine* vm);

    // The run of members of a kind and its length; null and 0 when absent.
    KdLSMemberDef* const* GetMembers(int32_t kind, int32_t& count) const;
    // The member of that kind and name, and its index within the kind's run
    // (-1 when absent); index may be null.
    KdLSMemberDef* FindMember(int32_t kind, const char* name, int32_t* index) const;
    // FindMember of a method, with the last one found kept: the host calls
    // the same method by name again and again.
    const KdLSMethodDef* FindMethod(const char* name) const
    {
        if (m_lastMethod && SameName(m_lastMethod->GetName(), name)) [[likely]]
            return m_lastMethod;
        const auto* method =
            static_cast<const KdLSMethodDef*>(FindMember(KdLSMemberKind_Method, name, nullptr));
        if (method)
            m_lastMethod = method;
        return method;
    }
    int32_t GetMemberCount() const { return m_memberCount; }
    KdLSMemberDef* GetMember(int32_t index) const
    {
        return index >= 0 && index < m_memberCount ? m_members[index] : nullptr;
    }
    // The "constructor" and "destructor" methods, found once the definition
    // has ended (null before): the pool calls them for every instance.
    const KdLSMethodDef* GetConstructor() const { return m_constructor; }
    const KdLSMethodDef* GetDestructor() const { return m_destructor; }
    // Its "operator=" (null when it has none, or before the end): every new
    // object pushed around a native object is given it through that method.
    const KdLSMethodDef* GetAssignment() const { return m_assignment; }
    // First position of the kind after the sort, -1 when absent.
    int32_t GetKindIndex(int32_t kind) const { return kind >= 0 && kind < 4 ? m_kindIndex[kind] : -1; }

    // Resets an instance of this container: trigger flag properties become
    // false and object properties not typed with a listener or machine class
    // become invalid. With onlyInvalid, flags are reset only where still
    // invalid. Machines and listeners first reset "m_bActive"; a machine
    // with recurse resets the instances its listener properties hold.
    virtual void Reset(KdLSInstance* instance, KdLSVirtualMachine* vm, bool recurse, bool onlyInvalid) const;

    // Adds an automatic property or native method; false when it does not fit.
    bool AddProperty(const char* name, const char* typeName);
    bool AddNativeMethod(const char* name, KdLSNativeFunction native);

private:
    // Whether the two names are the same text, compared byte by byte up to
    // the first difference: method names are short, and the loop costs
    // less than a call of strcmp on every call from the host.
    static bool SameName(const char* a, const char* b)
    {
        for (;; ++a, ++b) {
            if (*a != *b)
                return false;
            if (*a == '\0')
                return true;
        }
    }
    void SortMembers();
    // Properties other than a machine's automatic "m_bActive": an extern
    // container keeps no property words, so such a property would read as
    // the invalid handle and refuse every write.
    bool HasDeclaredProperties() const;

    KdLSMemberDef** m_members = nullptr;
    int32_t m_memberCount = 0;
    const KdLSMethodDef* m_constructor = nullptr;
    const KdLSMethodDef* m_destructor = nullptr;
    const KdLSMethodDef* m_assignment = nullptr;
    int32_t m_kindIndex[4] = {-1, -1, -1, -1};
    // The method FindMethod found last; forgotten whenever the members change.
    mutable const KdLSMethodDef* m_lastMethod = nullptr;
};

// What machines and listeners share: the active flag and its natives.
class KdLSActivableDef {
public:
    virtual ~KdLSActivableDef() = default;
    // Adds "m_bActive" (bool), "setActive" and "getActive" to the current container.
    virtual bool Load(KdLSVirtualMachine* vm);

protected:
    // "m_bActive" becomes false (with onlyInvalid, only where still invalid).
    static void ResetActive(KdLSInstance* instance, KdLSVirtualMachine* vm, bool onlyInvalid);
};

class KdLSClassDef : public KdLSContainerDef {
public:
    bool IsExtern() const override { return m_extern; }
    void SetExtern(bool isExtern) { m_extern = isExtern; }
    int32_t GetKind() const override { return KdLSContainerKind_Class; }

private:
    bool m_extern = false;
};

class KdLSMachineDef : public KdLSClassDef, public KdLSActivableDef {
public:
    bool Load(KdLSVirtualMachine* vm) override;
    void Reset(KdLSInstance* instance, KdLSVirtualMachine* vm, bool recurse, bool onlyInvalid) const override;
    int32_t GetKind() const override { return KdLSContainerKind_Machine; }
};

class KdLSListenerDef : public KdLSContainerDef, public KdLSActivableDef {
public:
    KdLSListenerDef()
    {
        m_machineName[0] = '\0';
        m_shortName[0] = '\0';
    }
    // Its name becomes "Machine::Listener"; the machine gets a property of
    // the listener's short name typed with that full name.
    bool Load(KdLSVirtualMachine* vm) override;
    void Reset(KdLSInstance* instance, KdLSVirtualMachine* vm, bool recurse, bool onlyInvalid) const override;
    int32_t GetKind() const override { return KdLSContainerKind_Listener; }

    const char* GetMachineName() const { return m_machineName; }
    const char* GetShortName() const { return m_shortName; }

private:
    char m_machineName[KdLSNameSize];
    char m_shortName[KdLSNameSize];
};
