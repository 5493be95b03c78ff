// The typed parameters of the next script event (up to 8) and the trigger
// that the last event matched. The virtual machine is one; the scenario
// context keeps a copy to run a trigger later, which is why the group also
// names the machine the pending trigger belongs to.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"
#include "framework/script/KdLSMemberDef.h"

class KdLSInstance;
class KdLSTriggerDef;
class KdLSVirtualMachine;

struct KdLSTriggerParam {
    // A "string" parameter's text; longer texts are cut to 511 characters.
    KdStringStatic<512> m_text;
    // An object parameter's native object.
    void* m_object = nullptr;
    // An "int", the bits of a "float", or a "bool" as 1 or 0.
    int32_t m_value = 0;
    // "string", "int", "float", "bool" or a class name (copied, so that a
    // copy of the group never points at its caller's text).
    KdStringStatic<KdLSNameSize> m_typeName;
};

class KdLSTriggerParamGroup {
public:
    static constexpr int32_t MaxParams = 8;

    KdLSTriggerParamGroup() = default;
    KdLSTriggerParamGroup(const KdLSTriggerParamGroup& other) { *this = other; }
    // Copies the count, the pending trigger, instance and machine, and the
    // first count parameters with their type names.
    KdLSTriggerParamGroup& operator=(const KdLSTriggerParamGroup& other);

    // Indices outside 0..7 and counts outside 0..8 come from scripts too:
    // they are refused with a log line (a count above 8 becomes 8).
    void SetTriggerParamCount(int32_t count);
    void SetTriggerParamString(int32_t index, const char* text);
    void SetTriggerParamInt(int32_t index, int32_t value);
    void SetTriggerParamFloat(int32_t index, float value);
    void SetTriggerParamBool(int32_t index, bool flag);
    void SetTriggerParamObject(int32_t index, const char* className, void* object);

    int32_t GetTriggerParamCount() const { return m_count; }
    // The parameter at that index, null outside 0..7.
    const KdLSTriggerParam* GetTriggerParam(int32_t index) const;

    const KdLSTriggerDef* GetPendingTrigger() const { return m_pendingTrigger; }
    KdLSInstance* GetPendingInstance() const { return m_pendingInstance; }
    // The machine whose CallTrigger matched the pending trigger.
    KdLSVirtualMachine* GetPendingMachine() const { return m_pendingMachine; }

protected:
    void SetPending(const KdLSTriggerDef* trigger, KdLSInstance* instance, KdLSVirtualMachine* machine);
    void ClearPending() { SetPending(nullptr, nullptr, nullptr); }

private:
    // The parameter to fill with that type, null (logged) for a bad index.
    KdLSTriggerParam* Prepare(int32_t index, const char* typeName, const char* operation);

    KdLSTriggerParam m_params[MaxParams];
    int32_t m_count = 0;
    const KdLSTriggerDef* m_pendingTrigger = nullptr;
    KdLSInstance* m_pendingInstance = nullptr;
    KdLSVirtualMachine* m_pendingMachine = nullptr;
};
