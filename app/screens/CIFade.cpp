/*
 * Turns a stored fade into an alpha that changes over time. Start records the fade and makes the
 * screen appear; OnAppearEnter then sets the final alpha or enters the one fade state, whose
 * handlers start, read and stop the timer. Render passes the current colour and alpha to the
 * shader instance and to the installed renderer.
 */
#include "app/screens/CIFade.h"

#include <algorithm>

#include "app/screens/CFade.h"
#include "app/screens/CFadeRenderer.h"
#include "engine/core/math/Vector4.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdShaderManager.h"

CIFade::CIFade() : KdInternalUserInterface("IFade", false, false, 0, 1280, 1280)
{
    m_fadeState.Init(this, &CIFade::FadeEnter, &CIFade::FadeUpdate, &CIFade::FadeExit);
}

void CIFade::OnInit()
{
    Zaviz::PDatabase* database = GetDatabase();
    Zaviz::PResult result = Zaviz::P_OK;
    m_fullScreenNode = Zaviz::Extra::createFullScreenGeometry(database, &result);
    // Leaves the instance and shader null; Render then skips the shader parameters but still calls
    // the renderer.
    if (!m_fullScreenNode) {
        KdLog::Printf("CIFade::OnInit: no full-screen geometry (%d)", int(result));
        return;
    }
    Zaviz::Extra::createSimpleFullScreenCamera(m_fullScreenNode->getParent());
    m_fullScreenInstance = m_fullScreenNode->getFirstRenderInstance();
    KdShaderManager* shaders = KdShaderManager::GetInstance();
    m_shader = shaders ? shaders->CreateShaderInstance(kShaderGroup, nullptr, database) : nullptr;
    if (m_shader && m_fullScreenInstance)
        m_fullScreenInstance->setShaderInstance(m_shader, static_cast<Zaviz::PLinkHandler*>(nullptr));
}

void CIFade::OnRelease()
{
    // The fade state is left first, then the pointers are cleared; nothing is deleted here.
    m_fade.LeaveState();
    m_shader = nullptr;
    m_fullScreenInstance = nullptr;
    m_fullScreenNode = nullptr;
}

void CIFade::Start(bool fadeIn, float duration, const float colour[3])
{
    m_fadeIn = fadeIn;
    m_duration = duration;
    for (int i = 0; i < 3; ++i)
        m_colour[i] = colour[i];
    m_colour[3] = 1.0f;
    m_timer.SetDuration(duration);
    Appear();
}

void CIFade::OnAppearEnter()
{
    if (m_duration <= 0.0f) {
        // Immediate: no timer, no division by the duration.
        m_fade.LeaveState();
        m_alpha = m_fadeIn ? 0.0f : 1.0f;
        return;
    }
    m_fade.SetState(&m_fadeState);
}

void CIFade::Hide()
{
    Disappear();
    m_fade.LeaveState();
}

void CIFade::Update()
{
    if (!IsVisible())
        return;
    // The timer moves before the base update, so the fade state reads this frame's time and not
    // the last one's.
    m_timer.Update();
    KdInternalUserInterface::Update();
}

void CIFade::Render()
{
    if (!IsVisible())
        return;
    // The fade shader's parameter 0 is the colour, parameter 1 the alpha.
    if (m_shader && m_shader->getParameterCount() >= 2) {
        m_shader->setVectorParameterAt(0,
                                       Vector4::constructXYZW(m_colour[0], m_colour[1], m_colour[2], 1.0f));
        m_shader->setFloatParameterAt(1, m_alpha);
    }
    if (CFadeRenderer* renderer = CFade::GetRenderer())
        renderer->DrawFade(m_colour, m_alpha);
}

void CIFade::FadeEnter()
{
    m_timer.Start();
    // Sets the opening alpha, replacing the final value kept from the previous fade.
    m_alpha = m_fadeIn ? 1.0f : 0.0f;
}

void CIFade::FadeUpdate()
{
    // OnAppearEnter enters this state just for a duration above 0. With 1000 and a timer value of
    // 250, t is 0.25, giving alpha 0.75 for a fade-in and 0.25 for a fade-out.
    float t = std::clamp(m_timer.GetValue() / m_duration, 0.0f, 1.0f);
    m_alpha = m_fadeIn ? 1.0f - t : t;
    if (m_timer.IsFinished())
        m_fade.LeaveState();
}

void CIFade::FadeExit()
{
    m_timer.Stop();
}
