// The script virtual machine: a loaded pack (image and definitions), the
// value stack, the variables, the string pool, the instance pool and the
// interpreter with its call stack, with the trigger parameters of the next
// event as its base. Object operations go through the instance services,
// which are the machine's own pool unless a stand-in is installed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSImage.h"
#include "framework/script/KdLSInstancePool.h"
#include "framework/script/KdLSInstanceServices.h"
#include "framework/script/KdLSInterpreter.h"
#include "framework/script/KdLSMachineEntry.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVariables.h"

class KdString;

class KdLSVirtualMachine : public KdLSTriggerParamGroup {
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

    // Binds the native callbacks by name after the definitions are loaded:
    // the built-in "string", "Convert" and "Math" natives, in that order.
    virtual void RegisterNatives();
    // With verbose binding, each name the registration skips is logged;
    // otherwise a load logs one summary line.
    void SetVerboseBinding(bool verbose) { m_verboseBinding = verbose; }

    // Looks for a trigger of that name on the instance (which must be active
    // unless force is set) whose condition holds, then, with recurse, on the
    // listeners its properties hold; the first match becomes pending.
    bool CallTrigger(KdLSInstance* instance, const char* eventName, bool recurse, bool force);
    // Runs the trigger's condition code with the trigger parameters; false
    // when it is stopped or leaves no bool.
    bool EvaluateCondition(KdLSInstance* instance, const KdLSTriggerDef* trigger);
    // Runs the pending trigger's body at once, then sets its flag property.
    // The pending pair is taken first, so a body that matches other triggers
    // does not change what this run finishes.
    void RunPendingTrigger();
    // Pushes the pending trigger's body frame over the trigger parameters
    // already pushed (PushTriggerParams); nothing runs yet. False when there
    // is no live pending trigger or no frame is left.
    bool RunBody();
    // Runs the frames above frameBase to their end at once, then empties the
    // value stack down to valueBase (-1 and -1: every frame, every cell).
    // The frames run first: the cells below them are their arguments and
    // temporaries; frames and cells at or below the bases belong to runs
    // that are still going on and are left alone.
    void ClearAndRun(int32_t frameBase = -1, int32_t valueBase = -1);
    // The trigger's flag property of the instance becomes true (when it has one).
    void SetTriggerFlag(const KdLSTriggerDef* trigger, KdLSInstance* instance);
    // Runs the pending trigger, at once or later; the machine itself does nothing.
    virtual void ContinueTrigger(bool runNow) { (void)runNow; }
    // Pushes the trigger parameters from the last to the first, then their
    // count: primitives by type, a "string" as a new string object, an object
    // as a new instance of its class around its native object. False (and
    // nothing left pushed) when one cannot be pushed.
    bool PushTriggerParams();
    // Writes the text to the standard output.
    virtual void Print(const char* text);
    // Whether an event of that name is worth raising; the machine takes every one.
    virtual bool FilterEvent(const char* eventName);

    // By-name access to the objects the script's globals hold. A global
    // that does not exist or holds no instance is logged and skipped.
    // The native object of an extern class's instance becomes the pointer
    // (a script class keeps its property words).
    void SetGlobalNativeData(const char* globalName, void* nativeData);
    // Assigns the value (reference-managed) to the named property of the
    // global's instance.
    void SetGlobalMember(const char* globalName, const char* memberName, int32_t value);
    // Assigns a new "string" holding a copy of the text with SetGlobalMember.
    void SetGlobalMemberString(const char* globalName, const char* memberName, const char* text);

    // "<pack>D.sccb" when the debug scenario is active, else "<pack>R.sccb".
    static void FormatPackFileName(KdString& fileName, const char* packName, bool debugActive);

    KdLSImage& GetImage() { return m_image; }
    KdLSDefinitionTable& GetDefinitions() { return m_definitions; }
    KdLSValueStack& GetValueStack() { return m_valueStack; }
    KdLSVariables& GetVariables() { return m_variables; }
    KdAllocationPool<KdLSString>& GetStringPool() { return m_stringPool; }
    KdLSInstancePool& GetInstancePool() { return m_instancePool; }
    KdLSInterpreter& GetInterpreter() { return m_interpreter; }
    KdLSCallStack& GetCallStack() { return m_interpreter.GetCallStack(); }

    void SetInstanceServices(KdLSInstanceServices* services) { m_instances = services; }
    KdLSInstanceServices* GetInstanceServices() { return m_instances; }
    void SetAutomaticNatives(const KdLSAutomaticNatives& natives) { m_automaticNatives = natives; }
    const KdLSAutomaticNatives& GetAutomaticNatives() const { return m_automaticNatives; }

    int32_t GetFrameCapacity() const { return m_frameCapacity; }
    int32_t GetInstanceCapacity() const { return m_instanceCapacity; }
    bool IsTrackingConstruction() const { return m_trackConstruction; }

    // Object operations. The invalid handle is never counted: adding or
    // releasing a reference to it does nothing.
    // The machine's own pool is called directly (these run on every object
    // a script moves); a stand-in through the services.
    void AddReference(int32_t handle)
    {
        if (KdLSValue::IsInvalid(handle))
            return;
        if (m_instances == &m_instancePool)
            m_instancePool.AddRef(handle);
        else if (m_instances)
            m_instances->AddRef(handle);
    }
    void ReleaseReference(int32_t handle)
    {
        if (KdLSValue::IsInvalid(handle))
            return;
        if (m_instances == &m_instancePool)
            m_instancePool.Release(handle);
        else if (m_instances)
            m_instances->Release(handle);
    }
    int32_t CreateInstance(const char* className);
    KdLSInstance* GetInstance(int32_t handle)
    {
        if (KdLSValue::IsInvalid(handle))
            return nullptr;
        if (m_instances == &m_instancePool)
            return m_instancePool.GetInstance(handle);
        return m_instances ? m_instances->GetInstance(handle) : nullptr;
    }
    int32_t GetHandle(const KdLSInstance* instance)
    {
        if (!instance)
            return KdLSInvalidHandle;
        if (m_instances == &m_instancePool)
            return m_instancePool.GetHandle(instance);
        return m_instances ? m_instances->GetHandle(instance) : KdLSInvalidHandle;
    }
    bool CallMethod(int32_t handle, const char* methodName);
    void ClearReferencesTo(int32_t handle);
    void DumpInstances();
    // The KdLSString of a "string" object, null for none.
    KdLSString* GetString(int32_t handle);
    // The loaded pack's "string" class (null when none is loaded).
    const KdLSContainerDef* GetStringDefinition() const { return m_stringDefinition; }

protected:
    // The instance a named global holds; null (logged for the operation) when there is none.
    KdLSInstance* FindGlobalObject(const char* globalName, const char* operation);

private:
    // The load steps that follow the image's: definitions, natives, autonew
    // globals; a refused definition table leaves nothing loaded.
    bool LoadImage();

    KdLSImage m_image;
    KdLSDefinitionTable m_definitions;
    KdLSValueStack m_valueStack;
    KdLSVariables m_variables;
    KdAllocationPool<KdLSString> m_stringPool;
    KdLSInstancePool m_instancePool;
    KdLSInterpreter m_interpreter;
    KdLSInstanceServices* m_instances = nullptr;
    KdLSAutomaticNatives m_automaticNatives;
    int32_t m_frameCapacity;
    int32_t m_instanceCapacity;
    bool m_trackConstruction;
    bool m_verboseBinding = false;
    // The loaded pack's "string" class: its instances are told by pointer.
    const KdLSContainerDef* m_stringDefinition = nullptr;

protected:
    // Held by every entry point for its duration (checked in debug builds).
    KdLSMachineEntryState m_entryState;
};
