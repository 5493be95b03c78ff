/*
 * Holds the point or angle that a controller drives, limits each step, and reports the result to
 * the script. A step is worked out from the start value into a pending one, so the current value
 * changes only when the pending one is written back. The rotation output also compares start with
 * current to find a crossed angle event, which is why both must survive until RaiseEvent. Angles
 * are kept in radians and converted to degrees only for the script. Reset has to run before the
 * first step, because it sets up the limits and ranges.
 */
#include "game/exploration/controllers/continuous/CControllerContinuousOutput.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSVirtualMachine.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.14159265f;
constexpr float kDegreesPerRadian = 180.0f / kPi;
// Three quarters of a turn: a step this long between 0 and 2 pi went through 0.
constexpr float kThroughZero = 4.71238898f;
// A step below this size heads for no end in particular.
constexpr float kNoDirection = 1e-5f;

// Copies the text into the buffer, cut to fit; false when it was cut.
bool CopyName(char (&buffer)[CControllerContinuousOutputRotation::kNameSize], const char* text)
{
    // A null text is treated as an empty name.
    const char* source = text ? text : "";
    const size_t length = std::strlen(source);
    // One byte is held back for the terminator, so a 40-character name keeps its first 31
    // characters.
    const size_t kept = length < sizeof(buffer) - 1 ? length : sizeof(buffer) - 1;
    std::memcpy(buffer, source, kept);
    buffer[kept] = '\0';
    return kept == length;
}

} // namespace

void RaiseContinuousTrigger(KdLSVirtualMachine* machine, KdLSInstance* instance, const char* eventName)
{
    // The trigger is continued only when CallTrigger accepted it; with a null machine or instance
    // nothing is raised.
    if (machine && instance && machine->CallTrigger(instance, eventName, false, false))
        machine->ContinueTrigger(true);
}

// --- Position ------------------------------------------------------------------------------

void CControllerContinuousOutputPosition::Reset()
{
    m_current = m_start = m_pending = Vector3::constructSplat(0.0f);
    m_min = Vector3::constructSplat(-kNoLimit);
    m_max = Vector3::constructSplat(kNoLimit);
}

void CControllerContinuousOutputPosition::ApplyDelta(const Vector3& delta)
{
    // The limits are applied to the delta, not to the start: from x = 4 with max 5, a delta of 3
    // reaches 7 and is cut to 1, giving 5. A start already outside is pulled back to the limit
    // even by a zero delta.
    Vector3 limited = delta;
    const Vector3 reached = Vector3::add(m_start, delta);
    // Both tests look at the point as first reached, so max wins when min lies above it.
    if (reached.x < m_min.x)
        limited.x = m_min.x - m_start.x;
    if (reached.x > m_max.x)
        limited.x = m_max.x - m_start.x;
    if (reached.y < m_min.y)
        limited.y = m_min.y - m_start.y;
    if (reached.y > m_max.y)
        limited.y = m_max.y - m_start.y;
    m_pending = Vector3::add(m_start, limited);
}

void CControllerContinuousOutputPosition::ApplyAbsolute(const Vector3& value)
{
    // Copying the whole value first carries z through unlimited. With min 6 and max 2 the outer
    // fmin decides, and the result is 2.
    m_pending = value;
    m_pending.x = std::fmin(std::fmax(value.x, m_min.x), m_max.x);
    m_pending.y = std::fmin(std::fmax(value.y, m_min.y), m_max.y);
}

void CControllerContinuousOutputPosition::RaiseEvent(KdLSInstance* instance, KdLSVirtualMachine* machine)
{
    if (!machine)
        return;
    machine->SetTriggerParamCount(3);
    machine->SetTriggerParamFloat(0, m_current.x);
    machine->SetTriggerParamFloat(1, m_current.y);
    machine->SetTriggerParamFloat(2, m_current.z);
    RaiseContinuousTrigger(machine, instance, "OnPosition");
}

// --- Rotation ------------------------------------------------------------------------------

void CControllerContinuousOutputRotation::Reset()
{
    m_start = m_current = m_pending = 0.0f;
    // All slots are cleared, not just those counted, because SetAngleEventName can name a slot
    // that no event uses yet.
    for (AngleEvent& event : m_events) {
        event.angle = 0.0f;
        event.name[0] = '\0';
    }
    m_eventCount = 0;
    // The full circle is one range, so a fresh output accepts every wrapped angle. With a range
    // count of 0, as before the first Reset, ApplyDelta would hold the angle at its start.
    m_ranges[0] = {0.0f, kTwoPi};
    m_rangeCount = 1;
    m_stepTaken = false;
}

void CControllerContinuousOutputRotation::BeginStep()
{
    m_start = m_current;
    m_stepTaken = true;
}

void CControllerContinuousOutputRotation::Commit()
{
    // Wrapping here keeps the current angle within one turn, which FindCrossedEvent relies on to
    // recognise a pass through 0.
    m_current = WrapAngleTo2Pi(m_pending);
}

void CControllerContinuousOutputRotation::ApplyAbsolute(const Vector3&)
{
    m_pending = 0.0f;
}

int32_t CControllerContinuousOutputRotation::FindRange(float& angle, float tolerance, bool wrap) const
{
    // Both ends belong to a range, even with a tolerance of 0.
    for (int32_t i = 0; i < m_rangeCount; ++i) {
        if (m_ranges[i].min - tolerance <= angle && angle <= m_ranges[i].max + tolerance)
            return i;
    }
    if (!wrap)
        return -1;
    // 0 and 2 pi are the same direction but different numbers. With a range from 5 to 2 pi and a
    // tolerance of 0.001, the angle 0.0005 fails at first, is retried as 2 pi and is found.
    float retried;
    if (angle > -tolerance && angle < tolerance)
        retried = kTwoPi;
    else if (angle > kTwoPi - tolerance && angle < kTwoPi + tolerance)
        retried = 0.0f;
    else
        return -1;
    // The retry passes wrap as false, which limits the recursion to one level. The caller's angle
    // changes only when the retry succeeds.
    const int32_t found = FindRange(retried, tolerance, false);
    if (found >= 0)
        angle = retried;
    return found;
}

void CControllerContinuousOutputRotation::ApplyDelta(const Vector3& delta)
{
    // Only the angle reached is tested, not the path to it.
    float reached = WrapAngleTo2Pi(m_start + delta.x);
    if (FindRange(reached, 0.0f, false) >= 0) {
        m_pending = reached;
        return;
    }
    // FindRange may rewrite its argument from 0 to 2 pi or back, so it works on a copy and m_start
    // stays intact for the crossing test. The margin lets a start resting just outside an end
    // still count as in its range.
    float start = m_start;
    const int32_t range = FindRange(start, kEndMargin, true);
    if (range < 0) {
        // The start lies in no range (the ranges changed under it): the
        // nearest end of any range, just inside it.
        float nearest = -1.0f;
        // A negative nearest means that no end has been measured yet. For a start of 2 and a range
        // from 0 to 1 the distances are 2 and 1, so the pending angle becomes 0.999. On a tie the
        // end measured first is kept.
        for (int32_t i = 0; i < m_rangeCount; ++i) {
            const float toMin = ShortestAngleBetween(start, m_ranges[i].min, nullptr);
            const float toMax = ShortestAngleBetween(start, m_ranges[i].max, nullptr);
            if (nearest < 0.0f || toMin < nearest) {
                nearest = toMin;
                m_pending = m_ranges[i].min + kEndMargin;
            }
            if (toMax < nearest) {
                nearest = toMax;
                m_pending = m_ranges[i].max - kEndMargin;
            }
        }
        // Without ranges there is no end to move to, and the angle stays put.
        if (nearest < 0.0f)
            m_pending = start;
        return;
    }
    const float lo = m_ranges[range].min;
    const float hi = m_ranges[range].max;
    // Reached when the start sits slightly outside an end and the step is almost nothing: at
    // 1.0005 with a range from 0 to 1, the upper end is nearer and the result is 0.999. A tie goes
    // to the lower end.
    if (std::fabs(delta.x) < kNoDirection) {
        const float toHi = ShortestAngleBetween(start, hi, nullptr);
        const float toLo = ShortestAngleBetween(start, lo, nullptr);
        m_pending = toLo > toHi ? hi - kEndMargin : lo + kEndMargin;
    } else {
        // From 0.5 in a range from 0 to 1, a delta of 1 reaches 1.5, which is outside, so the
        // angle stops at 0.999; a delta of -1 stops at 0.001.
        m_pending = delta.x > 0.0f ? hi - kEndMargin : lo + kEndMargin;
    }
}

// The new ranges replace the old ones from slot 0. The current angle is not moved here; the next
// ApplyDelta brings it back if it now lies outside.
void CControllerContinuousOutputRotation::SetRange(float centre, float width)
{
    const float lo = centre - width / 2.0f;
    const float hi = centre + width / 2.0f;
    const float wrappedLo = WrapAngleTo2Pi(lo);
    const float wrappedHi = WrapAngleTo2Pi(hi);
    int32_t current = 0;
    m_ranges[0].min = wrappedLo;
    // An end that wrapping changed lies beyond 0 or 2 pi. Centre 0 and width 2 give -1 to 1: the
    // lower end wraps to about 5.28, so the ranges are 5.28 to 2 pi and 0 to 1.
    if (wrappedLo != lo) {
        m_ranges[0].max = kTwoPi;
        current = 1;
        m_ranges[1].min = 0.0f;
    }
    // If both ends wrap, as with centre pi and width 8, the table holds three ranges, the middle
    // one being the full circle; that still fits its four slots.
    if (wrappedHi != hi) {
        m_ranges[current].max = kTwoPi;
        m_ranges[current + 1] = {0.0f, wrappedHi};
        m_rangeCount = current + 2;
    } else {
        m_ranges[current].max = wrappedHi;
        m_rangeCount = current + 1;
    }
}

bool CControllerContinuousOutputRotation::AddAngleEvent(float angle, const char* name)
{
    if (m_eventCount >= kMaxEvents) {
        KdLog::Warning("CControllerContinuousOutputRotation",
                       "AddAngleEvent: the table holds its %d events, \"%.31s\" is refused", kMaxEvents,
                       name ? name : "");
        return false;
    }
    // The angle is stored as given, in radians and without wrapping. It is later compared with
    // committed angles, so it should lie between 0 and 2 pi.
    AngleEvent& event = m_events[m_eventCount++];
    event.angle = angle;
    if (!CopyName(event.name, name))
        KdLog::Warning("CControllerContinuousOutputRotation", "AddAngleEvent: the name was cut to \"%s\"",
                       event.name);
    return true;
}

void CControllerContinuousOutputRotation::AddAngleEvents(float from, float to, int32_t count,
                                                         const char* prefix)
{
    for (int32_t i = 0; i < count; ++i) {
        // Four events from 0 to 2 pi land at 0, pi/2, pi and 3 pi/2, so a full circle gets no
        // second event at its closing point. A count of 0 or less skips the loop, and with it the
        // division.
        const float e = float(i) / float(count);
        char name[64];
        std::snprintf(name, sizeof(name), "%s%d", prefix ? prefix : "", i);
        // A name cut by the buffer above is cut further by AddAngleEvent.
        if (!AddAngleEvent((1.0f - e) * from + e * to, name))
            return;
    }
}

bool CControllerContinuousOutputRotation::SetAngleEventName(int32_t index, const char* name)
{
    // The bound is the table size, not the event count. Naming an unused slot does not create an
    // event, and AddAngleEvent overwrites that name when it takes the slot.
    if (index < 0 || index >= kMaxEvents) {
        KdLog::Warning("CControllerContinuousOutputRotation", "SetAngleEventName: index %d is outside 0..%d",
                       index, kMaxEvents - 1);
        return false;
    }
    if (!CopyName(m_events[index].name, name))
        KdLog::Warning("CControllerContinuousOutputRotation", "SetAngleEventName: the name was cut to \"%s\"",
                       m_events[index].name);
    return true;
}

int32_t CControllerContinuousOutputRotation::FindCrossedEvent() const
{
    // The difference is not wrapped on purpose: a step from 6.2 to 0.1 measures 6.1, and that
    // large jump is the sign of a pass through 0.
    const float travelled = std::fabs(m_current - m_start);
    for (int32_t i = 0; i < m_eventCount; ++i) {
        const float angle = m_events[i].angle;
        bool crossed;
        // An event at exactly 0 sits on the seam and is recognised by the jump alone. Other events
        // need a step shorter than half a turn, or the jump would seem to cross everything between
        // its ends. The start is excluded and the arrival included: with an event at 2, the step 1
        // to 2 reports it and the step 2 to 3 does not.
        if (angle == 0.0f)
            crossed = travelled > kThroughZero;
        else
            crossed = travelled < kPi &&
                      ((m_start < angle && angle <= m_current) || (m_current <= angle && angle < m_start));
        if (crossed)
            return i;
    }
    return -1;
}

void CControllerContinuousOutputRotation::RaiseEvent(KdLSInstance* instance, KdLSVirtualMachine* machine)
{
    // Waiting keeps the last step's angles: only a frame with a step of its
    // own reports a crossing, so one crossing gives one event.
    const int32_t index = m_stepTaken ? FindCrossedEvent() : -1;
    // Cleared before the machine test, so a step taken without a machine is not reported later.
    m_stepTaken = false;
    if (!machine)
        return;
    // Taken before "OnRotation" runs: its trigger may start the controller afresh.
    AngleEvent crossed = {};
    if (index >= 0)
        crossed = m_events[index];
    const int32_t direction = m_start < m_current ? 1 : (m_start > m_current ? -1 : 0);
    machine->SetTriggerParamCount(1);
    machine->SetTriggerParamFloat(0, m_current * kDegreesPerRadian);
    RaiseContinuousTrigger(machine, instance, "OnRotation");
    if (index < 0)
        return;
    // The parameters are set afresh because "OnRotation" used the same slots with a count of 1.
    machine->SetTriggerParamCount(4);
    machine->SetTriggerParamFloat(0, crossed.angle * kDegreesPerRadian);
    machine->SetTriggerParamInt(1, index);
    machine->SetTriggerParamString(2, crossed.name);
    machine->SetTriggerParamInt(3, direction);
    RaiseContinuousTrigger(machine, instance, "OnRotationEvent");
}
