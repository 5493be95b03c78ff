// The fade every change of screen goes through: the wanted fade (direction,
// duration, colour) and the fade screen that draws it through the installed
// renderer.
#pragma once

#include "app/screens/CIFade.h"
#include "framework/core/KdSingleton.h"

class CFadeRenderer;

class CFade : public KdSingleton<CFade> {
public:
    static constexpr float kDefaultDuration = 1000.0f;

    // The fade screen is made and, when the loader runs, initialised (its
    // database "IFade" and full-screen geometry); released at destruction.
    CFade();
    ~CFade() override;

    // Wanted fade-out; nothing starts.
    void PrepareFadeOut(float duration, const float colour[3]);
    // Wanted fade-in; with startNow the screen starts at once (active unchanged).
    void PrepareFadeIn(bool startNow, float duration, const float colour[3]);
    // Starts and shows the wanted fade.
    void Start();
    void Stop();
    bool IsActive() const { return m_active != 0; }
    bool IsFading() const { return m_screen.IsFading(); }
    // The last fade was a fade-out that has ended: the screen is covered.
    bool IsFadedOut() const { return m_active && !m_fadeIn && !m_screen.IsFading(); }
    void SetRenderEnabled(bool flag) { m_renderEnabled = flag; }
    bool IsRenderEnabled() const { return m_renderEnabled != 0; }

    virtual void Update();
    virtual void Render();

    const CIFade& GetScreen() const { return m_screen; }
    static void SetRenderer(CFadeRenderer* renderer) { s_renderer = renderer; }
    static CFadeRenderer* GetRenderer() { return s_renderer; }

private:
    CIFade m_screen;
    bool m_fadeIn = false;
    float m_duration = 0.0f;
    float m_colour[3] = {0.0f, 0.0f, 0.0f};
    uint8_t m_active = 0;
    uint8_t m_renderEnabled = 1;
    bool m_initialised = false;

    static inline CFadeRenderer* s_renderer = nullptr;
};
