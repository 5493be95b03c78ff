/*
 * Turns the pad's motion readings into pattern events with two small state machines, one for
 * thrusts and swings and one for tilts. Update clears the old events, advances the timers, samples
 * the sensors into members and then runs the current state, whose handlers set m_begun, m_matched
 * and m_ended. A thrust is judged once, when its 200 ms are over, and a swing matches when it has
 * lasted the required time. Tilting has no way back to idle of its own. Until Start is called,
 * Update does no more than clear events.
 */
#include "framework/media/patterns/CInputPatternSixaxis.h"

#include <cmath>

#include "framework/core/KdTimer.h"
#include "framework/core/KdTimerManager.h"
#include "framework/media/KdInputManager.h"

namespace {

constexpr float kSensorRest = 512.0f;

// A counting-up timer from the timer manager (made here when there is none,
// as in tests that run without it).
KdTimer* CreateTimer(float durationMs)
{
    KdTimerManager* timers = KdTimerManager::GetInstance();
    KdTimer* timer = timers ? timers->CreateTimer() : new KdTimer();
    timer->SetCountDown(false);
    timer->SetDuration(durationMs);
    return timer;
}

// Stops the timer and gives it back.
void DestroyTimer(KdTimer*& timer)
{
    // Picks its branch as CreateTimer does, so the manager must be present or absent just as it
    // was then.
    if (KdTimerManager* timers = KdTimerManager::GetInstance())
        timers->DestroyTimer(timer);
    else
        delete timer;
    timer = nullptr;
}

} // namespace

// ---- thrust and swing ----

CInputPatternSixaxisTranslation::CInputPatternSixaxisTranslation()
{
    m_idle.Init(this, nullptr, &CInputPatternSixaxisTranslation::IdleUpdate, nullptr);
    m_thrust.Init(this, &CInputPatternSixaxisTranslation::ThrustEnter,
                  &CInputPatternSixaxisTranslation::ThrustUpdate,
                  &CInputPatternSixaxisTranslation::ThrustExit);
    m_swing.Init(this, &CInputPatternSixaxisTranslation::SwingEnter,
                 &CInputPatternSixaxisTranslation::SwingUpdate, &CInputPatternSixaxisTranslation::SwingExit);
    m_direction = kLeft;
    m_thrustTimer = CreateTimer(kThrustMs);
    m_swingTimer = CreateTimer(0.0f);
    m_stillTimer = CreateTimer(kStillMs);
}

CInputPatternSixaxisTranslation::~CInputPatternSixaxisTranslation()
{
    DestroyTimer(m_thrustTimer);
    DestroyTimer(m_swingTimer);
    DestroyTimer(m_stillTimer);
}

void CInputPatternSixaxisTranslation::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_direction = kLeft;
    m_stillTimer->SetDuration(kStillMs);
    m_thrustTimer->SetDuration(kThrustMs);
    m_moving = m_variant = false;
    m_x = m_y = m_z = m_value = 0.0f;
    m_speedLimit = m_total = m_reference = m_travel = 0.0f;
}

void CInputPatternSixaxisTranslation::Start()
{
    m_active = true;
    // Seconds to milliseconds: 1.5 gives 1500. A later change of m_timeRequired takes effect at
    // the next Start.
    m_swingTimer->SetDuration(m_timeRequired * 1000.0f);
    SetState(&m_idle);
    CInputPattern::Start();
}

void CInputPatternSixaxisTranslation::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternSixaxisTranslation::Update()
{
    // Done before the active check, so events of an earlier frame do not linger on a stopped
    // pattern.
    ClearEvents();
    if (!m_active)
        return;
    m_thrustTimer->Update();
    m_swingTimer->Update();
    m_stillTimer->Update();
    // Without a pad the sensors read their rest value.
    float x = kSensorRest;
    float y = kSensorRest;
    float z = kSensorRest;
    float w = kSensorRest;
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetSensorValues(x, y, z, w, -1);
    m_x = x - kSensorRest;
    m_y = y - kSensorRest;
    m_z = z - kSensorRest;
    UpdateState();
}

// Chooses an attempt by the direction and the size of the reading. The sign is not tested here: a
// jerk either way starts a thrust, and ThrustUpdate tells the way from the sign of its total.
void CInputPatternSixaxisTranslation::IdleUpdate()
{
    // A vertical direction measures y + 113 or z - 113: near 0 while the pad
    // rests in either of its two holds.
    const bool yVertical = std::fabs(m_y + kGravity) > kStartReading && std::fabs(m_z) < kCrossReading;
    // The second hold, with gravity on z: at rest m_z is 113 and the difference 0. A jerk to -40
    // gives 153 and starts an attempt, provided m_y stays within 50 of zero.
    const bool zVertical = std::fabs(m_z - kGravity) > kStartReading && std::fabs(m_y) < kCrossReading;
    // For depth the cross test is turned round: the other axis must read more than 50, as it does
    // when it carries gravity's 113.
    const bool yDepth = std::fabs(m_y) > kStartReading && std::fabs(m_z) > kCrossReading;
    const bool zDepth = std::fabs(m_z) > kStartReading && std::fabs(m_y) > kCrossReading;
    switch (m_direction) {
    case kLeft:
    case kRight:
        if (std::fabs(m_x) > kStartReading)
            SetState(&m_thrust);
        break;
    case kUp:
    case kDown:
        if (yVertical) {
            m_reference = m_y;
            m_variant = true;
            SetState(&m_thrust);
        } else if (zVertical) {
            m_reference = m_z;
            m_variant = false;
            SetState(&m_thrust);
        }
        break;
    case kForward:
    case kBackward:
        if (yDepth || zDepth) {
            // True means z here, while for the vertical directions it means y. ThrustUpdate and
            // SwingUpdate rely on both meanings, so these places must change together.
            m_variant = !yDepth;
            SetState(&m_thrust);
        }
        break;
    case kLeftRight:
        if (std::fabs(m_x) > kStartReading)
            SetState(&m_swing);
        break;
    case kUpDown:
        if (yVertical || zVertical) {
            m_variant = yVertical;
            SetState(&m_swing);
        }
        break;
    case kForwardBackward:
        if (yDepth || zDepth) {
            m_variant = !yDepth;
            SetState(&m_swing);
        }
        break;
    default:
        // The turning directions have no thrust or swing.
        break;
    }
}

// Leaves m_reference alone: the vertical directions have just set it, and the others measure their
// first step from the value the last attempt left.
void CInputPatternSixaxisTranslation::ThrustEnter()
{
    m_total = m_travel = 0.0f;
    m_thrustTimer->Start();
    m_begun = true;
}

void CInputPatternSixaxisTranslation::ThrustUpdate()
{
    switch (m_direction) {
    case kLeft:
    case kRight:
        m_value = m_direction == kLeft ? -m_x : m_x;
        m_travel += std::fabs(m_value - m_reference);
        m_reference = m_value;
        break;
    case kUp:
    case kDown:
        // The two holds have opposite signs: going up, an m_y of 60 and an m_z of -60 both give
        // 173.
        if (m_variant)
            m_value = m_direction == kDown ? -(m_y + kGravity) : m_y + kGravity;
        else
            m_value = m_direction == kUp ? -(m_z - kGravity) : m_z - kGravity;
        m_travel += std::fabs(m_value - kGravity - m_reference);
        m_reference = m_value - kGravity;
        break;
    default: // forward, backward
        m_value = m_variant ? m_z : m_y;
        if (m_direction == kForward)
            m_value = -m_value;
        m_travel += std::fabs(m_value - m_reference);
        m_reference = m_value;
        break;
    }
    // One value is added per frame, so the size of the sum depends on the frame rate; the match
    // below looks at its sign alone.
    if (m_thrustTimer->GetValue() > kThrustSettleMs)
        m_total += m_value;
    if (m_thrustTimer->IsFinished()) {
        // The path shows that the pad moved, the sign that it went the wanted way: settled values
        // of 120, 60 and -30 sum to 150 and pass, while the reversed jerk sums to -150 and fails.
        if (m_travel > kThrustTravel && m_total > 0.0f)
            m_matched = true;
        SetState(&m_idle);
    }
}

void CInputPatternSixaxisTranslation::ThrustExit()
{
    m_ended = true;
    m_total = 0.0f;
    m_thrustTimer->Stop();
}

// The reading that led here was above the threshold, so the swing begins as moving and the still
// timer waits for the first drop.
void CInputPatternSixaxisTranslation::SwingEnter()
{
    m_swingTimer->Start();
    m_moving = true;
    m_begun = true;
}

// Accepts movement either way, since the sign of m_value is not used. The swing timer runs on
// through short pauses, while the still timer measures the pause itself.
void CInputPatternSixaxisTranslation::SwingUpdate()
{
    switch (m_direction) {
    case kLeftRight:
        m_value = m_x;
        break;
    case kUpDown:
        m_value = m_variant ? m_y + kGravity : m_z - kGravity;
        break;
    default: // forward and backward
        m_value = m_variant ? m_z : m_y;
        break;
    }
    if (m_moving) {
        if (std::fabs(m_value) <= kStartReading) {
            m_moving = false;
            m_stillTimer->Start();
        }
    } else {
        if (std::fabs(m_value) > kStartReading) {
            m_moving = true;
            m_stillTimer->Stop();
        }
        // Still for a second: the swing is over.
        if (m_stillTimer->IsFinished()) {
            SetState(&m_idle);
            // Without this return the swing timer could still match in the frame that gave up.
            return;
        }
    }
    if (m_swingTimer->IsFinished() && !m_matched) {
        m_matched = true;
        SetState(&m_idle);
    }
}

void CInputPatternSixaxisTranslation::SwingExit()
{
    m_ended = true;
    m_swingTimer->Stop();
    m_stillTimer->Stop();
}

// ---- tilt ----

CInputPatternSixaxisRotation::CInputPatternSixaxisRotation()
{
    m_idle.Init(this, nullptr, &CInputPatternSixaxisRotation::IdleUpdate, nullptr);
    m_tilting.Init(this, &CInputPatternSixaxisRotation::TiltingEnter,
                   &CInputPatternSixaxisRotation::TiltingUpdate, &CInputPatternSixaxisRotation::TiltingExit);
    m_direction = kClockwise;
    m_checkTimer = CreateTimer(kCheckMs);
}

CInputPatternSixaxisRotation::~CInputPatternSixaxisRotation()
{
    DestroyTimer(m_checkTimer);
}

void CInputPatternSixaxisRotation::Reset()
{
    CInputPattern::Reset();
    m_axis = 0;
    m_angle = m_previousAngle = m_travel = m_travelAtCheck = 0.0f;
    m_speedLimit = 0.0f;
    m_sampleValid = m_armed = false;
    m_direction = kClockwise;
    m_active = false;
    m_checkTimer->SetDuration(kCheckMs);
}

void CInputPatternSixaxisRotation::Start()
{
    m_active = true;
    SetState(&m_idle);
    CInputPattern::Start();
}

void CInputPatternSixaxisRotation::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternSixaxisRotation::SetAxis(int32_t axis)
{
    // Keeps m_axis a valid index into the three angles of Update.
    if (axis >= 0 && axis <= 2)
        m_axis = axis;
}

void CInputPatternSixaxisRotation::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_checkTimer->Update();
    float pitch = 0.0f;
    float roll = 0.0f;
    float yaw = 0.0f;
    KdInputManager* input = KdInputManager::GetInstance();
    // False without a pad, and on a reading that jumped since the last one.
    m_sampleValid = input && input->GetSensorTilt(pitch, roll, yaw, -1);
    if (m_sampleValid) {
        // Ordered by axis number, not in the order the call fills them: axis 2 picks pitch.
        const float angles[3] = {roll, yaw, pitch};
        m_angle = angles[m_axis];
    }
    UpdateState();
}

void CInputPatternSixaxisRotation::IdleUpdate()
{
    SetState(&m_tilting);
}

// Armed at once, so a pad already tilted can match on its first valid sample. That sample is
// measured from 0: an angle of 0.3 adds 0.3 to the travel.
void CInputPatternSixaxisRotation::TiltingEnter()
{
    m_travel = m_travelAtCheck = 0.0f;
    m_previousAngle = 0.0f;
    m_armed = true;
    m_begun = true;
    m_checkTimer->Start();
}

// Works as a latch: a tilt past 1.1 radians either way disarms, and two samples in a row on
// opposite sides of zero, such as -0.1 and 0.05, arm it again. An invalid sample changes neither
// the latch nor the travel.
void CInputPatternSixaxisRotation::TiltingUpdate()
{
    // The travel of each 100 ms is kept; a slow tilt is not abandoned.
    if (m_checkTimer->IsFinished()) {
        m_travelAtCheck = m_travel;
        m_checkTimer->Start();
    }
    if (!m_sampleValid)
        return;
    const bool armed = m_armed;
    if (armed && std::fabs(m_angle) > kTiltAngle) {
        // A tilt the wrong way uses up the arming too: for kClockwise -1.2 matches, while 1.2 just
        // disarms.
        m_armed = false;
        if ((m_direction == kClockwise && m_angle < -kTiltAngle) ||
            (m_direction == kCounterClockwise && m_angle > kTiltAngle))
            m_matched = true;
    }
    // Disarmed, the pad must pass level before another tilt counts.
    if (!armed && std::fabs(m_angle) <= kTiltAngle && m_angle * m_previousAngle < 0.0f)
        m_armed = true;
    m_travel += std::fabs(m_angle - m_previousAngle);
    m_previousAngle = m_angle;
}

void CInputPatternSixaxisRotation::TiltingExit()
{
    m_ended = true;
    m_checkTimer->Stop();
}
