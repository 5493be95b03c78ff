/*
 * Holds the typed parameters of a script event and the trigger left pending by it. A caller sets
 * the count and fills the parameters by index; the two are independent, so filling a parameter
 * does not raise the count. The setters go through Prepare, which checks the index and resets the
 * entry before the value is written.
 */
#include "framework/script/KdLSTriggerParamGroup.h"

#include <cstring>

#include "framework/script/KdLSLog.h"

KdLSTriggerParamGroup& KdLSTriggerParamGroup::operator=(const KdLSTriggerParamGroup& other)
{
    if (this == &other)
        return *this;
    m_count = other.m_count;
    m_pendingTrigger = other.m_pendingTrigger;
    m_pendingInstance = other.m_pendingInstance;
    m_pendingMachine = other.m_pendingMachine;
    // Entries from the count upward keep what this group held before: copying a count of 2 over a
    // group of 5 leaves entries 2 to 4 unchanged.
    for (int32_t i = 0; i < m_count; ++i) {
        KdLSTriggerParam& param = m_params[i];
        const KdLSTriggerParam& source = other.m_params[i];
        param.m_typeName = source.m_typeName;
        param.m_value = source.m_value;
        // Only the pointer is copied, so the native object must outlive this copy as well.
        param.m_object = source.m_object;
        param.m_text = source.m_text;
    }
    return *this;
}

void KdLSTriggerParamGroup::SetTriggerParamCount(int32_t count)
{
    if (count < 0 || count > MaxParams) {
        KdLSLog("KdLSTriggerParamGroup::SetTriggerParamCount: %d parameters (0 to %d are kept)", count,
                MaxParams);
        count = count < 0 ? 0 : MaxParams;
    }
    m_count = count;
}

// Clears the object and the number so that an entry reused with another type does not keep them
// from its previous use.
KdLSTriggerParam* KdLSTriggerParamGroup::Prepare(int32_t index, const char* typeName, const char* operation)
{
    if (index < 0 || index >= MaxParams) {
        KdLSLog("KdLSTriggerParamGroup::%s: parameter %d ignored (0 to %d exist)", operation, index,
                MaxParams - 1);
        return nullptr;
    }
    KdLSTriggerParam& param = m_params[index];
    param.m_typeName = typeName;
    param.m_object = nullptr;
    param.m_value = 0;
    return &param;
}

void KdLSTriggerParamGroup::SetTriggerParamString(int32_t index, const char* text)
{
    if (KdLSTriggerParam* param = Prepare(index, "string", "SetTriggerParamString"))
        param->m_text = text ? text : "";
}

void KdLSTriggerParamGroup::SetTriggerParamInt(int32_t index, int32_t value)
{
    if (KdLSTriggerParam* param = Prepare(index, "int", "SetTriggerParamInt"))
        param->m_value = value;
}

void KdLSTriggerParamGroup::SetTriggerParamFloat(int32_t index, float value)
{
    // Stores the bits, not a converted number: 1.0f becomes the word 1065353216, which
    // KdLSValue::ToFloat turns back.
    if (KdLSTriggerParam* param = Prepare(index, "float", "SetTriggerParamFloat"))
        std::memcpy(&param->m_value, &value, sizeof(value));
}

void KdLSTriggerParamGroup::SetTriggerParamBool(int32_t index, bool flag)
{
    if (KdLSTriggerParam* param = Prepare(index, "bool", "SetTriggerParamBool"))
        param->m_value = flag ? 1 : 0;
}

void KdLSTriggerParamGroup::SetTriggerParamObject(int32_t index, const char* className, void* object)
{
    if (KdLSTriggerParam* param = Prepare(index, className ? className : "", "SetTriggerParamObject"))
        param->m_object = object;
}

// Checks against the capacity, not the count, so a caller that wants only the event's parameters
// must stop at GetTriggerParamCount.
const KdLSTriggerParam* KdLSTriggerParamGroup::GetTriggerParam(int32_t index) const
{
    return index >= 0 && index < MaxParams ? &m_params[index] : nullptr;
}

void KdLSTriggerParamGroup::SetPending(const KdLSTriggerDef* trigger, KdLSInstance* instance,
                                       KdLSVirtualMachine* machine)
{
    // These are plain pointers, and no reference is added to the instance here.
    m_pendingTrigger = trigger;
    m_pendingInstance = instance;
    m_pendingMachine = machine;
}
