/*
 * Supplies the default behaviour that the concrete patterns inherit and override where their
 * gesture needs it. Setters that a gesture has no use for do nothing, and queries answer a "none"
 * value, so the manager can forward a call to a pattern without knowing its type. The three event
 * flags are cleared here on Start and Stop, while the state graph does the detecting. The two name
 * tables are read by index and must stay in the order of the enumerations.
 */
#include "framework/media/patterns/CInputPattern.h"

// Indexed by Type: "StickShake" is entry 8, the value of kStickShake. A type added without its
// name here would leave a null pointer at the end of the table.
const char* const CInputPattern::InputPatternTypeNames[kTypeCount] = {"SixaxisTranslation",
                                                                      "SixaxisRotation",
                                                                      "StickTranslation",
                                                                      "StickRotation",
                                                                      "SixaxisShake",
                                                                      "Button",
                                                                      "ButtonAnyUser",
                                                                      "ButtonArrow",
                                                                      "StickShake",
                                                                      "Pad",
                                                                      "StickAnyTranslation",
                                                                      "MouseTranslation",
                                                                      "MouseRotation",
                                                                      "MouseShake",
                                                                      "MouseClic"};

// Indexed by Direction, from kUp at 0. FindDirection compares these strings exactly, so a changed
// spelling or case breaks lookups by name.
const char* const CInputPattern::InputPatternDirectionNames[kDirectionCount] = {"Up",
                                                                                "Down",
                                                                                "Left",
                                                                                "Right",
                                                                                "Forward",
                                                                                "Backward",
                                                                                "LeftRight",
                                                                                "UpDown",
                                                                                "ForwardBackward",
                                                                                "Clockwise",
                                                                                "CounterClockwise"};

// Leaves the direction and the begun and ended flags alone; a pattern that must forget its
// direction does so in its own Reset.
void CInputPattern::Reset()
{
    m_matched = false;
    m_timeRequired = 0.0f;
    m_accelerationRequired = 0.0f;
}

void CInputPattern::Start()
{
    ClearEvents();
}

void CInputPattern::Stop()
{
    ClearEvents();
}

void CInputPattern::SetSuspended(bool)
{
}

// Does not clear the event flags, so an override must call ClearEvents first, or a match would
// still read true on the next frame.
void CInputPattern::Update()
{
    UpdateState();
}

void CInputPattern::DrawDebug(int32_t, int32_t)
{
}

void CInputPattern::SetDirection(int32_t direction)
{
    m_direction = direction;
}

int32_t CInputPattern::GetButton()
{
    return kNoButton;
}

int32_t CInputPattern::GetDetectedDirection()
{
    return kNoDirection;
}

void CInputPattern::SetSpeedLimit(float)
{
}

void CInputPattern::SetTolerance(float)
{
}

void CInputPattern::SetAngleRequired(float)
{
}

void CInputPattern::SetStick(int32_t)
{
}

int32_t CInputPattern::GetStick()
{
    return -1;
}

void CInputPattern::SetAxis(int32_t)
{
}

void CInputPattern::SetButton(int32_t)
{
}

void CInputPattern::SetMouseButton(int32_t)
{
}
