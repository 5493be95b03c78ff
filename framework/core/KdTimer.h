// A timer advanced by the frame clock's scaled step each time its owner
// updates it: it counts up from 0 to its duration, or down from its duration
// to 0. Times are milliseconds.
#pragma once

#include "framework/core/KdList.h"

class KdTimer {
public:
    using List = KdList<KdTimer*>;

    // A started timer is linked at the back of the owner list, when given.
    explicit KdTimer(List* ownerList = nullptr);
    // A running timer is stopped first.
    ~KdTimer();
    KdTimer(const KdTimer&) = delete;
    KdTimer& operator=(const KdTimer&) = delete;

    // Value = duration when counting down, else 0.
    void Reset();
    // Resets and unpauses; a running timer therefore restarts.
    void Start();
    // Resets, unpauses and stops.
    void Stop();
    // Advances by the clock's scaled step, bounded by 0 and the duration;
    // nothing when paused or not running.
    void Update();
    // Counting down: value <= 0; counting up: value >= duration.
    bool IsFinished() const;

    void SetPaused(bool paused) { m_paused = paused; }
    void SetCountDown(bool countDown) { m_countDown = countDown; }
    void SetDuration(float duration) { m_duration = duration; }
    void SetValue(float value) { m_value = value; }
    bool IsCountDown() const { return m_countDown; }
    bool IsRunning() const { return m_running; }
    bool IsPaused() const { return m_paused; }
    float GetValue() const { return m_value; }
    float GetDuration() const { return m_duration; }

private:
    float m_value = 0.0f;
    float m_duration = 0.0f;
    bool m_running = false;
    bool m_paused = false;
    bool m_countDown = false;
    List::Node m_node;
    List* m_ownerList;
};
