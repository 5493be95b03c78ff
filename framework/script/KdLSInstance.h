// A script object: an element of the machine's instance pool whose index is
// its handle. It knows its class definition, its native data (the property
// words of a script class, or the native object an extern class's
// constructor returned) and its reference count.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"

class KdLSContainerDef;
class KdLSMemberDef;
class KdLSMethodDef;
class KdLSPropertyDef;
class KdLSVirtualMachine;

class KdLSInstance : public KdAllocationPoolElement<KdLSInstance> {
public:
    // Where the instance stands in a graph save or load: -1 none, 0 to save,
    // 1 saved, 2 to load, 3 loaded; 4 left out of a save (an extern object
    // that cannot write itself).
    enum : int8_t {
        SerializeNone = -1,
        SerializeToSave = 0,
        SerializeSaved = 1,
        SerializeToLoad = 2,
        SerializeLoaded = 3,
        SerializeLeftOut = 4,
    };
    struct SerializationRecord {
        int8_t m_state = -1;
        void* m_object = nullptr;
        const char* m_name = nullptr;
    };

    KdLSInstance() = default;
    ~KdLSInstance();
    KdLSInstance(const KdLSInstance&) = delete;
    KdLSInstance& operator=(const KdLSInstance&) = delete;

    void AddRef() { ++m_references; }
    // Destroys the instance when this was its last reference. A release at
    // count 0 only lowers it to -1.
    void Release(KdLSVirtualMachine* vm)
    {
        // An instance being destroyed loses references from the cycles it
        // is in while its properties are emptied; it is already on its way out.
        if (--m_references == 0 && !m_destroying)
            Destroy(vm);
    }
    int32_t GetReferenceCount() const { return m_references; }

    bool IsLive() const { return m_definition != nullptr; }
    const KdLSContainerDef* GetDefinition() const { return m_definition; }
    const char* GetClassName() const;
    int32_t GetIndex() const { return m_index; }
    void* GetNativeData() const { return m_nativeData; }
    void SetNativeData(void* nativeData) { m_nativeData = nativeData; }
    SerializationRecord& GetSerialization() { return m_serialization; }
    // Where the instance was made, when the machine tracks construction; null otherwise.
    const char* GetDebugName() const { return m_debugName; }

    // Property words by index within the class's property run. Extern
    // classes keep no property words: reads give the invalid handle and
    // writes are refused with a log line, as are indices out of the run.
    int32_t GetProperty(int32_t index) const;
    bool SetProperty(int32_t index, int32_t value, KdLSVirtualMachine* vm);
    // A property of the instance's own class (no "parent" lookup); null when none.
    const KdLSPropertyDef* FindProperty(const char* name, int32_t* index) const;
    int32_t GetPropertyByName(const char* name) const;
    bool SetBoolProperty(const char* name, bool flag, KdLSVirtualMachine* vm);

    // The member of that kind and name. A listener without it looks in the
    // class of the instance its "parent" holds; owner is the instance whose
    // class has the member and index its position in the kind's run.
    const KdLSMemberDef* FindMember(int32_t kind, const char* name, int32_t* index, KdLSInstance** owner,
                                    KdLSVirtualMachine* vm);
    // Calls the method of the instance's class with the arguments and count
    // already on the stack: a native at once, a script method by pushing its
    // frame. False (logged) when the method is missing, unbound or no frame
    // is left.
    bool CallMethod(const char* methodName, KdLSVirtualMachine* vm);
    // CallMethod with the method of that name already found in the class
    // (null: looked up by name).
    bool CallMethod(const KdLSMethodDef* method, const char* methodName, KdLSVirtualMachine* vm);
    bool IsActive(KdLSVirtualMachine* vm);
    void SetActive(bool flag, KdLSVirtualMachine* vm);
    // The last listener-typed property holding an active instance; null when none.
    KdLSInstance* FindActiveListener(KdLSVirtualMachine* vm);
    void Reset(KdLSVirtualMachine* vm, bool recurse, bool onlyInvalid);

private:
    friend class KdLSInstancePool;

    int32_t* GetPropertyWords() const;
    // Gives the instance back to the pool (its last reference went).
    void Destroy(KdLSVirtualMachine* vm);
    int32_t GetPropertyCount() const;

    SerializationRecord m_serialization;
    const KdLSContainerDef* m_definition = nullptr;
    void* m_nativeData = nullptr;
    int32_t m_references = 0;
    int32_t m_index = -1;
    bool m_destroying = false;
    char* m_debugName = nullptr;
};
