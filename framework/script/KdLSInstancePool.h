// The instances of a virtual machine: a fixed pool ("LSContainerInstAllocationPool")
// whose element index is the handle. It creates instances with their
// constructor native and their listener children, destroys them when their
// last reference goes, and serves the value stack and the variables through
// KdLSInstanceServices. Unknown classes, an exhausted pool and handles that
// designate no live instance are refused with a log line. It also saves the
// graph of instances reachable from chosen roots into a serializer section
// and loads it back.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSValue.h"

class KdLSVirtualMachine;
class KdSerializer;
class KdSerializerObject;
class KdSerializerSection;

class KdLSInstancePool final : public KdLSInstanceServices {
public:
    // Size of the debug name kept per instance when construction is tracked.
    static constexpr int32_t DebugNameSize = 128;

    KdLSInstancePool(int32_t capacity, bool trackConstruction, KdLSVirtualMachine* vm);
    ~KdLSInstancePool() override;
    KdLSInstancePool(const KdLSInstancePool&) = delete;
    KdLSInstancePool& operator=(const KdLSInstancePool&) = delete;

    // KdLSInstanceServices.
    // The reference and lookup operations are defined here: the machine
    // calls them on every object a script moves.
    int32_t CreateInstance(const char* className) override;
    void AddRef(int32_t handle) override
    {
        if (KdLSInstance* instance = GetInstance(handle))
            instance->AddRef();
        else
            LogBadAddRef(handle);
    }
    void Release(int32_t handle) override
    {
        if (KdLSInstance* instance = GetInstance(handle))
            instance->Release(m_vm);
    }
    KdLSInstance* GetInstance(int32_t handle) override
    {
        if (handle < 0 || handle >= GetCapacity())
            return nullptr;
        KdLSInstance* instance = At(handle);
        return instance->IsLive() ? instance : nullptr;
    }
    int32_t GetHandle(const KdLSInstance* instance) override
    {
        return instance && instance->IsLive() ? instance->m_index : KdLSInvalidHandle;
    }
    void* GetNativeData(int32_t handle) override;
    const char* GetClassName(int32_t handle) override;
    bool CallMethod(int32_t handle, const char* methodName) override;
    void ClearReferencesTo(int32_t handle) override;
    // Formats the live instances and their properties ("string" instances
    // skipped) into the dump text; nothing prints it.
    void Dump() override;
    const KdString& GetDumpText() const { return m_dump; }

    // Releases what the instance's properties hold, runs its destructor
    // native and returns it to the pool. An instance already being destroyed
    // is left alone (cycles reach it again).
    void DestroyInstance(KdLSInstance* instance);
    // Destroys every live instance, whatever its count: a pack's unload must
    // not leave instances pointing at definitions it deletes (machines and
    // their listeners hold each other and never reach count 0 alone).
    void DestroyAll();

    // The live instance whose native data is that pointer, or null.
    KdLSInstance* FindByNativeData(const void* nativeData);
    // Handle of the live instance whose serialization record holds the object, or -1.
    int32_t FindHandleByObject(const void* object);
    int32_t CountInState(int8_t state);
    void ResetSerialization();
    int32_t CountLive();

    // Graph save, in three steps so that a caller can add objects of its own
    // to the section. The caller has reset the records and given the roots
    // state 0 and their names. MarkForSave gives state 1 to every instance
    // the roots reach and answers how many objects WriteMarked will add; an
    // extern object whose class has no "Serialize" native is left out and
    // logged, and references to it are saved as no object.
    int32_t MarkForSave();
    // One object per marked instance: "Def" with the class name, then its
    // property fields (a primitive's word; an object's reference, pointed at
    // the object its instance was saved to once all are written), or for an
    // extern class the fields its "Serialize" writes. False when the
    // serializer refused a write.
    bool WriteMarked(KdSerializerSection& section);
    // MarkForSave, the section "KdLSVirtualMachine", then WriteMarked.
    bool Save(KdSerializer& serializer);
    // Graph load from the section: the caller has reset the records and
    // given each root found there state 2 and its object. Loads them and
    // every instance their reference fields reach, making instances of the
    // declared types where a property holds none. The buffer is outside
    // input: an object whose "Def" is not the class it is loaded into, a
    // reference outside the section and an extern class without
    // "DeSerialize" are logged and leave what they concern unchanged; the
    // answer is then false.
    bool Load(KdSerializerSection& section);
    int32_t GetCapacity() const { return int32_t(m_pool.GetCapacity()); }
    // Whether the instance is one of this pool's own: its index leads back
    // to it (an instance of another machine's pool, or one made apart, has
    // an index that leads elsewhere or nowhere).
    bool Owns(const KdLSInstance* instance)
    {
        return instance->m_index >= 0 && instance->m_index < GetCapacity() &&
               At(instance->m_index) == instance;
    }
    // True when an instance can still be made.
    bool HasFree() const { return m_pool.HasFree(); }

private:
    KdLSInstance* At(int32_t index) { return m_pool.GetElement(uint32_t(index)); }
    // Whether the instance's class is extern with a bound native of that name.
    static bool HasBoundNative(const KdLSInstance* instance, const char* methodName);
    // Pushes the serializer object and the count 1 and calls the native;
    // the stack is left as it was found, whatever the native did.
    bool CallWithObject(KdLSInstance* instance, const char* methodName, void* object);
    // The section's object that the reference field names: false (logged) for
    // an index outside the buffer or outside the section; null for none.
    bool ReadReference(KdSerializerSection& section, KdSerializerObject* object, const char* fieldName,
                       KdSerializerObject*& target);
    // Loads one instance from its object; false when something was refused.
    bool LoadInstance(KdLSInstance* instance, KdSerializerSection& section);
    bool LoadObjectProperty(KdLSInstance* instance, int32_t index, KdSerializerSection& section);
    void LogBadAddRef(int32_t handle);
    // Runs the constructor native and keeps the address it returns.
    bool Construct(KdLSInstance* instance);
    void CreateListeners(KdLSInstance* instance);

    KdAllocationPool<KdLSInstance> m_pool;
    KdStringCopy m_dump;
    KdLSVirtualMachine* m_vm;
};
