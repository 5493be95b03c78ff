// An input pattern recognises one gesture on one input device: a press, a
// click, a stick pushed, turned or shaken, a mouse drag, circle or scrub. Each
// pattern is a state graph stepped once a frame by Update, which first clears
// the three event flags: matched (the gesture was recognised), begun and ended
// (an attempt began or ended), so that they describe the last Update only.
// Patterns live in the pattern manager's pool and are used through handles.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"

class CInputPattern : public KdStateGraph {
public:
    static constexpr int32_t kTypeCount = 15;
    static constexpr int32_t kDirectionCount = 11;
    // A channel code that names no channel.
    static constexpr int32_t kNoButton = 9;

    enum Type : int32_t {
        kSixaxisTranslation = 0,
        kSixaxisRotation,
        kStickTranslation,
        kStickRotation,
        kSixaxisShake,
        kButton,
        kButtonAnyUser,
        kButtonArrow,
        kStickShake,
        kPad,
        kStickAnyTranslation,
        kMouseTranslation,
        kMouseRotation,
        kMouseShake,
        kMouseClic,
    };
    enum Direction : int32_t {
        kNoDirection = -1,
        kUp = 0,
        kDown,
        kLeft,
        kRight,
        kForward,
        kBackward,
        kLeftRight,
        kUpDown,
        kForwardBackward,
        kClockwise,
        kCounterClockwise,
    };

    static const char* const InputPatternTypeNames[kTypeCount];
    static const char* const InputPatternDirectionNames[kDirectionCount];

    CInputPattern() = default;
    virtual ~CInputPattern() = default;
    CInputPattern(const CInputPattern&) = delete;
    CInputPattern& operator=(const CInputPattern&) = delete;

    // Clears matched, the time required and the acceleration required.
    virtual void Reset();
    // Both clear the three event flags. A pattern's Stop clears them before
    // leaving its state, so that an attempt cut short reads ended until the
    // next Update.
    virtual void Start();
    virtual void Stop();
    virtual void SetSuspended(bool suspended);
    virtual void Update();
    virtual void DrawDebug(int32_t x, int32_t y);
    virtual void SetDirection(int32_t direction);
    // The channel of the last press; kNoButton here.
    virtual int32_t GetButton();
    virtual int32_t GetDetectedDirection();
    virtual void SetSpeedLimit(float limit);
    virtual void SetTolerance(float tolerance);
    virtual void SetAngleRequired(float radians);
    // 0 left stick, 1 right stick.
    virtual void SetStick(int32_t stick);
    virtual int32_t GetStick();
    virtual void SetAxis(int32_t axis);
    virtual void SetButton(int32_t channel);
    // 0-2, or -1 for any.
    virtual void SetMouseButton(int32_t button);
    // The type's index, except that the arrow-key button answers kButton.
    virtual int32_t GetType() = 0;

    bool IsMatched() const { return m_matched; }
    bool IsBegun() const { return m_begun; }
    bool IsEnded() const { return m_ended; }
    void SetTimeRequired(float seconds) { m_timeRequired = seconds; }
    void SetAccelerationRequired(float value) { m_accelerationRequired = value; }
    float GetTimeRequired() const { return m_timeRequired; }
    float GetAccelerationRequired() const { return m_accelerationRequired; }
    int32_t GetDirection() const { return m_direction; }

protected:
    void ClearEvents() { m_matched = m_begun = m_ended = false; }

    bool m_matched = false;
    bool m_begun = false;
    bool m_ended = false;
    float m_timeRequired = 0.0f;         // seconds
    float m_accelerationRequired = 0.0f; // the amplitude under which a shake sample has no sign
    int32_t m_direction = kNoDirection;
};
