// The fade screen: one full-screen quad whose alpha a timer moves from
// opaque to transparent (fade-in) or back (fade-out). The quad keeps its
// final alpha until the screen is hidden.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CFadeRenderer;

class CIFade : public KdStateGraph {
public:
    CIFade();
    ~CIFade() = default;

    // Stores the fade (duration in ms; 0 or less is immediate) and shows
    // the screen: an immediate fade sets its final alpha at once, any other
    // enters the fade state.
    void Start(bool fadeIn, float duration, const float colour[3]);
    // Hides the screen and ends a running fade.
    void Hide();
    // Advances the timer, then the fade state.
    void Update();
    void Render(CFadeRenderer* renderer) const;

    bool IsShown() const { return m_shown; }
    bool IsFading() const { return GetState() == &m_fadeState; }
    float GetAlpha() const { return m_alpha; }
    const float* GetColour() const { return m_colour; }

private:
    void FadeEnter();
    void FadeUpdate();
    void FadeExit();

    bool m_fadeIn = false;
    bool m_shown = false;
    KdTimer m_timer;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_duration = -1.0f;
    float m_alpha = 0.0f;
    KdState m_fadeState;
};
