// The script virtual machine: a loaded pack (image and definitions), the
// value stack, the variables and the string pool. Instances come from the
// instance services it is given; every object operation goes through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSImage.h"
#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVariables.h"

class KdString;

class KdLSVirtualMachine {
public:
    // Folder of the compiled packs under the data root.
    static constexpr const char* PackFolder = "Scenario/Pack";

    // stringCount: size of the string pool; globalCount, localCount,
    // frameCount: capacities of the globals, locals and call frames;
    // instanceCount: size of the instance pool; trackConstruction: instances
    // record where they were made.
    KdLSVirtualMachine(int32_t stringCount, int32_t globalCount, int32_t localCount, int32_t frameCount,
                       int32_t instanceCount, bool trackConstruction);
    virtual ~KdLSVirtualMachine();
    KdLSVirtualMachine(const KdLSVirtualMachine&) = delete;
    KdLSVirtualMachine& operator=(const KdLSVirtualMachine&) = delete;

    // Loads "<folder>/<fileName>"; false (nothing loaded) when the file is
    // missing or the image is refused.
    virtual bool Load(const char* folder, const char* fileName, int32_t flag);
    // Loads a pack from bytes (copied); false (nothing loaded) when refused.
    bool LoadFromMemory(const void* data, size_t size);
    // Releases everything a load made; a machine with no pack is unchanged.
    void Unload();
    bool IsLoaded() const { return m_image.IsLoaded(); }

    // Binds the native callbacks by name after the definitions are loaded.
    virtual void RegisterNatives() {}

    // "<pack>D.sccb" when the debug scenario is active, else "<pack>R.sccb".
    static void FormatPackFileName(KdString& fileName, const char* packName, bool debugActive);

    KdLSImage& GetImage() { return m_image; }
    KdLSDefinitionTable& GetDefinitions() { return m_definitions; }
    KdLSValueStack& GetValueStack() { return m_valueStack; }
    KdLSVariables& GetVariables() { return m_variables; }
    KdAllocationPool<KdLSString>& GetStringPool() { return m_stringPool; }

    void SetInstanceServices(KdLSInstanceServices* services) { m_instances = services; }
    KdLSInstanceServices* GetInstanceServices() { return m_instances; }
    void SetAutomaticNatives(const KdLSAutomaticNatives& natives) { m_automaticNatives = natives; }
    const KdLSAutomaticNatives& GetAutomaticNatives() const { return m_automaticNatives; }

    int32_t GetFrameCapacity() const { return m_frameCapacity; }
    int32_t GetInstanceCapacity() const { return m_instanceCapacity; }
    bool IsTrackingConstruction() const { return m_trackConstruction; }

    // Object operations. The invalid handle is never counted: adding or
    // releasing a reference to it does nothing.
    void AddReference(int32_t handle);
    void ReleaseReference(int32_t handle);
    int32_t CreateInstance(const char* className);
    KdLSInstance* GetInstance(int32_t handle);
    int32_t GetHandle(const KdLSInstance* instance);
    bool CallMethod(int32_t handle, const char* methodName);
    void ClearReferencesTo(int32_t handle);
    void DumpInstances();
    // The KdLSString of a "string" object, null for none.
    KdLSString* GetString(int32_t handle);

private:
    // The load steps that follow the image's: definitions, natives, autonew
    // globals; a refused definition table leaves nothing loaded.
    bool LoadImage();

    KdLSImage m_image;
    KdLSDefinitionTable m_definitions;
    KdLSValueStack m_valueStack;
    KdLSVariables m_variables;
    KdAllocationPool<KdLSString> m_stringPool;
    KdLSInstanceServices* m_instances = nullptr;
    KdLSAutomaticNatives m_automaticNatives;
    int32_t m_frameCapacity;
    int32_t m_instanceCapacity;
    bool m_trackConstruction;
};
