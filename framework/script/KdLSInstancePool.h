// The instances of a virtual machine: a fixed pool ("LSContainerInstAllocationPool")
// whose element index is the handle. It creates instances with their
// constructor native and their listener children, destroys them when their
// last reference goes, and serves the value stack and the variables through
// KdLSInstanceServices. Unknown classes, an exhausted pool and handles that
// designate no live instance are refused with a log line.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSValue.h"

class KdLSVirtualMachine;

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
    int32_t GetCapacity() const { return int32_t(m_pool.GetCapacity()); }

private:
    KdLSInstance* At(int32_t index) { return m_pool.GetElement(uint32_t(index)); }
    void LogBadAddRef(int32_t handle);
    // Runs the constructor native and keeps the address it returns.
    bool Construct(KdLSInstance* instance);
    void CreateListeners(KdLSInstance* instance);

    KdAllocationPool<KdLSInstance> m_pool;
    KdStringCopy m_dump;
    KdLSVirtualMachine* m_vm;
};
