// The engine-bound frame clock: its step is the application's last frame
// duration, and each tick records the engine's raw counter.
#pragma once

#include <cstdint>

#include "framework/core/KdClock.h"

class KdClockZaviz : public KdClock {
public:
    // Seconds the last frame took. The application frame gives it; tests give
    // their own.
    using FrameDurationSource = double (*)(void* context);

    void SetFrameDurationSource(FrameDurationSource source, void* context);
    // The engine's raw counter at the last tick.
    uint64_t GetLastTickTime() const { return m_lastTickTime; }

protected:
    void RecordTime() override;
    // Without a source the step is kept as it is.
    void MeasureStep() override;

private:
    FrameDurationSource m_source = nullptr;
    void* m_sourceContext = nullptr;
    uint64_t m_lastTickTime = 0;
};
