/*
 * Adds a record to the real machine: events, matched triggers and prints become entries of one
 * list, in the order they happen. Raise and CallOn note the event, set its parameters, let the
 * base look for a trigger and run the match through ContinueTrigger. That override notes the
 * trigger before the base runs it, so the trigger's prints follow its own entry.
 */
#include "tests/support/game/RecordingGameMachine.h"

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMemberDef.h"
#include "framework/script/KdLSVariables.h"
#include "tests/support/game/GamePacks.h"

namespace qorvtest {

void RecordingGameMachine::Record(std::string entry)
{
    // The two lists grow together, so the same index gives an entry and its thread.
    m_record.push_back(std::move(entry));
    m_threads.push_back(std::this_thread::get_id());
}

bool RecordingGameMachine::LoadSource(const std::string& source, std::string& error)
{
    const std::vector<uint8_t> image = AssembleGamePack(source, error);
    if (image.empty())
        return false;
    if (!LoadFromMemory(image.data(), image.size())) {
        error = "the machine refused the pack";
        return false;
    }
    return true;
}

KdLSInstance* RecordingGameMachine::Global(const char* name)
{
    KdLSGlobalVar* global = GetVariables().GetGlobals().Find(name);
    return global ? GetInstance(global->GetValue()) : nullptr;
}

bool RecordingGameMachine::Raise(const char* eventName, const std::vector<std::string>& parameters)
{
    Record(std::string("event ") + eventName);
    // The parameters are set before the event is raised, so that the trigger can read them.
    SetTriggerParamCount(int32_t(parameters.size()));
    for (size_t i = 0; i < parameters.size(); ++i)
        SetTriggerParamString(int32_t(i), parameters[i].c_str());
    if (!RaiseEvent(eventName))
        return false;
    ContinueTrigger(true);
    return true;
}

bool RecordingGameMachine::CallOn(const char* globalName, const char* eventName,
                                  const std::vector<std::string>& parameters)
{
    // Noted before the lookup, so an event for a global without an instance is in the record
    // although the call returns false.
    Record(std::string("event ") + eventName + " on " + globalName);
    KdLSInstance* instance = Global(globalName);
    if (!instance)
        return false;
    SetTriggerParamCount(int32_t(parameters.size()));
    for (size_t i = 0; i < parameters.size(); ++i)
        SetTriggerParamString(int32_t(i), parameters[i].c_str());
    if (!CallTrigger(instance, eventName, true, true))
        return false;
    ContinueTrigger(true);
    return true;
}

void RecordingGameMachine::ContinueTrigger(bool runNow)
{
    const KdLSTriggerDef* trigger = GetPendingTrigger();
    KdLSInstance* instance = GetPendingInstance();
    // Without a pending trigger and instance nothing is noted, but the base is still called.
    if (trigger && instance)
        Record(std::string("trigger ") + instance->GetClassName() + "::" + trigger->GetName());
    KdLSVirtualMachineQORV::ContinueTrigger(runNow);
}

void RecordingGameMachine::Print(const char* text)
{
    // A null text is recorded as "print " with nothing after it, while the base gets the pointer
    // unchanged.
    Record(std::string("print ") + (text ? text : ""));
    KdLSVirtualMachineQORV::Print(text);
}

} // namespace qorvtest
