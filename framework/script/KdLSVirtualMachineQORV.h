// The game's virtual machine: the machine with the boot settings that switch
// scripts on, the pack lookup, the natives of every game class, and the
// routing of an event to the script globals that belong to the context
// raising it. The application keeps one (pack "Menu"), the game area another.
#pragma once

#include <cstdint>

#include "framework/script/KdLSEventContext.h"
#include "framework/script/KdLSVirtualMachine.h"

class KdLSMachineHost;
class KdSerializer;

class KdLSVirtualMachineQORV : public KdLSVirtualMachine {
public:
    // Globals, locals and call frames of every game machine.
    static constexpr int32_t VariableCapacity = 2048;

    // Reads Scenario_Active (default true), Scenario_DebugActive (default
    // false; it also makes the native binding report verbose) and
    // DebugConsoleLog (default false).
    KdLSVirtualMachineQORV(int32_t stringCount, int32_t instanceCount, bool trackConstruction);

    // Loads "Scenario/Pack/<pack>D.sccb" when the debug scenario is active,
    // else "<pack>R.sccb".
    virtual bool LoadPack(const char* packName);

    // The built-in natives, then every registrar of the table in its order.
    void RegisterNatives() override;
    // runNow runs the pending trigger at once; otherwise the scenario context
    // takes it (at once when no application is there to host one).
    void ContinueTrigger(bool runNow) override;
    // Writes the text as one line of the log when DebugConsoleLog is on
    // ("DebugConsole::Print" comes here), so that headless runs show what
    // scripts saw; otherwise the game prints nothing.
    void Print(const char* text) override;
    bool IsConsoleLogActive() const { return m_consoleLog; }
    void SetConsoleLogActive(bool active) { m_consoleLog = active; }
    // False for "OnPosition", "OnRotation" and "OnUpdate".
    bool FilterEvent(const char* eventName) override;

    // Offers the event, with the trigger parameters set before, to the
    // globals the event context routes it to; true when a trigger matched
    // (the caller then calls ContinueTrigger). Always false while the
    // scenario is inactive.
    bool RaiseEvent(const char* eventName);
    // Offers the event to the machine instances held by the used globals
    // whose name begins with the pattern (prefixOnly) or contains it, in slot
    // order, until one matches. An empty pattern matches no global.
    bool RaiseOnInstances(const char* eventName, const char* pattern, bool prefixOnly);
    // The context events are routed through; contexts set themselves on
    // entry and clear it on exit, the machine only keeps it.
    void SetEventContext(KdLSEventContext* context) { m_eventContext = context; }
    KdLSEventContext* GetEventContext() const { return m_eventContext; }

    bool HasGlobal(const char* name);
    // Operations on the instance a named global holds; a missing global or
    // one holding no instance is logged and skipped.
    void SetGlobalActive(const char* name, bool flag);
    // SetGlobalActive on the global of that name and on the one named after
    // it and the platform ("appMainWindows"), each when it exists.
    void SetGlobalActiveWithPlatform(const char* name, bool flag);
    void ResetGlobal(const char* name, bool onlyInvalid = false);
    // Resets (recursively) every machine held by a global whose name contains the text.
    void ResetGlobalsContaining(const char* text, bool onlyInvalid = false);
    void ResetAllMachines(bool onlyInvalid);

    // The script state of an episode save: the section "KdLSVirtualMachine"
    // with the instances the saved globals hold and everything they
    // reference (each written once), and the values of saved globals of a
    // primitive type. False when the serializer refused a write.
    bool SaveScriptState(KdSerializer& serializer);
    // Loads the section into the instances the saved globals hold, which
    // keep their identity; a global whose object is missing keeps its state.
    // False (logged) when the section is missing or something in it was
    // refused (what was sound is loaded).
    bool LoadScriptState(KdSerializer& serializer);
    // A used global whose name does not begin with "lowObject" and begins
    // with "sce", "low" or "hq", or is "aeaGame".
    bool IsSavedGlobal(int32_t slot);

    bool IsScenarioActive() const { return m_active; }
    bool IsDebugActive() const { return m_debug; }

    // The application's hooks; null (the default) when there is none.
    static void SetHost(KdLSMachineHost* host) { s_host = host; }
    static KdLSMachineHost* GetHost() { return s_host; }
    // The application's machine while the menu or pause area is on the
    // context stack, else the game area's while the game area is, else null.
    static KdLSVirtualMachineQORV* GetCurrentMachine();
    // The machine on which the context raises "OnNextContext": the
    // application's (which then routes through the context) when the context
    // below it belongs to the menus or the application, else the game area's.
    static KdLSVirtualMachineQORV* GetMachineForContext(KdLSEventContext* context);
    // Raises "OnNextContext" with (the context's name, the next name) on the
    // context's machine and runs a matched trigger at once.
    static void RaiseOnNextContext(KdLSEventContext* context, const char* nextName);

private:
    bool RouteMenu(const char* eventName, bool nextContext);
    bool RouteGame(const char* eventName);
    bool IsApplicationMachine() const;
    // Resets every machine held by a global whose name contains the text (all when null).
    void ResetMachines(const char* text, bool onlyInvalid);

    KdLSEventContext* m_eventContext = nullptr;
    bool m_active = true;
    bool m_debug = false;
    bool m_consoleLog = false;

    static inline KdLSMachineHost* s_host = nullptr;
};
