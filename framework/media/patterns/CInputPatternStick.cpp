/*
 * Recognises gestures of an analogue stick: a push or a back-and-forth sweep, a push that is held,
 * and a turn along the rim. Each class has an idle state and an attempt state; Update clears the
 * events, advances the timers, reads the stick into members and then runs the current state. An
 * attempt adds up movement or time until it matches or falls back to idle. In the sweep and the
 * turn a check timer also drops an attempt that moves less than the speed limit in one period.
 * Nothing is recognised before Start.
 */
#include "framework/media/patterns/CInputPatternStick.h"

#include <cmath>

#include "framework/media/KdInputManager.h"
#include "framework/media/patterns/CInputPatternManager.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kSweepMagnitude = 0.9f;
// A push starts the hold at 0.6 but matches from 0.8, so the clock may start while the stick is
// still on its way out.
constexpr float kPushMagnitude = 0.6f;
constexpr float kMatchMagnitude = 0.8f;
constexpr float kTurnMagnitude = 0.9f;
constexpr float kTurnStep = 0.02f;
constexpr float kTranslationCheckMs = 200.0f;
constexpr float kRotationCheckMs = 100.0f;

KdInputManager* Input()
{
    return KdInputManager::GetInstance();
}

} // namespace

// ---- stick translation ----

CInputPatternStickTranslation::CInputPatternStickTranslation()
{
    m_idle.Init(this, nullptr, &CInputPatternStickTranslation::IdleUpdate, nullptr);
    m_sweep.Init(this, &CInputPatternStickTranslation::SweepEnter,
                 &CInputPatternStickTranslation::SweepUpdate, &CInputPatternStickTranslation::SweepExit);
    m_direction = kLeftRight;
    m_checkTimer.SetDuration(kTranslationCheckMs);
}

void CInputPatternStickTranslation::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_stick = 0;
    m_speedLimit = kDefaultSpeedLimit;
    m_tolerance = 0.7f;
    m_cross = m_magnitude = m_previousMagnitude = 0.0f;
    m_travel = m_travelAtCheck = 0.0f;
    m_direction = kLeftRight;
    m_checkTimer.SetDuration(kTranslationCheckMs);
}

void CInputPatternStickTranslation::Start()
{
    m_active = true;
    m_windowTimer.SetDuration(m_timeRequired * 1000.0f);
    SetState(&m_idle);
    CInputPattern::Start();
}

void CInputPatternStickTranslation::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternStickTranslation::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_checkTimer.Update();
    m_windowTimer.Update();
    float x = 0.0f;
    float y = 0.0f;
    if (KdInputManager* input = Input())
        input->GetStick(m_stick, x, y, -1);
    m_magnitude = std::sqrt(x * x + y * y);
    // The deflection across the wanted axis. With x 0.6 and y 0.8 the distance is 1.0, but a
    // left-right sweep sees 0.8 across, beyond the default tolerance of 0.7.
    if (m_direction == kLeftRight)
        m_cross = y;
    else if (m_direction == kUpDown)
        m_cross = x;
    UpdateState();
}

// The four plain directions match straight from idle, in every update that finds the direction
// pressed, without setting m_begun or m_ended. The two sweep directions start an attempt instead.
void CInputPatternStickTranslation::IdleUpdate()
{
    switch (m_direction) {
    case kUp:
    case kDown:
    case kLeft:
    case kRight:
        if (Input() &&
            Input()->IsDirectionPressed(CInputPatternManager::GetPadDirection(m_direction), m_stick == 1, -1))
            m_matched = true;
        break;
    case kLeftRight:
    case kUpDown:
        if (std::fabs(m_cross) <= m_tolerance && std::fabs(m_magnitude) > kSweepMagnitude)
            SetState(&m_sweep);
        break;
    default:
        break;
    }
}

void CInputPatternStickTranslation::SweepEnter()
{
    m_begun = true;
    m_travel = m_travelAtCheck = 0.0f;
    m_checkTimer.Start();
    m_windowTimer.Start();
}

void CInputPatternStickTranslation::SweepUpdate()
{
    if (std::fabs(m_cross) > m_tolerance) {
        SetState(&m_idle);
        return;
    }
    // The summed change of the stick's distance from its centre: it grows
    // while the stick swings through the centre and stays flat while held.
    m_travel += std::fabs(m_magnitude - m_previousMagnitude);
    m_previousMagnitude = m_magnitude;
    // Every 200 ms the travel since the last check is held against the limit: with a limit of 0.5,
    // going from 1.2 to 1.5 ends the sweep. A limit of 0 ends none, since an absolute change is
    // never below it.
    if (m_checkTimer.IsFinished()) {
        if (std::fabs(m_travel - m_travelAtCheck) < m_speedLimit) {
            SetState(&m_idle);
            return;
        }
        m_travelAtCheck = m_travel;
        m_checkTimer.Start();
    }
    // Tested after the speed, so a sweep that just failed cannot match. The window then starts
    // again, and a sweep kept up matches once per required time.
    if (m_windowTimer.IsFinished()) {
        m_matched = true;
        m_windowTimer.Start();
    }
}

void CInputPatternStickTranslation::SweepExit()
{
    m_ended = true;
    m_checkTimer.Stop();
    m_windowTimer.Stop();
}

// ---- stick held out ----

CInputPatternStickAnyTranslation::CInputPatternStickAnyTranslation()
{
    m_idle.Init(this, nullptr, &CInputPatternStickAnyTranslation::IdleUpdate, nullptr);
    m_pushed.Init(this, &CInputPatternStickAnyTranslation::PushedEnter,
                  &CInputPatternStickAnyTranslation::PushedUpdate,
                  &CInputPatternStickAnyTranslation::PushedExit);
}

void CInputPatternStickAnyTranslation::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_stick = 0;
    m_detectedDirection = kNoDirection;
    m_magnitude = m_angle = 0.0f;
}

void CInputPatternStickAnyTranslation::Start()
{
    m_active = true;
    SetState(&m_idle);
    m_holdTimer.SetDuration(m_timeRequired * 1000.0f);
    CInputPattern::Start();
}

void CInputPatternStickAnyTranslation::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternStickAnyTranslation::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_holdTimer.Update();
    // Zeroed first, so without a manager the stick reads as centred and a running hold ends.
    m_angle = m_magnitude = 0.0f;
    if (KdInputManager* input = Input())
        input->GetStickPolar(m_stick, m_angle, m_magnitude, -1);
    UpdateState();
}

// Expects an angle from 0 to two pi: 1.0 gives kUp, and 5.8 gives kRight because it lies past 7
// pi/4, about 5.5. A negative angle passes the first test and gives kRight.
int32_t CInputPatternStickAnyTranslation::GetQuadrant(float angle)
{
    const float q = kPi / 4.0f;
    if (angle < q || angle >= 7.0f * q)
        return kRight;
    if (angle < 3.0f * q)
        return kUp;
    if (angle < 5.0f * q)
        return kLeft;
    return kDown;
}

void CInputPatternStickAnyTranslation::IdleUpdate()
{
    if (m_magnitude >= kPushMagnitude)
        SetState(&m_pushed);
}

void CInputPatternStickAnyTranslation::PushedEnter()
{
    m_begun = true;
    m_holdTimer.Start();
}

void CInputPatternStickAnyTranslation::PushedUpdate()
{
    if (m_magnitude <= kPushMagnitude) {
        SetState(&m_idle);
        return;
    }
    // Time alone is not enough: the stick must also be out to 0.8 once the hold is over. From then
    // on each such frame matches again and refreshes the direction.
    if (m_holdTimer.IsFinished() && m_magnitude >= kMatchMagnitude) {
        m_matched = true;
        m_detectedDirection = GetQuadrant(m_angle);
    }
}

void CInputPatternStickAnyTranslation::PushedExit()
{
    m_ended = true;
    m_holdTimer.Stop();
}

// ---- stick rotation ----

CInputPatternStickRotation::CInputPatternStickRotation()
{
    m_idle.Init(this, &CInputPatternStickRotation::IdleEnter, &CInputPatternStickRotation::IdleUpdate,
                nullptr);
    m_turning.Init(this, &CInputPatternStickRotation::TurningEnter,
                   &CInputPatternStickRotation::TurningUpdate, &CInputPatternStickRotation::TurningExit);
    m_direction = kClockwise;
    m_checkTimer.SetDuration(kRotationCheckMs);
}

void CInputPatternStickRotation::Reset()
{
    CInputPattern::Reset();
    m_active = false;
    m_stick = 0;
    m_speedLimit = kDefaultSpeedLimit;
    m_angleRequired = kDefaultAngleRequired;
    m_magnitude = m_angle = m_previousAngle = m_turned = m_turnedAtCheck = 0.0f;
    m_grace = false;
    m_direction = kClockwise;
    m_checkTimer.SetDuration(kRotationCheckMs);
}

void CInputPatternStickRotation::Start()
{
    m_active = true;
    SetState(&m_idle);
    CInputPattern::Start();
}

void CInputPatternStickRotation::Stop()
{
    m_active = false;
    CInputPattern::Stop();
    LeaveState();
}

void CInputPatternStickRotation::Update()
{
    ClearEvents();
    if (!m_active)
        return;
    m_checkTimer.Update();
    // Saved before the new reading, so the handlers see the change of one frame. With a stick
    // number other than 0 or 1 the angle stays and the change is 0.
    m_previousAngle = m_angle;
    if ((m_stick == 0 || m_stick == 1) && Input())
        Input()->GetStickPolar(m_stick, m_angle, m_magnitude, -1);
    UpdateState();
}

// While idle, m_grace means that no qualifying frame has come yet; while turning, it means that
// the one forgiven frame is used up.
void CInputPatternStickRotation::IdleEnter()
{
    m_grace = true;
}

void CInputPatternStickRotation::IdleUpdate()
{
    const float diff = m_angle - m_previousAngle;
    const bool qualifying = ((m_direction == kClockwise && diff < -kTurnStep) ||
                             (m_direction == kCounterClockwise && diff > kTurnStep)) &&
                            m_magnitude > kTurnMagnitude;
    if (!qualifying) {
        m_grace = true;
        return;
    }
    // Two qualifying frames in a row start an attempt.
    if (m_grace)
        m_grace = false;
    else
        SetState(&m_turning);
}

void CInputPatternStickRotation::TurningEnter()
{
    m_turned = m_turnedAtCheck = 0.0f;
    m_grace = false;
    m_begun = true;
    m_checkTimer.Start();
}

// Sums the arcs of the turn. Crossing the angle origin looks like a wrong-way jump, which the
// forgiven frame absorbs: clockwise from 0.05 to 6.23 gives a difference of 6.18, is forgiven, and
// adds an arc of about 0.10.
void CInputPatternStickRotation::TurningUpdate()
{
    const float diff = m_angle - m_previousAngle;
    const bool wrongWay =
        (m_direction == kClockwise && diff > 0.0f) || (m_direction == kCounterClockwise && diff < 0.0f);
    if (wrongWay || m_magnitude <= kTurnMagnitude) {
        // One wrong-way frame is forgiven; a second, or a stick let go, ends the attempt.
        if (m_grace || m_magnitude <= kTurnMagnitude) {
            SetState(&m_idle);
            return;
        }
        m_grace = true;
    } else if (diff != 0.0f) {
        // A frame the right way restores the forgiveness; one without movement leaves it as it is.
        m_grace = false;
    }
    // Across the angle origin only the shorter arc counts.
    float step = std::fabs(diff);
    if (step > kPi)
        step = kTwoPi - step;
    m_turned += step;
    if (m_checkTimer.IsFinished()) {
        // The absolute value matters after a match, which sets m_turned to 0 but not
        // m_turnedAtCheck: 0.3 against 6.0 would otherwise be -5.7 and end the turn even under a
        // limit of 0.
        if (std::fabs(m_turned - m_turnedAtCheck) < m_speedLimit) {
            SetState(&m_idle);
            return;
        }
        m_turnedAtCheck = m_turned;
        m_checkTimer.Start();
    }
    if (m_turned >= m_angleRequired && !m_matched) {
        // The next required angle is counted from nothing, so a stick kept turning can match
        // again; what went beyond the angle is dropped.
        m_turned = 0.0f;
        m_matched = true;
    }
}

void CInputPatternStickRotation::TurningExit()
{
    // With m_angle at 0, the next difference is measured from there and not from the stick's last
    // place. The two-frame rule of IdleUpdate keeps that one false step from starting an attempt.
    m_turned = m_angle = m_previousAngle = 0.0f;
    m_ended = true;
    m_checkTimer.Stop();
}
