/*
 * Loads a pack into the machine, takes it down again, and runs script triggers on behalf of the
 * host. A load translates the image, reads the definitions, binds natives and creates the autonew
 * instances; Unload undoes this while the definitions can still serve the dying objects. An event
 * goes through CallTrigger, which runs conditions at once but only marks the first match as
 * pending; RunPendingTrigger or RunBody then starts its body. Conditions and bodies share one
 * value stack, so each run notes its height first and failed starts are popped back to it.
 */
#include "framework/script/KdLSVirtualMachine.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/core/KdString.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSContainerNatives.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSString.h"

// A stringCount of zero or less gives an empty pool; converted directly, -1 would become
// 4294967295. The members receive this while the machine is still being built, so their
// constructors must not use members declared after them.
KdLSVirtualMachine::KdLSVirtualMachine(int32_t stringCount, int32_t globalCount, int32_t localCount,
                                       int32_t frameCount, int32_t instanceCount, bool trackConstruction)
    : m_definitions(this), m_valueStack(this), m_variables(globalCount, localCount, this),
      m_stringPool(stringCount > 0 ? uint32_t(stringCount) : 0, "StringAllocationPool"),
      m_instancePool(instanceCount, trackConstruction, this), m_interpreter(frameCount, this),
      m_instances(&m_instancePool), m_automaticNatives(KdLSContainerNatives::Get()),
      m_frameCapacity(frameCount), m_instanceCapacity(instanceCount), m_trackConstruction(trackConstruction)
{
}

KdLSVirtualMachine::~KdLSVirtualMachine()
{
    // The members are destroyed only after this body, so Unload still finds its pools and tables
    // whole.
    Unload();
}

bool KdLSVirtualMachine::Load(const char* folder, const char* fileName, int32_t flag)
{
    KdLSMachineEntry entry(m_entryState);
    // The old pack goes before the new one is read, so a failed load leaves the machine empty and
    // not with the previous pack. Unload makes its own entry on the same state, which means
    // entries nest.
    Unload();
    return m_image.Load(folder, fileName, flag) && LoadImage();
}

bool KdLSVirtualMachine::LoadFromMemory(const void* data, size_t size)
{
    KdLSMachineEntry entry(m_entryState);
    Unload();
    return m_image.LoadFromMemory(data, size) && LoadImage();
}

bool KdLSVirtualMachine::LoadImage()
{
    // The code is translated once, from the checked image; the locals are
    // numbered by the names it holds.
    m_interpreter.Translate(m_image);
    // Clears what an earlier pack declared before these definitions declare their own globals.
    m_variables.ResetAll();
    if (!m_definitions.LoadDefinitions(m_image.GetDefinitionReader())) {
        m_variables.ResetAll();
        m_interpreter.ClearTranslation();
        m_image.Unload();
        KdLSLog("KdLSVirtualMachine::Load: the pack's definitions are refused");
        return false;
    }
    // Found once per load, so that GetString can tell a string by comparing pointers; Unload nulls
    // it before the definitions are cleared.
    m_stringDefinition = m_definitions.Find("string");
    {
        // Every script method and trigger begins a frame at its code.
        std::vector<int32_t> entries;
        for (int32_t index = 0; index < m_definitions.GetCount(); ++index) {
            const KdLSContainerDef* container = m_definitions.GetAt(index);
            for (int32_t member = 0; member < container->GetMemberCount(); ++member) {
                const KdLSMemberDef* definition = container->GetMember(member);
                if (definition->GetKind() == KdLSMemberKind_Method) {
                    const auto* method = static_cast<const KdLSMethodDef*>(definition);
                    // Native methods have no script code to lay out, while a trigger brings two
                    // entries, its condition and its body. A class with one script method, one
                    // native method and one trigger therefore adds three.
                    if (!method->IsNative())
                        entries.push_back(method->GetCodeIndex());
                } else if (definition->GetKind() == KdLSMemberKind_Trigger) {
                    const auto* trigger = static_cast<const KdLSTriggerDef*>(definition);
                    entries.push_back(trigger->GetConditionCodeIndex());
                    entries.push_back(trigger->GetBodyCodeIndex());
                }
            }
        }
        m_interpreter.LayOutFrames(entries);
    }
    m_definitions.BeginBindingReport(m_verboseBinding);
    RegisterNatives();
    m_definitions.EndBindingReport();
    // Instances are created only after the natives are bound. The rewind and the two resets
    // follow, so that the first run starts from a fresh state whatever the creation did.
    m_variables.CreateAutoNewInstances();
    m_image.GetCodeReader().Rewind();
    m_valueStack.Reset();
    m_interpreter.Reset();
    return true;
}

void KdLSVirtualMachine::Unload()
{
    KdLSMachineEntry entry(m_entryState);
    // Covers the first load of a new machine and a repeated unload, where there is nothing to
    // release.
    if (!m_image.IsLoaded())
        return;
    m_interpreter.Reset();
    m_valueStack.Clear();
    m_valueStack.Reset();
    m_variables.DestroyAutoNewInstances();
    // Objects held by other globals and by locals are released while their
    // definitions still exist, then every instance still alive (held in a
    // cycle, or by nothing the machine sees) is destroyed.
    m_variables.ReleaseAll();
    m_instancePool.DestroyAll();
    // ResetAll releases no references, so it has to follow ReleaseAll and DestroyAll; run earlier,
    // it would wipe the handles that ReleaseAll needs.
    m_variables.ResetAll();
    m_interpreter.ClearTranslation();
    // The pending pair points at a trigger definition and an instance. The instance is already
    // destroyed and the definition goes next, so neither pointer may survive the unload.
    ClearPending();
    m_stringDefinition = nullptr;
    m_definitions.Clear();
    // Global names and type names point into the image, so it is unloaded after everything that
    // refers to it.
    m_image.Unload();
}

void KdLSVirtualMachine::FormatPackFileName(KdString& fileName, const char* packName, bool debugActive)
{
    fileName.Format("%s%s%s", packName, debugActive ? "D" : "R", ".sccb");
}

int32_t KdLSVirtualMachine::CreateInstance(const char* className)
{
    if (!m_instances) {
        KdLSLog("KdLSVirtualMachine::CreateInstance: no instance pool for \"%s\"", className);
        return KdLSInvalidHandle;
    }
    return m_instances->CreateInstance(className);
}

bool KdLSVirtualMachine::CallMethod(int32_t handle, const char* methodName)
{
    if (!m_instances || KdLSValue::IsInvalid(handle)) {
        KdLSLog("KdLSVirtualMachine::CallMethod: \"%s\" called on no object", methodName);
        return false;
    }
    return m_instances->CallMethod(handle, methodName);
}

void KdLSVirtualMachine::ClearReferencesTo(int32_t handle)
{
    if (m_instances && !KdLSValue::IsInvalid(handle))
        m_instances->ClearReferencesTo(handle);
}

void KdLSVirtualMachine::DumpInstances()
{
    if (m_instances)
        m_instances->Dump();
}

KdLSString* KdLSVirtualMachine::GetString(int32_t handle)
{
    if (!m_instances || KdLSValue::IsInvalid(handle))
        return nullptr;
    // The quick way for the machine's own pool. A miss here is not final: it falls through to the
    // comparison by class name, which also serves installed instance services.
    if (m_instances == &m_instancePool) {
        KdLSInstance* instance = m_instancePool.GetInstance(handle);
        if (instance && m_stringDefinition && instance->GetDefinition() == m_stringDefinition)
            return static_cast<KdLSString*>(instance->GetNativeData());
    }
    // Only a "string" keeps a KdLSString as its native data.
    const char* className = m_instances->GetClassName(handle);
    if (!className || std::strcmp(className, "string") != 0)
        return nullptr;
    return static_cast<KdLSString*>(m_instances->GetNativeData(handle));
}

KdLSInstance* KdLSVirtualMachine::FindGlobalObject(const char* globalName, const char* operation)
{
    KdLSGlobalVar* global = m_variables.GetGlobals().Find(globalName);
    KdLSInstance* instance = global ? GetInstance(global->GetValue()) : nullptr;
    if (!instance)
        KdLSLog("KdLSVirtualMachine::%s: no global \"%s\" holding an object", operation, globalName);
    return instance;
}

void KdLSVirtualMachine::SetGlobalNativeData(const char* globalName, void* nativeData)
{
    KdLSInstance* instance = FindGlobalObject(globalName, "SetGlobalNativeData");
    if (!instance)
        return;
    // A script class's native data is its property words, which its
    // destructor frees: a foreign pointer there would be freed too.
    if (!instance->GetDefinition()->IsExtern()) {
        KdLSLog("KdLSVirtualMachine::SetGlobalNativeData: \"%s\" holds a \"%s\", which is no extern class",
                globalName, instance->GetClassName());
        return;
    }
    instance->SetNativeData(nativeData);
}

void KdLSVirtualMachine::SetGlobalMember(const char* globalName, const char* memberName, int32_t value)
{
    KdLSInstance* instance = FindGlobalObject(globalName, "SetGlobalMember");
    if (!instance)
        return;
    KdLSInstance* owner = nullptr;
    int32_t index = -1;
    // The index counts within the owner that FindMember reports, so the store below goes through
    // the owner and not through the global's instance.
    if (!instance->FindMember(KdLSMemberKind_Property, memberName, &index, &owner, this)) {
        KdLSLog("KdLSVirtualMachine::SetGlobalMember: \"%s\" has no property \"%s\"", globalName, memberName);
        return;
    }
    owner->SetProperty(index, value, this);
}

void KdLSVirtualMachine::SetGlobalMemberString(const char* globalName, const char* memberName,
                                               const char* text)
{
    int32_t handle = CreateInstance("string");
    // A null string covers both a failed creation and an object that is not a "string", so the
    // handle needs no test of its own.
    KdLSString* string = GetString(handle);
    if (!string) {
        KdLSLog("KdLSVirtualMachine::SetGlobalMemberString: no \"string\" could be made for \"%s::%s\"",
                globalName, memberName);
        return;
    }
    string->Assign(text);
    // Held across the store, so that a store that does not happen frees it.
    AddReference(handle);
    SetGlobalMember(globalName, memberName, handle);
    ReleaseReference(handle);
}

void KdLSVirtualMachine::RegisterNatives()
{
    KdLSBuiltInNatives::Register(m_definitions);
}

bool KdLSVirtualMachine::CallTrigger(KdLSInstance* instance, const char* eventName, bool recurse, bool force)
{
    KdLSMachineEntry entry(m_entryState);
    if (!instance || !instance->IsLive())
        return false;
    // An inactive instance ends the search here, before its listeners are looked at, unless force
    // is set.
    if (!force && !instance->IsActive(this))
        return false;
    const KdLSContainerDef* definition = instance->GetDefinition();
    int32_t count = 0;
    KdLSMemberDef* const* triggers = definition->GetMembers(KdLSMemberKind_Trigger, count);
    for (int32_t i = 0; i < count; ++i) {
        const auto* trigger = static_cast<const KdLSTriggerDef*>(triggers[i]);
        // The name is compared first, so only conditions of triggers with this name run. Members
        // are tried in definition order, and later triggers of the same name are not evaluated
        // once one holds.
        if (std::strcmp(trigger->GetName(), eventName) != 0 || !EvaluateCondition(instance, trigger))
            continue;
        SetPending(trigger, instance, this);
        return true;
    }
    if (!recurse)
        return false;
    KdLSMemberDef* const* properties = definition->GetMembers(KdLSMemberKind_Property, count);
    // The live test is repeated on each turn because a listener's condition is script code and may
    // end this instance.
    for (int32_t i = 0; i < count && instance->IsLive(); ++i) {
        const KdLSContainerDef* type =
            m_definitions.Find(static_cast<const KdLSPropertyDef*>(properties[i])->GetTypeName());
        if (!type || type->GetKind() != KdLSContainerKind_Listener)
            continue;
        // Recursion is off for the listener, so the search goes one level deep and listeners that
        // refer to each other cannot loop. A property holding no object gives a null instance,
        // which the call answers with false.
        if (CallTrigger(GetInstance(instance->GetProperty(i)), eventName, false, force))
            return true;
    }
    return false;
}

bool KdLSVirtualMachine::EvaluateCondition(KdLSInstance* instance, const KdLSTriggerDef* trigger)
{
    int32_t top = m_valueStack.GetTop();
    int32_t stops = m_interpreter.GetStopCount();
    if (!PushTriggerParams())
        return false;
    // Code 0 is the trigger's condition and code 1, used by RunPendingTrigger and RunBody, its
    // body.
    if (!m_interpreter.CallCode(instance, trigger, 0)) {
        while (m_valueStack.GetTop() > top)
            m_valueStack.Pop(true);
        return false;
    }
    m_interpreter.RunUntilReturn();
    // A stop count that moved during the run means the code was stopped, so there is no result to
    // read.
    if (m_interpreter.GetStopCount() != stops)
        return false;
    // The code must use up the parameters and their count and leave exactly one bool. Starting
    // from an empty stack, where top is -1, a good condition ends with top at 0, and PopBool
    // brings it back to -1.
    if (m_valueStack.GetTop() != top + 1 || m_valueStack.PeekType(-1) != KdLSValueType_Bool) {
        KdLSLog("KdLSVirtualMachine::EvaluateCondition: the condition of \"%s::%s\" left no bool",
                instance->GetClassName(), trigger->GetName());
        while (m_valueStack.GetTop() > top)
            m_valueStack.Pop(true);
        return false;
    }
    return m_valueStack.PopBool();
}

void KdLSVirtualMachine::RunPendingTrigger()
{
    KdLSMachineEntry entry(m_entryState);
    const KdLSTriggerDef* trigger = GetPendingTrigger();
    KdLSInstance* instance = GetPendingInstance();
    if (!trigger || !instance || !instance->IsLive())
        return;
    // The instance must outlive its body, which may drop every other reference.
    int32_t handle = GetHandle(instance);
    // From here on each way out has to release this reference.
    AddReference(handle);
    int32_t top = m_valueStack.GetTop();
    int32_t stops = m_interpreter.GetStopCount();
    if (!PushTriggerParams()) {
        ReleaseReference(handle);
        return;
    }
    if (m_interpreter.CallCode(instance, trigger, 1)) {
        m_interpreter.RunUntilReturn();
        // A body that was stopped midway does not count as done, so its flag stays as it was.
        if (m_interpreter.GetStopCount() == stops)
            SetTriggerFlag(trigger, instance);
    } else {
        // No frame was made to consume the parameters, so they are popped here.
        while (m_valueStack.GetTop() > top)
            m_valueStack.Pop(true);
    }
    // This may be the last reference, which is why the flag is set before it.
    ReleaseReference(handle);
}

bool KdLSVirtualMachine::RunBody()
{
    KdLSMachineEntry entry(m_entryState);
    const KdLSTriggerDef* trigger = GetPendingTrigger();
    KdLSInstance* instance = GetPendingInstance();
    if (!trigger || !instance || !instance->IsLive()) {
        KdLSLog("KdLSVirtualMachine::RunBody: no pending trigger to run");
        return false;
    }
    // Only the frame is pushed, so unlike RunPendingTrigger this takes no reference to the
    // instance and sets no flag: the body has not run yet when it returns.
    return m_interpreter.CallCode(instance, trigger, 1);
}

void KdLSVirtualMachine::ClearAndRun(int32_t frameBase, int32_t valueBase)
{
    KdLSMachineEntry entry(m_entryState);
    KdLSCallStack& frames = m_interpreter.GetCallStack();
    // A stopped interpreter ends the loop even with frames left above the base, as stepping would
    // no longer finish them.
    while (!m_interpreter.IsStopped() && frames.GetTop() > frameBase)
        m_interpreter.Step();
    // With valueBase 3 and top 6, cells 6, 5 and 4 are popped. The second test ends the loop on an
    // empty stack even if valueBase is below -1.
    while (m_valueStack.GetTop() > valueBase && m_valueStack.GetTop() >= 0)
        m_valueStack.Pop(true);
}

void KdLSVirtualMachine::SetTriggerFlag(const KdLSTriggerDef* trigger, KdLSInstance* instance)
{
    // A missing trigger or instance, a dead instance or a trigger without a flag is passed over
    // silently, so callers need not test first.
    if (trigger && instance && instance->IsLive() && trigger->HasFlag())
        instance->SetBoolProperty(trigger->GetFlagName(), true, this);
}

bool KdLSVirtualMachine::PushTriggerParams()
{
    int32_t top = m_valueStack.GetTop();
    int32_t count = GetTriggerParamCount();
    // Three parameters are pushed as 2, 1, 0 and then the count 3, so the code finds the count on
    // top and the first parameter right under it. The group is only read, so the condition and the
    // body each get their own push, with separate string and object instances.
    for (int32_t i = count - 1; i >= 0; --i) {
        const KdLSTriggerParam* param = GetTriggerParam(i);
        const char* typeName = param->m_typeName.GetText();
        bool pushed;
        if (KdLSDefinitionTable::IsPrimitiveType(typeName))
            pushed = m_valueStack.PushTypedByName(typeName, param->m_value);
        else if (std::strcmp(typeName, "string") == 0)
            pushed = m_valueStack.PushString(param->m_text.GetText());
        else
            pushed = m_valueStack.PushNewObject(typeName, param->m_object);
        if (!pushed) {
            KdLSLog("KdLSVirtualMachine::PushTriggerParams: parameter %d (\"%s\") could not be pushed", i,
                    typeName);
            // Drops the parameters already pushed, those with higher indexes, so a caller that
            // gets false has nothing to clean up.
            while (m_valueStack.GetTop() > top)
                m_valueStack.Pop(true);
            return false;
        }
    }
    // Pushing the count can fail as well, after all parameters went in, and needs the same
    // unwinding.
    if (m_valueStack.PushInt(count))
        return true;
    while (m_valueStack.GetTop() > top)
        m_valueStack.Pop(true);
    return false;
}

void KdLSVirtualMachine::Print(const char* text)
{
    // The text goes out as it stands: fputs adds no line break and needs a non-null pointer.
    std::fputs(text, stdout);
}

bool KdLSVirtualMachine::FilterEvent(const char*)
{
    return true;
}
