// The fade screen "IFade": an internal screen holding the engine's
// full-screen geometry, whose instance draws with the shader
// "ScreenSpacePrelitUntexturedAlpha", and whose alpha a timer moves from
// opaque to transparent (fade-in) or back (fade-out). The quad keeps its
// final alpha until the screen is hidden.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdInternalUserInterface.h"

namespace Zaviz {
class PRenderInstance;
class PShaderInstance;
class PVisibleRenderNode;
} // namespace Zaviz

class CIFade : public KdInternalUserInterface {
public:
    static constexpr const char* kShaderGroup = "ScreenSpacePrelitUntexturedAlpha";

    CIFade();
    ~CIFade() override = default;

    // Stores the fade (duration in ms; 0 or less is immediate) and shows
    // the screen: an immediate fade sets its final alpha at once, any other
    // enters the fade state.
    void Start(bool fadeIn, float duration, const float colour[3]);
    // Hides the screen and ends a running fade.
    void Hide();
    // While shown: advances the timer, then the screen and its fade state.
    void Update() override;
    // While shown: the colour and alpha go to the full-screen instance's
    // shader, and the fade's renderer clears the depth and draws the quad.
    void Render() override;

    bool IsShown() const { return IsVisible(); }
    bool IsFading() const { return m_fade.GetState() == &m_fadeState; }
    float GetAlpha() const { return m_alpha; }
    const float* GetColour() const { return m_colour; }
    Zaviz::PVisibleRenderNode* GetFullScreenNode() const { return m_fullScreenNode; }
    Zaviz::PRenderInstance* GetFullScreenInstance() const { return m_fullScreenInstance; }
    Zaviz::PShaderInstance* GetShaderInstance() const { return m_shader; }

protected:
    // The full-screen geometry, its camera and the fade's shader instance.
    void OnInit() override;
    void OnRelease() override;
    // Showing: the final alpha at once, or the fade state.
    void OnAppearEnter() override;
    void OnUpdate() override { m_fade.UpdateState(); }

private:
    void FadeEnter();
    void FadeUpdate();
    void FadeExit();

    bool m_fadeIn = false;
    Zaviz::PShaderInstance* m_shader = nullptr;
    KdTimer m_timer;
    float m_colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The fade runs in a graph of its own, beside the screen's life.
    KdStateGraph m_fade;
    KdState m_fadeState;
    float m_duration = -1.0f;
    float m_alpha = 0.0f;
    Zaviz::PRenderInstance* m_fullScreenInstance = nullptr;
    Zaviz::PVisibleRenderNode* m_fullScreenNode = nullptr;
};
