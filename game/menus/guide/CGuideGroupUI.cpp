/*
 * Runs one hint group as a state machine and builds its on-screen parts anew for each appearance.
 * Entering Appearing takes an anchor from the HUD, picks the effect and stacks the slots; Shown
 * updates the slots until the description is detached, changes or stops being showable.
 * Disappearing then plays the effect out, and its exit gives slots and anchor back. From there the
 * group appears again, hides, or leaves the machine when no description is attached. The manager
 * must be set before Begin, because the HUD and the slots come from it.
 */
#include "game/menus/guide/CGuideGroupUI.h"

#include "framework/core/KdLog.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/guide/CGuideManager.h"
#include "game/menus/guide/IGuideHud.h"

CGuideGroupUI::CGuideGroupUI()
{
    m_hidden.Init(this, nullptr, &CGuideGroupUI::HiddenUpdate, nullptr);
    m_appearing.Init(this, &CGuideGroupUI::AppearingEnter, &CGuideGroupUI::AppearingUpdate,
                     &CGuideGroupUI::AppearingExit);
    m_shown.Init(this, nullptr, &CGuideGroupUI::ShownUpdate, nullptr);
    m_disappearing.Init(this, &CGuideGroupUI::DisappearingEnter, &CGuideGroupUI::DisappearingUpdate,
                        &CGuideGroupUI::DisappearingExit);
}

void CGuideGroupUI::Reset()
{
    // End goes first: Unbuild still needs m_anchor to hand the anchor back to the HUD.
    End();
    m_description = nullptr;
    m_anchor = nullptr;
    CGuideGroup::Reset();
}

void CGuideGroupUI::Begin()
{
    SetState(IsDescriptionShowable() ? &m_appearing : &m_hidden);
}

void CGuideGroupUI::End()
{
    LeaveState();
    // Stopped while shown or appearing, the group still holds what it built.
    Unbuild();
}

bool CGuideGroupUI::IsDescriptionShowable() const
{
    return m_description && m_description->IsEnabled() && m_description->IsVisible();
}

Vector3 CGuideGroupUI::GetAlignmentOffset(int32_t alignment, const Vector3& size)
{
    // The offset moves a slot so that the aligned edge or corner meets the running point. A slot
    // 200 wide and 40 high with alignment 4 gets (-100, 0, 40): half its width to the left, and up
    // by its full height.
    switch (alignment) {
    case 1: // TopRight
        return Vector3::constructXYZ(-size.x, 0.0f, 0.0f);
    case 2: // TopCenter
        return Vector3::constructXYZ(-size.x / 2.0f, 0.0f, 0.0f);
    case 3: // BottomRight
        return Vector3::constructXYZ(-size.x, 0.0f, size.z);
    case 4: // BottomCenter
        return Vector3::constructXYZ(-size.x / 2.0f, 0.0f, size.z);
    case 5: // BottomLeft
        return Vector3::constructXYZ(0.0f, 0.0f, size.z);
    default: // TopLeft, and no alignment
        return Vector3::constructSplat(0.0f);
    }
}

// ---- states ----

void CGuideGroupUI::HiddenUpdate()
{
    // A detached group leaves the machine here instead of waiting; the layout's LeavingUpdate
    // waits until each group is idle.
    if (!m_description)
        LeaveState();
    else if (IsDescriptionShowable())
        SetState(&m_appearing);
}

void CGuideGroupUI::AppearingEnter()
{
    // Cleared before Build reads the description, so that a change made from here on sends
    // ShownUpdate to Disappearing and the group is rebuilt.
    m_description->SetChanged(false);
    Build();
    if (m_description->GetAnchor() == GuideAnchor_Floating && m_anchor && m_manager && m_manager->GetHud())
        m_manager->GetHud()->SetAnchorPosition(m_anchor, m_description->GetFloatingPosition());
    if (m_effect)
        m_effect->Start(CGuideEffect::Mode_In);
}

void CGuideGroupUI::AppearingUpdate()
{
    if (m_effect)
        m_effect->Update();
    // Without an effect, or when Build got no anchor, the group passes to Shown at its first
    // update.
    if (!m_effect || m_effect->IsFinished())
        SetState(&m_shown);
}

void CGuideGroupUI::AppearingExit()
{
    if (m_effect)
        m_effect->Stop();
}

void CGuideGroupUI::ShownUpdate()
{
    // A changed description is not patched in place: the group disappears with its old hints and,
    // if still showable, appears again with the new ones.
    if (m_description && !m_description->IsChanged() && IsDescriptionShowable()) {
        for (int32_t index = 0; index < GetSlotCount(); ++index)
            GetSlotUI(index)->Update();
        return;
    }
    SetState(&m_disappearing);
}

void CGuideGroupUI::DisappearingEnter()
{
    // Detached slots ignore Update, so the hints keep their last text and highlight while the
    // effect plays out.
    for (int32_t index = 0; index < GetSlotCount(); ++index)
        GetSlotUI(index)->Detach();
    if (m_effect)
        m_effect->Start(CGuideEffect::Mode_Out);
}

void CGuideGroupUI::DisappearingUpdate()
{
    if (m_effect)
        m_effect->Update();
    if (m_effect && !m_effect->IsFinished())
        return;
    // Each way out of this state goes through DisappearingExit, so a group that appears again
    // builds from an empty list.
    if (!m_description)
        LeaveState();
    else
        SetState(IsDescriptionShowable() ? &m_appearing : &m_hidden);
}

void CGuideGroupUI::DisappearingExit()
{
    if (m_effect)
        m_effect->Stop();
    Unbuild();
}

// ---- building ----

void CGuideGroupUI::Build()
{
    IGuideHud* hud = m_manager ? m_manager->GetHud() : nullptr;
    if (!hud || !m_description)
        return;
    const int32_t anchorIndex = m_description->GetAnchor();
    m_anchor = hud->TakeAnchorInstance(anchorIndex);
    if (!m_anchor) {
        KdLog::Printf("CGuideGroupUI::Build: no free anchor node; the group \"%s\" is not shown",
                      m_description->GetName());
        return;
    }

    m_effect = nullptr;
    // The range test guards the index into GuideSlideOffsets. A slide with an anchor outside the
    // table leaves m_effect null, and the group comes and goes at once.
    if (m_description->GetEffectKind() == GuideEffect_Slide && anchorIndex >= 0 &&
        anchorIndex < kGuideAnchorCount) {
        m_slide.SetHud(hud);
        m_slide.Setup(m_anchor, GuideSlideOffsets[anchorIndex]);
        if (anchorIndex == GuideAnchor_Floating)
            m_slide.SetPlace(m_description->GetFloatingPosition());
        m_effect = &m_slide;
    } else if (m_description->GetEffectKind() == GuideEffect_Fade) {
        m_fade.SetHud(hud);
        m_fade.Setup(m_anchor, this);
        m_effect = &m_fade;
    }

    Vector3 running = Vector3::constructSplat(0.0f);
    const int32_t alignment = m_description->GetAlignment();
    const bool downwards = alignment == GuideAlignment_TopLeft || alignment == 1;
    for (int32_t index = 0; index < m_description->GetSlotCount(); ++index) {
        CGuideSlotUI* slot = m_manager->TakeSlotUI();
        if (!slot) {
            KdLog::Printf(
                "CGuideGroupUI::Build: all %d hints on screen are in use; the group \"%s\" shows %d",
                CGuideManager::kSlotUICount, m_description->GetName(), GetSlotCount());
            break;
        }
        // Attach precedes Build, which reads the slot's description. A slot that fails is unbuilt
        // and given back, and running stays as it was, so the next hint takes its place without a
        // gap.
        slot->Attach(m_description->GetSlotParam(index));
        if (!slot->Build(hud, m_anchor) || !AppendSlot(slot)) {
            slot->Unbuild();
            m_manager->GiveSlotUI(slot);
            continue;
        }
        const Vector3 size = slot->GetInstance()->GetSize();
        slot->GetInstance()->SetPosition(Vector3::add(running, GetAlignmentOffset(alignment, size)));
        // With top-left alignment and hints 40 high, the step is 40 + 15 = 55, which puts them at
        // z 0, -55 and -110. With bottom-left they grow upwards: 40, 95 and 150, the first 40
        // being the alignment offset.
        const float step = size.z + kSlotSpacing;
        running.z += downwards ? -step : step;
    }
}

void CGuideGroupUI::Unbuild()
{
    for (int32_t index = 0; index < GetSlotCount(); ++index) {
        CGuideSlotUI* slot = GetSlotUI(index);
        slot->Unbuild();
        if (m_manager)
            m_manager->GiveSlotUI(slot);
    }
    // The base Reset is named explicitly: this class's own would come back here through End. With
    // the list emptied and m_anchor null, a second Unbuild, as when End interrupts Disappearing,
    // gives nothing back twice.
    CGuideGroup::Reset();
    // The effects drop the anchor before it is released, since the HUD may then hand it to another
    // group.
    m_slide.SetTarget(nullptr);
    m_fade.SetTarget(nullptr);
    m_effect = nullptr;
    if (m_anchor && m_manager && m_manager->GetHud())
        m_manager->GetHud()->ReleaseAnchorInstance(m_anchor);
    m_anchor = nullptr;
}
