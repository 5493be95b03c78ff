/*
 * Decides which script object hears an event, and saves and restores the state of script globals.
 * RaiseEvent turns the kind of the current event context into name patterns, and RaiseOnInstances
 * scans the globals for them until a machine instance accepts the event. The caller then uses
 * ContinueTrigger to run the trigger or hand it to the host. Saving and loading walk the same
 * globals, filtered by IsSavedGlobal, and keep their progress in the serialization records of the
 * instances. The static host links the application's machine and the game area's machine, and a
 * KdLSMachineEntry on m_entryState brackets the work on scripts.
 */
#include "framework/script/KdLSVirtualMachineQORV.h"

#include <cstring>

#include "framework/core/KdBootManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdOSManager.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSNativeRegistrars.h"

namespace {

// RaiseEvent and RouteMenu both rely on this list, so a new menu interaction kind has to be added
// here to be routed like the others.
bool IsMenuInteraction(KdLSEventContextKind kind)
{
    return kind == KdLSEventContextKind_MenuInteractionGeneric ||
           kind == KdLSEventContextKind_MenuInteractionPause ||
           kind == KdLSEventContextKind_MenuInteractionPopup ||
           kind == KdLSEventContextKind_MenuInteractionOption ||
           kind == KdLSEventContextKind_MenuInteractionIndication;
}

// A missing context and a missing name both become "", which RaiseOnInstances refuses, so such an
// event reaches no global by this route.
const char* RoutingName(const KdLSEventContext* context)
{
    const char* name = context ? context->GetEventRoutingName() : nullptr;
    return name ? name : "";
}

// The section of the episode save that holds the script state.
constexpr const char* ScriptStateSection = "KdLSVirtualMachine";

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The order of the tests matters: the definition is only read from an instance that exists and is
// live.
bool IsMachine(const KdLSInstance* instance)
{
    return instance && instance->IsLive() &&
           instance->GetDefinition()->GetKind() == KdLSContainerKind_Machine;
}

} // namespace

KdLSVirtualMachineQORV::KdLSVirtualMachineQORV(int32_t stringCount, int32_t instanceCount,
                                               bool trackConstruction)
    : KdLSVirtualMachine(stringCount, VariableCapacity, VariableCapacity, VariableCapacity, instanceCount,
                         trackConstruction)
{
    KdBootManager::GetBool("Scenario_Active", m_active, true);
    KdBootManager::GetBool("Scenario_DebugActive", m_debug, false);
    KdBootManager::GetBool("DebugConsoleLog", m_consoleLog, false);
    // This has to follow the read of Scenario_DebugActive, because it passes that setting on.
    SetVerboseBinding(m_debug);
}

bool KdLSVirtualMachineQORV::LoadPack(const char* packName)
{
    KdStringCopy fileName;
    FormatPackFileName(fileName, packName, m_debug);
    return Load(PackFolder, fileName.GetText(), 0);
}

void KdLSVirtualMachineQORV::RegisterNatives()
{
    KdLSVirtualMachine::RegisterNatives();
    KdLSNativeRegistrars::RegisterAll(this);
}

void KdLSVirtualMachineQORV::ContinueTrigger(bool runNow)
{
    KdLSMachineEntry entry(m_entryState);
    // Without a host nobody could take the trigger over, so it runs here even when runNow is
    // false.
    if (runNow || !s_host) {
        RunPendingTrigger();
        return;
    }
    // The host is only asked to start a scenario when both halves are there, the trigger and the
    // instance it belongs to.
    if (GetPendingTrigger() && GetPendingInstance())
        s_host->StartScenario(*this);
}

void KdLSVirtualMachineQORV::Print(const char* text)
{
    // The text is data, never a format.
    if (m_consoleLog)
        KdLog::Printf("%s", text ? text : "");
}

bool KdLSVirtualMachineQORV::FilterEvent(const char* eventName)
{
    return std::strcmp(eventName, "OnPosition") != 0 && std::strcmp(eventName, "OnRotation") != 0 &&
           std::strcmp(eventName, "OnUpdate") != 0;
}

bool KdLSVirtualMachineQORV::RaiseOnInstances(const char* eventName, const char* pattern, bool prefixOnly)
{
    // "" is contained in every name: it would hand the event to whichever
    // machine comes first, so a context without a routing name reaches none.
    if (!pattern || pattern[0] == '\0')
        return false;
    // RaiseEvent already holds an entry on the same state when it comes here, so entries must be
    // able to nest.
    KdLSMachineEntry entry(m_entryState);
    KdLSGlobalVarArray& globals = GetVariables().GetGlobals();
    size_t patternLength = std::strlen(pattern);
    for (int32_t slot = 0; slot < globals.GetCount(); ++slot) {
        if (globals.IsFree(slot))
            continue;
        KdLSGlobalVar* global = globals.GetAt(slot);
        const char* name = global->GetName();
        // With the pattern "low", a global "lowDoor" matches either way, while "mylowDoor" matches
        // only when prefixOnly is false. Case counts in both tests.
        bool matches = prefixOnly ? std::strncmp(name, pattern, patternLength) == 0
                                  : std::strstr(name, pattern) != nullptr;
        if (!matches)
            continue;
        KdLSInstance* instance = GetInstance(global->GetValue());
        // An instance that does not take the event does not end the scan. The first one that does
        // ends it, so at most one instance gets the event and lower slots have priority.
        if (IsMachine(instance) && CallTrigger(instance, eventName, true, false))
            return true;
    }
    return false;
}

bool KdLSVirtualMachineQORV::RaiseEvent(const char* eventName)
{
    if (!m_active)
        return false;
    KdLSMachineEntry entry(m_entryState);
    // The flag also holds while an "OnNextContext" handler is on the call stack, so events raised
    // from inside that handler are routed in the same way as "OnNextContext" itself.
    bool nextContext =
        std::strcmp(eventName, "OnNextContext") == 0 || GetCallStack().IsOnStack("OnNextContext");
    bool mapValidate = std::strcmp(eventName, "OnNotepadMapValidate") == 0;
    bool externalCallback = std::strcmp(eventName, "OnExternalCallback") == 0;
    bool failQTE = std::strcmp(eventName, "OnFailQTE") == 0;

    // A global with "aeaDebug" in its name is offered the event first, whatever the context, and
    // takes it from all the routes below if it matches.
    if (RaiseOnInstances(eventName, "aeaDebug", false))
        return true;

    // No context counts as Other, which none of the branches below handles, so the event falls
    // through to the last line.
    KdLSEventContextKind kind =
        m_eventContext ? m_eventContext->GetEventContextKind() : KdLSEventContextKind_Other;
    const char* routingName = RoutingName(m_eventContext);
    // The excluded events are not dropped. With this kind, "OnNextContext" fails the later tests
    // too and ends in RouteMenu or RouteGame on the last line.
    if (kind == KdLSEventContextKind_MiniGameComponentPlayer && !nextContext && !mapValidate) {
        if (RaiseOnInstances(eventName, routingName, false))
            return true;
        return RaiseOnInstances(eventName, "lowObject", false);
    }
    // The targets go from special to general: the context's own name, then "mgiCommon", then
    // "lowObject". "OnExternalCallback" skips all three and is left to the last line.
    if (kind == KdLSEventContextKind_MiniGameInteraction && !nextContext && !mapValidate &&
        !externalCallback) {
        if (RaiseOnInstances(eventName, routingName, false) ||
            RaiseOnInstances(eventName, "mgiCommon", false))
            return true;
        return RaiseOnInstances(eventName, "lowObject", false);
    }
    // Menu contexts have no excluded events; RouteMenu itself deals with the next-context case.
    if (IsMenuInteraction(kind) || kind == KdLSEventContextKind_SaveLoad)
        return RouteMenu(eventName, nextContext);
    // There is no second target here: if no global with the routing name takes the event, it is
    // lost. "OnFailQTE" goes on to the last line instead.
    if (kind == KdLSEventContextKind_CutscenePlayer && !nextContext && !mapValidate && !failQTE)
        return RaiseOnInstances(eventName, routingName, false);
    if (kind == KdLSEventContextKind_Application)
        return RaiseOnInstances(eventName, "appMain", false);
    // An external callback raised in the game area passes this test and, on the game's machine,
    // reaches RouteGame, where "sce" globals come before "low" ones.
    if (kind == KdLSEventContextKind_AreaGame && !externalCallback)
        return RaiseOnInstances(eventName, "aeaGame", false);
    if (kind == KdLSEventContextKind_AreaMenu)
        return RaiseOnInstances(eventName, "aeaMenu", false);
    if (kind == KdLSEventContextKind_AreaPause)
        return RaiseOnInstances(eventName, "aeaPause", false);
    // What is left depends on whose machine this is, not on the context: the application's uses
    // the menu rules, any other the game rules.
    return IsApplicationMachine() ? RouteMenu(eventName, nextContext) : RouteGame(eventName);
}

bool KdLSVirtualMachineQORV::RouteGame(const char* eventName)
{
    // Scenario globals get the first chance. Only when none of them takes the event does the
    // choice between the "low" globals and the tool player's routing name matter.
    if (RaiseOnInstances(eventName, "sce", true))
        return true;
    if (!m_eventContext || m_eventContext->GetEventContextKind() != KdLSEventContextKind_HQToolPlayer)
        return RaiseOnInstances(eventName, "low", true);
    if (RaiseOnInstances(eventName, RoutingName(m_eventContext), false))
        return true;
    return RaiseOnInstances(eventName, "lowObject", false);
}

bool KdLSVirtualMachineQORV::RouteMenu(const char* eventName, bool nextContext)
{
    if (!nextContext)
        return RaiseOnInstances(eventName, RoutingName(m_eventContext), false);
    // After a context has gone, the one it leaves in front decides.
    const KdLSEventContext* below = m_eventContext ? m_eventContext->GetEventContextBelow() : nullptr;
    KdLSEventContextKind kind = below ? below->GetEventContextKind() : KdLSEventContextKind_Other;
    // This default stands when nothing lies below, when a popup does, or when the kind below is
    // not named in the tests that follow. With the pause area below, the pattern becomes
    // "aeaPause".
    const char* pattern = "lowIPopUpCallback";
    if (kind == KdLSEventContextKind_AreaMenu)
        pattern = "aeaMenu";
    else if (kind == KdLSEventContextKind_AreaPause)
        pattern = "aeaPause";
    else if (IsMenuInteraction(kind) && kind != KdLSEventContextKind_MenuInteractionPopup)
        pattern = RoutingName(below);
    return RaiseOnInstances(eventName, pattern, false);
}

bool KdLSVirtualMachineQORV::IsApplicationMachine() const
{
    // Without a host the answer is false, so RaiseEvent falls back to the game rules.
    return s_host && s_host->GetApplicationMachine() == this;
}

bool KdLSVirtualMachineQORV::HasGlobal(const char* name)
{
    return GetVariables().GetGlobals().Find(name) != nullptr;
}

void KdLSVirtualMachineQORV::SetGlobalActive(const char* name, bool flag)
{
    KdLSMachineEntry entry(m_entryState);
    if (KdLSInstance* instance = FindGlobalObject(name, "SetGlobalActive"))
        instance->SetActive(flag, this);
}

void KdLSVirtualMachineQORV::SetGlobalActiveWithPlatform(const char* name, bool flag)
{
    // Both names are checked first because SetGlobalActive logs a missing global, and here either
    // one may be absent. If both exist, both are switched.
    if (HasGlobal(name))
        SetGlobalActive(name, flag);
    KdStringCopy platformName;
    platformName.Format("%s%s", name, KdOSManager::GetPlatformName());
    if (HasGlobal(platformName.GetText()))
        SetGlobalActive(platformName.GetText(), flag);
}

void KdLSVirtualMachineQORV::ResetGlobal(const char* name, bool onlyInvalid)
{
    KdLSMachineEntry entry(m_entryState);
    if (KdLSInstance* instance = FindGlobalObject(name, "ResetGlobal"))
        instance->Reset(this, true, onlyInvalid);
}

void KdLSVirtualMachineQORV::ResetGlobalsContaining(const char* text, bool onlyInvalid)
{
    ResetMachines(text, onlyInvalid);
}

void KdLSVirtualMachineQORV::ResetAllMachines(bool onlyInvalid)
{
    ResetMachines(nullptr, onlyInvalid);
}

void KdLSVirtualMachineQORV::ResetMachines(const char* text, bool onlyInvalid)
{
    KdLSMachineEntry entry(m_entryState);
    KdLSGlobalVarArray& globals = GetVariables().GetGlobals();
    for (int32_t slot = 0; slot < globals.GetCount(); ++slot) {
        if (globals.IsFree(slot))
            continue;
        KdLSGlobalVar* global = globals.GetAt(slot);
        // A null text selects every used global, and so does "", since strstr finds it in any
        // name. RaiseOnInstances treats an empty pattern the opposite way.
        if (text && !std::strstr(global->GetName(), text))
            continue;
        KdLSInstance* instance = GetInstance(global->GetValue());
        if (IsMachine(instance))
            instance->Reset(this, true, onlyInvalid);
    }
}

KdLSVirtualMachineQORV* KdLSVirtualMachineQORV::GetCurrentMachine()
{
    if (!s_host)
        return nullptr;
    // The menu and pause areas are tested before the game area, so a pause opened while the game
    // area is still on the stack yields the application's machine.
    if (s_host->IsOnContextStack(KdLSEventContextKind_AreaMenu) ||
        s_host->IsOnContextStack(KdLSEventContextKind_AreaPause))
        return s_host->GetApplicationMachine();
    if (s_host->IsOnContextStack(KdLSEventContextKind_AreaGame))
        return s_host->GetGameMachine();
    return nullptr;
}

KdLSVirtualMachineQORV* KdLSVirtualMachineQORV::GetMachineForContext(KdLSEventContext* context)
{
    if (!s_host)
        return nullptr;
    // The context below decides, not the one passed in. With no context, or nothing below it, the
    // game area's machine is the answer.
    const KdLSEventContext* below = context ? context->GetEventContextBelow() : nullptr;
    bool menuSide = false;
    if (below) {
        const char* name = below->GetEventContextName();
        KdLSEventContextKind kind = below->GetEventContextKind();
        menuSide = (name && std::strstr(name, "MenuInteraction")) ||
                   kind == KdLSEventContextKind_UIInteractionLoaded ||
                   kind == KdLSEventContextKind_AreaMenu || kind == KdLSEventContextKind_AreaPause ||
                   kind == KdLSEventContextKind_Application;
    }
    if (!menuSide)
        return s_host->GetGameMachine();
    KdLSVirtualMachineQORV* machine = s_host->GetApplicationMachine();
    // A side effect callers depend on: RaiseEvent routes through the stored context, so the
    // application's machine must know this one first. The game area's machine keeps the context it
    // has.
    if (machine)
        machine->SetEventContext(context);
    return machine;
}

void KdLSVirtualMachineQORV::RaiseOnNextContext(KdLSEventContext* context, const char* nextName)
{
    KdLSVirtualMachineQORV* machine = GetMachineForContext(context);
    if (!machine)
        return;
    const char* contextName = context ? context->GetEventContextName() : nullptr;
    // The parameters must be in place before RaiseEvent, which offers them along with the event.
    // Missing names are passed as "".
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, contextName ? contextName : "");
    machine->SetTriggerParamString(1, nextName ? nextName : "");
    if (machine->RaiseEvent("OnNextContext"))
        machine->ContinueTrigger(true);
}

bool KdLSVirtualMachineQORV::IsSavedGlobal(int32_t slot)
{
    KdLSGlobalVarArray& globals = GetVariables().GetGlobals();
    if (slot < 0 || slot >= globals.GetCount() || globals.IsFree(slot))
        return false;
    const char* name = globals.GetAt(slot)->GetName();
    // This test has to come before the one for "low", which would accept these names as well:
    // "lowDoor" is saved, "lowObjectDoor" is not. "aeaGame" must match in full.
    if (StartsWith(name, "lowObject"))
        return false;
    return StartsWith(name, "sce") || StartsWith(name, "low") || StartsWith(name, "hq") ||
           std::strcmp(name, "aeaGame") == 0;
}

bool KdLSVirtualMachineQORV::SaveScriptState(KdSerializer& serializer)
{
    KdLSMachineEntry entry(m_entryState);
    KdLSInstancePool& pool = GetInstancePool();
    // Clears marks from an earlier run, which can be left over because a refused section returns
    // before the reset at the end.
    pool.ResetSerialization();
    KdLSGlobalVarArray& globals = GetVariables().GetGlobals();
    int32_t primitiveCount = 0;
    // This first pass only counts the primitives and marks the instances, because BeginSection
    // needs the total before anything is written.
    for (int32_t slot = 0; slot < globals.GetCount(); ++slot) {
        if (!IsSavedGlobal(slot))
            continue;
        KdLSGlobalVar* global = globals.GetAt(slot);
        if (global->IsPrimitive(this)) {
            ++primitiveCount;
            continue;
        }
        KdLSInstance* instance = GetInstance(global->GetValue());
        if (!instance) {
            KdLSLog("KdLSVirtualMachineQORV::SaveScriptState: global \"%s\" holds no object and is not saved",
                    global->GetName());
            continue;
        }
        // An instance that two globals hold is saved once, under the first name.
        KdLSInstance::SerializationRecord& record = instance->GetSerialization();
        if (record.m_state == KdLSInstance::SerializeNone) {
            record.m_state = KdLSInstance::SerializeToSave;
            record.m_name = global->GetName();
        }
    }
    // Must follow the pass above, which marks the starting instances. With 4 instances and 3
    // primitives the section is opened for 7 objects.
    int32_t instanceCount = pool.MarkForSave();
    KdSerializerSection* section =
        serializer.BeginSection(ScriptStateSection, uint32_t(instanceCount + primitiveCount));
    if (!section)
        return false;
    bool written = pool.WriteMarked(*section);
    // A global of a primitive type is an object named after it whose one
    // field, without a name, holds the value word.
    for (int32_t slot = 0; slot < globals.GetCount() && written; ++slot) {
        // IsSavedGlobal comes first because it also rules out free slots, so GetAt is only asked
        // for used ones.
        KdLSGlobalVar* global = IsSavedGlobal(slot) ? globals.GetAt(slot) : nullptr;
        if (!global || !global->IsPrimitive(this))
            continue;
        KdSerializerObject* object = section->AddObject(global->GetName());
        written = object && object->WriteString("Def", global->GetTypeName()) &&
                  object->WriteInt("", global->GetValue());
    }
    // The marks are cleared after a failed write too, so that they do not affect the next save or
    // load.
    pool.ResetSerialization();
    return written;
}

bool KdLSVirtualMachineQORV::LoadScriptState(KdSerializer& serializer)
{
    KdLSMachineEntry entry(m_entryState);
    KdLSInstancePool& pool = GetInstancePool();
    pool.ResetSerialization();
    KdSerializerSection* section = serializer.FindSection(ScriptStateSection);
    if (!section) {
        KdLSLog("KdLSVirtualMachineQORV::LoadScriptState: the buffer has no section \"%s\"",
                ScriptStateSection);
        return false;
    }
    bool loaded = true;
    KdLSGlobalVarArray& globals = GetVariables().GetGlobals();
    for (int32_t slot = 0; slot < globals.GetCount(); ++slot) {
        if (!IsSavedGlobal(slot))
            continue;
        KdLSGlobalVar* global = globals.GetAt(slot);
        KdSerializerObject* object = section->FindObject(global->GetName());
        // A missing object is no failure. It also happens when two globals share an instance,
        // which was saved under the first name only.
        if (!object)
            continue;
        const char* className = nullptr;
        if (!object->GetStringPointer("Def", className))
            className = "";
        if (global->IsPrimitive(this)) {
            int32_t value = 0;
            // The stored type must equal the global's present type before the value is read, so a
            // global whose type has changed since the save keeps its current value.
            if (std::strcmp(className, global->GetTypeName()) != 0 || !object->ReadInt("", value)) {
                KdLSLog("KdLSVirtualMachineQORV::LoadScriptState: object \"%s\" is no \"%s\"",
                        global->GetName(), global->GetTypeName());
                // One bad object makes the result false but does not stop the loop, so the
                // remaining globals are still loaded.
                loaded = false;
                continue;
            }
            global->SetValue(value, this, false);
            continue;
        }
        KdLSInstance* instance = GetInstance(global->GetValue());
        if (!instance) {
            KdLSLog("KdLSVirtualMachineQORV::LoadScriptState: global \"%s\" holds no object to load into",
                    global->GetName());
            loaded = false;
            continue;
        }
        KdLSInstance::SerializationRecord& record = instance->GetSerialization();
        // Only the first global that finds an object claims the instance; a later one holding the
        // same instance leaves that choice alone.
        if (record.m_state == KdLSInstance::SerializeNone) {
            record.m_state = KdLSInstance::SerializeToLoad;
            record.m_object = object;
        }
    }
    // The pool's load stands on the left of && so that it runs even when a global above has
    // already failed.
    loaded = pool.Load(*section) && loaded;
    pool.ResetSerialization();
    return loaded;
}
