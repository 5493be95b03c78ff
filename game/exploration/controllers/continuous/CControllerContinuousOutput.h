// The outputs of the continuous controllers: what an input step becomes. The
// position output keeps a point within per-axis limits (x and y; z is never
// limited); the rotation output keeps an angle inside up to four ranges of
// the circle and knows up to 64 named angles ("angle events") whose crossing
// it reports. Each step runs BeginStep (start = current), ApplyDelta or
// ApplyAbsolute (pending), then Commit (current = pending) or the kind's own
// write-back, then RaiseEvent.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "game/exploration/controllers/continuous/CControllerContinuousInput.h"

class KdLSInstance;
class KdLSVirtualMachine;

class CControllerContinuousOutput {
public:
    virtual ~CControllerContinuousOutput() = default;
    virtual void Reset() = 0;
    virtual void ApplyDelta(const Vector3& delta) = 0;
    virtual void ApplyAbsolute(const Vector3& value) = 0;
    virtual void Commit() = 0;
    virtual void BeginStep() = 0;
    // The output's events as trigger calls on the instance.
    virtual void RaiseEvent(KdLSInstance* instance, KdLSVirtualMachine* machine) = 0;
    virtual int32_t GetKind() const = 0;
};

class CControllerContinuousOutputPosition : public CControllerContinuousOutput {
public:
    static constexpr float kNoLimit = 1e8f;

    void Reset() override;
    // pending = start + delta, the delta cut on x and y so that the result
    // stays within min and max (max wins when min lies above max).
    void ApplyDelta(const Vector3& delta) override;
    // pending = the value, x and y raised to min and then lowered to max.
    void ApplyAbsolute(const Vector3& value) override;
    void Commit() override { m_current = m_pending; }
    void BeginStep() override { m_start = m_current; }
    // "OnPosition"(x, y, z) of the current point.
    void RaiseEvent(KdLSInstance* instance, KdLSVirtualMachine* machine) override;
    int32_t GetKind() const override { return ContinuousKindPosition; }

    const Vector3& GetCurrent() const { return m_current; }
    void SetCurrent(const Vector3& current) { m_current = current; }
    const Vector3& GetStart() const { return m_start; }
    void SetStart(const Vector3& start) { m_start = start; }
    const Vector3& GetPending() const { return m_pending; }
    Vector3& GetMin() { return m_min; }
    Vector3& GetMax() { return m_max; }

private:
    Vector3 m_current = {};
    Vector3 m_start = {};
    Vector3 m_pending = {};
    Vector3 m_min = {};
    Vector3 m_max = {};
};

class CControllerContinuousOutputRotation : public CControllerContinuousOutput {
public:
    static constexpr int32_t kMaxEvents = 64;
    static constexpr int32_t kNameSize = 32; // 31 characters and the terminator
    static constexpr int32_t kMaxRanges = 4;
    // The arc ends are approached to within this angle.
    static constexpr float kEndMargin = 0.001f;

    struct Range {
        float min;
        float max;
    };
    struct AngleEvent {
        float angle;
        char name[kNameSize];
    };

    void Reset() override;
    // The new angle when it lies in a range; otherwise just inside the end
    // of the start's range that the step heads for.
    void ApplyDelta(const Vector3& delta) override;
    // The pending angle becomes 0, whatever the value.
    void ApplyAbsolute(const Vector3& value) override;
    void Commit() override;
    void BeginStep() override;
    // "OnRotation"(degrees) and, on a frame whose step crossed one, the first
    // crossed angle event as "OnRotationEvent"(degrees, index, name, direction).
    void RaiseEvent(KdLSInstance* instance, KdLSVirtualMachine* machine) override;
    int32_t GetKind() const override { return ContinuousKindRotation; }

    // The first range (in table order) holding the angle within the
    // tolerance; with wrap, an angle near 0 is tried again as 2 pi and one
    // near 2 pi as 0, the angle taking the value that was found. -1 when none.
    int32_t FindRange(float& angle, float tolerance, bool wrap) const;
    // The ranges of the arc of that width about the centre (radians), split
    // where it passes through 0: one to three ranges.
    void SetRange(float centre, float width);
    // False (logged) once the table holds 64 events; a name longer than 31
    // characters is cut (logged).
    bool AddAngleEvent(float angle, const char* name);
    // count events from `from` towards `to` (the last one step short of it),
    // named the prefix followed by the index; stops at the first refused.
    void AddAngleEvents(float from, float to, int32_t count, const char* prefix);
    // False (logged) for an index outside 0..63.
    bool SetAngleEventName(int32_t index, const char* name);
    // The first event (table order) that the step from start to current
    // crossed, -1 when none.
    int32_t FindCrossedEvent() const;

    float GetCurrent() const { return m_current; }
    void SetCurrent(float angle) { m_current = angle; }
    float GetStart() const { return m_start; }
    void SetStart(float angle) { m_start = angle; }
    float GetPending() const { return m_pending; }
    int32_t GetRangeCount() const { return m_rangeCount; }
    const Range& GetRange(int32_t index) const { return m_ranges[index]; }
    int32_t GetEventCount() const { return m_eventCount; }
    const AngleEvent& GetEvent(int32_t index) const { return m_events[index]; }

private:
    float m_start = 0.0f;
    float m_current = 0.0f;
    float m_pending = 0.0f;
    AngleEvent m_events[kMaxEvents] = {};
    int32_t m_eventCount = 0;
    Range m_ranges[kMaxRanges] = {};
    int32_t m_rangeCount = 0;
    // Set by BeginStep, cleared by RaiseEvent: angle events come only with a step.
    bool m_stepTaken = false;
};

// Sets the machine's trigger parameters before a trigger call; the event is
// offered to the instance alone and, when a trigger takes it, run at once.
void RaiseContinuousTrigger(KdLSVirtualMachine* machine, KdLSInstance* instance, const char* eventName);
