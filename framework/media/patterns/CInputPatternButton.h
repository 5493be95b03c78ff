// The press patterns: a button or key (type 5), a button pressed by any of
// the four users (6), an arrow key chosen by direction (7), a direction of the
// pad's directional buttons (9) and a mouse click (14). Each has one state,
// detect, and reports matched on the frame of the press only.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/media/patterns/CInputPattern.h"

class CInputPatternButton : public CInputPattern {
public:
    // The any-button range is copied from the manager's button range.
    CInputPatternButton();

    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    int32_t GetButton() override { return m_pressedButton; }
    // kNoButton: the first channel of the range pressed this frame.
    void SetButton(int32_t channel) override { m_button = channel; }
    int32_t GetType() override { return kButton; }
    virtual bool Test();

protected:
    void Detect();

    KdState m_detect;
    bool m_active = false;
    int32_t m_button = kNoButton;
    int32_t m_pressedButton = kNoButton;
    int32_t m_rangeFirst = kNoButton;
    int32_t m_rangeLast = kNoButton;
};

// The first of users 0-3 who pressed the button becomes the manager's active user.
class CInputPatternButtonAnyUser : public CInputPatternButton {
public:
    int32_t GetType() override { return kButtonAnyUser; }
    bool Test() override;
};

// The arrow key of the direction; any arrow key for another direction.
class CInputPatternButtonArrow : public CInputPatternButton {
public:
    CInputPatternButtonArrow();
    void SetDirection(int32_t direction) override;
    // The direction of the arrow key pressed.
    int32_t GetDetectedDirection() override;
    // Shown in the button guide as a button.
    int32_t GetType() override { return kButton; }
};

// The pad's directional button of the direction (up, down, left or right only).
class CInputPatternPad : public CInputPattern {
public:
    CInputPatternPad();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    int32_t GetType() override { return kPad; }

private:
    void Detect();

    KdState m_detect;
    bool m_active = false;
};

class CInputPatternMouseClic : public CInputPattern {
public:
    CInputPatternMouseClic();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    // 0-2, or -1 for the first of 0, 1, 2 clicked.
    void SetMouseButton(int32_t button) override { m_mouseButton = button; }
    int32_t GetType() override { return kMouseClic; }
    virtual int32_t GetClickedButton() { return m_clickedButton; }
    virtual bool Test();

private:
    void Detect();

    KdState m_detect;
    bool m_active = false;
    int32_t m_mouseButton = -1;
    int32_t m_clickedButton = -1;
};
