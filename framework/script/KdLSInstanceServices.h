// What the value stack, the variables and the pack load need from the
// instance pool: creating instances, counting references, calling methods.
// The instance pool implements it; the virtual machine forwards to it.
#pragma once

#include <cstdint>

class KdLSInstance;
class KdLSValueStack;
class KdLSVirtualMachine;

// A native method: (instance it is called on, value stack, argument count at
// the top of the stack, virtual machine).
typedef void (*KdLSNativeFunction)(KdLSInstance* instance, KdLSValueStack* stack, int32_t argumentCount,
                                   KdLSVirtualMachine* vm);

// The natives that every container receives automatically when its
// definition is loaded; null until the instance code provides them.
struct KdLSAutomaticNatives {
    KdLSNativeFunction m_constructor = nullptr;
    KdLSNativeFunction m_destructor = nullptr;
    KdLSNativeFunction m_setActive = nullptr;
    KdLSNativeFunction m_getActive = nullptr;
    KdLSNativeFunction m_changeListener = nullptr;
};

class KdLSInstanceServices {
public:
    virtual ~KdLSInstanceServices() = default;

    // A new instance of the class with no reference yet; KdLSInvalidHandle
    // when the class is unknown or the pool is exhausted.
    virtual int32_t CreateInstance(const char* className) = 0;
    // Handles passed here are never KdLSInvalidHandle.
    virtual void AddRef(int32_t handle) = 0;
    // Releasing the last reference destroys the instance.
    virtual void Release(int32_t handle) = 0;
    // The instance of a live handle, null otherwise.
    virtual KdLSInstance* GetInstance(int32_t handle) = 0;
    virtual int32_t GetHandle(const KdLSInstance* instance) = 0;
    // The native object of a live instance (a "string" instance's KdLSString).
    virtual void* GetNativeData(int32_t handle) = 0;
    // The class name of a live instance, null otherwise.
    virtual const char* GetClassName(int32_t handle) = 0;
    // Calls the named method on the instance with the arguments and count
    // already on the stack; false when the method cannot be called.
    virtual bool CallMethod(int32_t handle, const char* methodName) = 0;
    // Every property typed with the class of that instance becomes invalid.
    virtual void ClearReferencesTo(int32_t handle) = 0;
    // Diagnostic dump of the live instances.
    virtual void Dump() = 0;
};
