/*
 * Runs the timed slide or fade of a hint group as a single state on a count-down timer. Setup
 * names what to move, Start stores the mode and enters the state, and each Update turns the timer
 * into a progress that blends from start to end value. Stop leaves the state without touching the
 * anchor or the alphas, so they keep their last values.
 */
#include "game/menus/guide/CGuideEffect.h"

#include "game/menus/guide/CGuideGroupUI.h"
#include "game/menus/guide/CGuideSlotUI.h"
#include "game/menus/guide/IGuideHud.h"

namespace {

// 0 when the timer starts, 1 once it has counted down to 0.
float ProgressOf(const KdTimer& timer)
{
    // With 75 of 300 ms left this gives 0.75.
    return 1.0f - timer.GetValue() / timer.GetDuration();
}

Vector3 Blend(const Vector3& from, const Vector3& to, float progress)
{
    return Vector3::add(Vector3::scale(to, progress), Vector3::scale(from, 1.0f - progress));
}

} // namespace

CGuideEffect::CGuideEffect(IGuideHud* hud) : m_hud(hud)
{
    m_timer.SetCountDown(true);
    m_timer.SetDuration(kDuration);
}

// ---- slide ----

CGuideEffectTranslate::CGuideEffectTranslate(IGuideHud* hud) : CGuideEffect(hud)
{
    m_running.Init(this, &CGuideEffectTranslate::RunningEnter, &CGuideEffectTranslate::RunningUpdate,
                   &CGuideEffectTranslate::RunningExit);
}

void CGuideEffectTranslate::Setup(IGuideHudAnchor* target, const Vector3& offset)
{
    SetTarget(target);
    m_offset = offset;
    // Setup drops an earlier place, so SetPlace has to come after it.
    m_hasPlace = false;
}

void CGuideEffectTranslate::SetPlace(const Vector3& place)
{
    m_place = place;
    m_hasPlace = true;
}

void CGuideEffectTranslate::Start(int32_t mode)
{
    // The mode is stored before the state is set because RunningEnter picks the direction from it.
    CGuideEffect::Start(mode);
    SetState(&m_running);
}

void CGuideEffectTranslate::Stop()
{
    CGuideEffect::Stop();
    LeaveState();
}

void CGuideEffectTranslate::RunningEnter()
{
    m_timer.Start();
    m_progress = 0.0f;
    // The timer is already running here, so an effect without a target or hud still reaches its
    // end and IsFinished can turn true.
    if (!m_target || !m_hud)
        return;
    const Vector3 place = m_hasPlace ? m_place : m_hud->GetAnchorTemplatePosition(m_target);
    const Vector3 shifted = Vector3::sub(place, m_offset);
    // With place x 100 and offset x 20, mode in goes from 80 to 100 and any other mode from 100 to
    // 80.
    m_from = m_mode == Mode_In ? shifted : place;
    m_to = m_mode == Mode_In ? place : shifted;
    // The start position is set at once, without waiting for the first update.
    m_hud->SetAnchorPosition(m_target, m_from);
}

void CGuideEffectTranslate::RunningUpdate()
{
    m_timer.Update();
    m_progress = ProgressOf(m_timer);
    if (m_target && m_hud)
        m_hud->SetAnchorPosition(m_target, Blend(m_from, m_to, m_progress));
}

void CGuideEffectTranslate::RunningExit()
{
    m_timer.Stop();
}

// ---- fade ----

CGuideEffectAlpha::CGuideEffectAlpha(IGuideHud* hud) : CGuideEffect(hud)
{
    m_running.Init(this, &CGuideEffectAlpha::RunningEnter, &CGuideEffectAlpha::RunningUpdate,
                   &CGuideEffectAlpha::RunningExit);
}

void CGuideEffectAlpha::Setup(IGuideHudAnchor* target, CGuideGroupUI* group)
{
    SetTarget(target);
    m_group = group;
}

void CGuideEffectAlpha::Start(int32_t mode)
{
    CGuideEffect::Start(mode);
    SetState(&m_running);
}

void CGuideEffectAlpha::Stop()
{
    CGuideEffect::Stop();
    LeaveState();
}

void CGuideEffectAlpha::RunningEnter()
{
    m_timer.Start();
    m_progress = 0.0f;
    m_from = m_mode == Mode_In ? 0.0f : 1.0f;
    m_to = m_mode == Mode_In ? 1.0f : 0.0f;
    SetGroupAlpha(m_from);
}

void CGuideEffectAlpha::RunningUpdate()
{
    m_timer.Update();
    m_progress = ProgressOf(m_timer);
    SetGroupAlpha((1.0f - m_progress) * m_from + m_progress * m_to);
}

void CGuideEffectAlpha::RunningExit()
{
    m_timer.Stop();
}

void CGuideEffectAlpha::SetGroupAlpha(float alpha)
{
    if (!m_group)
        return;
    // Slots are looked up on every call, so an instance that appears during the fade takes the
    // current alpha; slots without one are skipped.
    for (int32_t index = 0; index < m_group->GetSlotCount(); ++index)
        if (IGuideHudSlot* instance = m_group->GetSlotUI(index)->GetInstance())
            instance->SetAlpha(alpha);
}
