/*
 * Turns raw stick, key and mouse readings into the values a continuous controller steps with. Poll
 * takes one reading, and the activity tests and getters then answer from the stored result without
 * asking the device again. Position inputs store a pair compared per axis with two thresholds;
 * rotation inputs store an angle and a magnitude compared with one. The angle change is the
 * difference between the two latest polls, so an extra poll within a frame would lose part of the
 * movement. Without an input manager the raw readings stay at zero.
 */
#include "game/exploration/controllers/continuous/CControllerContinuousInput.h"

#include <cmath>
#include <cstring>

#include "framework/media/KdInputManager.h"
#include "framework/media/KdSceneNodeTools.h"

// The match is exact and case-sensitive: "position" gives ContinuousKindNone.
int32_t ParseContinuousKind(const char* name)
{
    if (name && std::strcmp(name, "Position") == 0)
        return ContinuousKindPosition;
    if (name && std::strcmp(name, "Rotation") == 0)
        return ContinuousKindRotation;
    return ContinuousKindNone;
}

// The result can index the position pair directly; -1 makes GetAxisValue fall back to x.
int32_t ParseInputAxis(const char* name)
{
    if (name && std::strcmp(name, "X") == 0)
        return 0;
    if (name && std::strcmp(name, "Y") == 0)
        return 1;
    return -1;
}

// --- Position inputs ---------------------------------------------------------------------

void CControllerContinuousInputPosition::Reset()
{
    // The axis choice is lost here and has to be set again after a Reset, while a stick number is
    // kept.
    m_axis = -1;
    m_current[0] = m_current[1] = 0.0f;
    m_previous[0] = m_previous[1] = 0.0f;
    m_thresholdX = kDefaultThreshold;
    m_thresholdY = kDefaultThreshold;
}

bool CControllerContinuousInputPosition::IsActive() const
{
    // Each axis is tested alone and the threshold itself counts: (0.08, 0) is active, (0.07, 0.07)
    // is not, although its length is about 0.1.
    return std::fabs(m_current[0]) >= m_thresholdX || std::fabs(m_current[1]) >= m_thresholdY;
}

float CControllerContinuousInputPosition::GetValue(int32_t index) const
{
    return index == 0 || index == 1 ? m_current[index] : 0.0f;
}

float CControllerContinuousInputPosition::GetAxisValue() const
{
    return m_axis == 1 ? m_current[1] : m_current[0];
}

void CControllerContinuousInputPosition::SetCurrent(float x, float y)
{
    m_previous[0] = m_current[0];
    m_previous[1] = m_current[1];
    m_current[0] = x;
    m_current[1] = y;
}

void CControllerContinuousInputPositionStick::Poll()
{
    float x = 0.0f, y = 0.0f;
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetStick(m_stick, x, y);
    SetCurrent(x, y);
}

void CControllerContinuousInputPositionArrows::Poll()
{
    KdInputManager* input = KdInputManager::GetInstance();
    float x = 0.0f, y = 0.0f;
    if (input) {
        // The two axes are read independently, so Right with Up gives (1, 1), which is not scaled
        // back to length 1.
        if (input->IsDown(KdInputManager::kKeyLeft))
            x = -1.0f;
        else if (input->IsDown(KdInputManager::kKeyRight))
            x = 1.0f;
        if (input->IsDown(KdInputManager::kKeyUp))
            y = 1.0f;
        else if (input->IsDown(KdInputManager::kKeyDown))
            y = -1.0f;
    }
    SetCurrent(x, y);
}

CControllerContinuousInputPositionMouse::CControllerContinuousInputPositionMouse()
{
    m_columns[0] = Vector3::unitX();
    m_columns[1] = Vector3::unitY();
    m_columns[2] = Vector3::unitZ();
}

void CControllerContinuousInputPositionMouse::SetMatrix(const Vector3& c0, const Vector3& c1,
                                                        const Vector3& c2)
{
    m_columns[0] = c0;
    m_columns[1] = c1;
    m_columns[2] = c2;
}

void CControllerContinuousInputPositionMouse::Map(float mx, float my, float& x, float& y) const
{
    // With columns (2, 0), (0, -2) and (5, 7), pixel (3, 4) maps to x = 6 + 0 + 5 = 11 and y = 0 -
    // 8 + 7 = -1. The third column is the offset.
    x = m_columns[0].x * mx + m_columns[1].x * my + m_columns[2].x;
    y = m_columns[0].y * mx + m_columns[1].y * my + m_columns[2].y;
}

void CControllerContinuousInputPositionMouse::Poll()
{
    float mx = 0.0f, my = 0.0f;
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetMouseRaw(mx, my);
    // A place, not a movement: the previous value is not kept.
    Map(mx, my, m_current[0], m_current[1]);
}

// --- Rotation inputs ---------------------------------------------------------------------

void CControllerContinuousInputRotation::Reset()
{
    m_threshold = kDefaultThreshold;
    m_magnitude = m_angle = 0.0f;
    m_previousMagnitude = m_previousAngle = 0.0f;
}

float CControllerContinuousInputRotation::GetAngleDelta() const
{
    // Of the plain difference and the one between angles wrapped about 0, the smaller is the real
    // turn. From 6.2 to 0.1 the plain one is -6.1, the wrapped one about 0.18; from 3.1 to 3.2 the
    // wrapped one jumps at pi and the plain 0.1 is taken.
    const float direct = m_angle - m_previousAngle;
    const float signedWay = WrapAngleToPi(m_angle) - WrapAngleToPi(m_previousAngle);
    return std::fabs(signedWay) > std::fabs(direct) ? direct : signedWay;
}

void CControllerContinuousInputRotationStick::Poll()
{
    // The old reading must be saved before the new one replaces it, or GetAngleDelta would return
    // 0.
    m_previousMagnitude = m_magnitude;
    m_previousAngle = m_angle;
    float angle = 0.0f, magnitude = 0.0f;
    if (KdInputManager* input = KdInputManager::GetInstance())
        input->GetStickPolar(m_stick, angle, magnitude);
    m_angle = angle;
    m_magnitude = magnitude;
}

void CControllerContinuousInputRotationMouse::Reset()
{
    CControllerContinuousInputRotation::Reset();
    m_accumulated = 0.0f;
}

void CControllerContinuousInputRotationMouse::Poll()
{
    float x = 0.0f, y = 0.0f;
    bool held = false;
    if (KdInputManager* input = KdInputManager::GetInstance()) {
        // The virtual screen's size cancels out of the -1..1 position.
        input->GetMousePosition(x, y, 1280.0f, 720.0f);
        held = input->IsMouseButtonDown(0);
    }
    Step(x, y, held);
}

void CControllerContinuousInputRotationMouse::Step(float x, float y, bool held)
{
    m_previousMagnitude = m_magnitude;
    m_previousAngle = m_angle;
    // The points shift even while the button is up, so the first held step already has two real
    // movements to compare.
    m_points[0] = m_points[1];
    m_points[1] = m_points[2];
    m_points[2] = Vector3::constructXYZ(x, y, 0.0f);
    m_magnitude = 0.0f;
    if (held) {
        const Vector3 first = Vector3::sub(m_points[1], m_points[0]);
        const Vector3 second = Vector3::sub(m_points[2], m_points[1]);
        // A step of no length has no direction and adds no turn.
        if (lengthSqrVector3(first) != 0.0f && lengthSqrVector3(second) != 0.0f) {
            const Vector3 a = normalizeVector3(first);
            const Vector3 b = normalizeVector3(second);
            // For unit vectors this is the sine of the turn: right then up, (1, 0) then (0, 1),
            // adds 1, and the reverse order subtracts 1.
            m_accumulated += a.x * b.y - a.y * b.x;
        }
        m_magnitude = 1.0f;
    }
    // The angle is not wrapped and stays where it was when the button is released; only Reset
    // takes it back to 0.
    m_angle = m_accumulated;
}
