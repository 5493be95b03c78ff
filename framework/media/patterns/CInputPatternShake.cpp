/*
 * Detects shaking by counting sign changes of a three-axis signal during a timed window. A
 * subclass writes m_signal in its Update and only then calls the base Update, which clears the old
 * events and runs the idle or shaking state. Idle waits for an axis to pass its threshold; shaking
 * counts reversals until the window closes, decides the match and returns to idle. The stick class
 * derives its signal from timed position samples, the sensor class from readings less their rest
 * value.
 */
#include "framework/media/patterns/CInputPatternShake.h"

#include <cmath>

#include "framework/media/KdInputManager.h"

namespace {

// About 27.8 hours, long enough for the timer to serve as a clock for time stamps.
constexpr float kClockMs = 100000000.0f;
constexpr float kStickThreshold = 100.0f;
constexpr float kSensorRest = 512.0f;
// One limit per axis, in sensor units from rest: on the first axis, readings from 492 to 532 do
// not open a window.
constexpr float kSensorThresholds[3] = {20.0f, 150.0f, 70.0f};

} // namespace

// ---- shake ----

CInputPatternShake::CInputPatternShake()
{
    m_idle.Init(this, nullptr, &CInputPatternShake::IdleUpdate, nullptr);
    m_shaking.Init(this, &CInputPatternShake::ShakingEnter, &CInputPatternShake::ShakingUpdate,
                   &CInputPatternShake::ShakingExit);
}

void CInputPatternShake::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_reversals = 0;
    for (int32_t axis = 0; axis < 3; ++axis)
        m_signal[axis] = m_sign[axis] = m_previousSign[axis] = 0.0f;
}

void CInputPatternShake::Start()
{
    m_active = true;
    // Seconds to milliseconds: 1.5 gives 1500. The timer itself starts in ShakingEnter, when the
    // shake begins.
    m_windowTimer.SetDuration(m_timeRequired * 1000.0f);
    SetState(&m_idle);
    CInputPattern::Start();
}

void CInputPatternShake::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternShake::Update()
{
    // Done even when inactive, so events from the last active frame do not linger.
    ClearEvents();
    if (!m_active)
        return;
    m_windowTimer.Update();
    UpdateState();
}

void CInputPatternShake::IdleUpdate()
{
    for (int32_t axis = 0; axis < 3; ++axis)
        if (std::fabs(m_signal[axis]) > m_thresholds[axis]) {
            SetState(&m_shaking);
            return;
        }
}

void CInputPatternShake::ShakingEnter()
{
    m_windowTimer.Start();
    m_begun = true;
    m_reversals = 0;
    // With both signs at 0 the first product is 0, so the movement that opened the window is not a
    // reversal.
    for (int32_t axis = 0; axis < 3; ++axis)
        m_sign[axis] = m_previousSign[axis] = 0.0f;
}

void CInputPatternShake::ShakingUpdate()
{
    bool flipped = false;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const float value = m_signal[axis];
        // An axis at or under its threshold keeps its sign from the frame before.
        if (std::fabs(value) <= m_thresholds[axis])
            continue;
        // With a threshold of 100 and 200 required, +300, 50, -300 is a reversal, because 50 keeps
        // the sign. But +300, 150, -300 is not: 150 sets the sign to 0.
        m_sign[axis] = std::fabs(value) < m_accelerationRequired ? 0.0f : value > 0.0f ? 1.0f : -1.0f;
        if (m_sign[axis] * m_previousSign[axis] < 0.0f)
            flipped = true;
    }
    for (int32_t axis = 0; axis < 3; ++axis)
        m_previousSign[axis] = m_sign[axis];
    // Axes that flip in the same frame count once together.
    if (flipped)
        ++m_reversals;
    // Two early reversals still wait for the window to close. With fewer, the state returns to
    // idle unmatched.
    if (m_windowTimer.IsFinished()) {
        if (m_reversals >= 2 && !m_matched)
            m_matched = true;
        SetState(&m_idle);
    }
}

void CInputPatternShake::ShakingExit()
{
    m_ended = true;
    m_windowTimer.Stop();
}

// ---- stick shake ----

CInputPatternStickShake::CInputPatternStickShake()
{
    for (float& threshold : m_thresholds)
        threshold = kStickThreshold;
    m_clockTimer.SetDuration(kClockMs);
    m_sampleTimer.SetDuration(kSampleMs);
}

void CInputPatternStickShake::Reset()
{
    CInputPatternShake::Reset();
    m_positionIndex = m_positionCount = 0;
    m_velocityIndex = m_velocityCount = 0;
}

void CInputPatternStickShake::Start()
{
    m_clockTimer.Start();
    m_sampleTimer.Start();
    CInputPatternShake::Start();
}

void CInputPatternStickShake::Stop()
{
    m_clockTimer.Stop();
    m_sampleTimer.Stop();
    CInputPatternShake::Stop();
}

void CInputPatternStickShake::Update()
{
    if (m_active) {
        m_clockTimer.Update();
        m_sampleTimer.Update();
        // At most one sample per update, so slow frames stretch the interval; TakeSample therefore
        // measures time by the clock. Between samples m_signal holds its value and cannot flip.
        if (m_sampleTimer.IsFinished()) {
            TakeSample();
            m_sampleTimer.Start();
        }
    }
    CInputPatternShake::Update();
}

// Two positions make a velocity and two velocities an acceleration, so after Reset the signal
// stays 0 until the fourth sample.
void CInputPatternStickShake::TakeSample()
{
    float x = 0.0f;
    float y = 0.0f;
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetStick(m_stick, x, y, -1);
    // Positions: the last three, oldest first.
    if (m_positionIndex == 2) {
        m_positions[0] = m_positions[1];
        m_positions[1] = m_positions[2];
    }
    m_positionIndex = m_positionCount;
    m_positions[m_positionIndex] = {x, y, m_clockTimer.GetValue() / 1000.0f};
    if (m_positionIndex < 2)
        ++m_positionCount;
    if (m_positionIndex < 2)
        return;
    // Velocities: the last two.
    if (m_velocityIndex == 1)
        m_velocities[0] = m_velocities[1];
    m_velocityIndex = m_velocityCount;
    const Position& newer = m_positions[m_positionIndex];
    const Position& older = m_positions[m_positionIndex - 1];
    const float dt = newer.time - older.time;
    if (dt > 0.0f) {
        m_velocities[m_velocityIndex] = {(newer.x - older.x) / dt, (newer.y - older.y) / dt, dt};
        if (m_velocityIndex < 1)
            ++m_velocityCount;
    }
    // The acceleration between the two velocities is the signal.
    m_signal[0] = m_signal[1] = m_signal[2] = 0.0f;
    if (m_velocityIndex >= 1) {
        const Velocity& last = m_velocities[m_velocityIndex];
        const Velocity& before = m_velocities[m_velocityIndex - 1];
        const float span = last.dt + before.dt;
        if (span > 0.0f) {
            // A stick going 0 to 0.3 and back in 0.03 s steps has velocities 10 and -10, so the
            // signal is -20 / 0.06, about -333, beyond the threshold of 100.
            m_signal[0] = (last.x - before.x) / span;
            m_signal[1] = (last.y - before.y) / span;
        }
    }
}

// ---- motion-sensor shake ----

CInputPatternSixaxisShake::CInputPatternSixaxisShake()
{
    for (int32_t axis = 0; axis < 3; ++axis)
        m_thresholds[axis] = kSensorThresholds[axis];
}

void CInputPatternSixaxisShake::Reset()
{
    CInputPatternShake::Reset();
    for (int32_t axis = 0; axis < 3; ++axis)
        m_thresholds[axis] = kSensorThresholds[axis];
}

void CInputPatternSixaxisShake::Update()
{
    if (m_active) {
        // Starting at rest makes the signal 0 when there is no input manager.
        float x = kSensorRest;
        float y = kSensorRest;
        float z = kSensorRest;
        float w = kSensorRest;
        if (KdInputManager* input = KdInputManager::GetInstance())
            input->GetSensorValues(x, y, z, w, -1);
        m_signal[0] = x - kSensorRest;
        m_signal[1] = y - kSensorRest;
        m_signal[2] = z - kSensorRest;
    }
    CInputPatternShake::Update();
}
