/*
 * Runs a page through its slides and hands over to the component's ready state in between. The
 * slide-in plays an animation, waits for it to finish and enters the ready state; Advance later
 * picks the main or the closing state, and the closing slide ends in OnSlideOutDone, which each
 * concrete kind supplies. The side is shared by both slides and cleared after each, so it can be
 * set anew or chosen from the layout. The tab guide of a book with pages of its own follows at the
 * end.
 */
#include "game/components/book/CComponentBookPage.h"

#include <cstring>

#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"

namespace {

// A missing object or an unknown animation name is skipped quietly, so a page without that art
// still works.
void Play(KdAnimatedObject* object, const char* name)
{
    if (Zaviz::PAnimation* animation = object ? object->FindAnimation(name) : nullptr)
        object->PlayAnimation(animation, false, false);
}

} // namespace

CComponentBookPage::CComponentBookPage()
{
    // The handlers named here are virtual, so a pointer to one reaches the override of the derived
    // page.
    m_slideInState.Init(this, &CComponentBookPage::SlideIn, &CComponentBookPage::UpdateSlideIn,
                        &CComponentBookPage::EndSlideIn);
    m_mainState.Init(this, &CComponentBookPage::EnterMain, &CComponentBookPage::UpdateMain,
                     &CComponentBookPage::ExitMain);
    m_closingState.Init(this, &CComponentBookPage::SlideOut, &CComponentBookPage::UpdateSlideOut,
                        &CComponentBookPage::ResetSlideSide);
}

void CComponentBookPage::Start()
{
    m_activeAreaAnimated = true;
    CComponent::Start();
    m_pageObject = FindPageAnimatedObject();
    m_activeAreaObject = m_bookHud ? m_bookHud->FindAnimatedObject("ActiveAreaCenter") : nullptr;
    if (m_hud)
        m_hud->Appear();
}

void CComponentBookPage::Stop()
{
    // The state is left while the HUD and the base component are still up, before either is shut
    // down.
    LeaveState();
    if (m_hud)
        m_hud->Disappear();
    CComponent::Stop();
    m_activeAreaAnimated = false;
}

void CComponentBookPage::Pause(bool paused)
{
    if (m_hud)
        m_hud->SetPaused(paused);
    if (m_bookHud)
        m_bookHud->SetPaused(paused);
    CComponent::Pause(paused);
}

void CComponentBookPage::Update()
{
    UpdateState();
    if (m_hud)
        m_hud->UpdateAnimations(true);
    CComponent::Update();
}

void CComponentBookPage::Render()
{
    if (m_hud)
        m_hud->Render();
    CComponent::Render();
}

void CComponentBookPage::Advance()
{
    if (IsCloseRequested())
        EnterClosingState();
    else
        EnterMainState();
}

void CComponentBookPage::PlayPageAnimation(const char* name)
{
    Play(m_pageObject, name);
    if (m_activeAreaAnimated)
        Play(m_activeAreaObject, name);
}

bool CComponentBookPage::ArePageAnimationsFinished() const
{
    // A missing object counts as finished; otherwise a page without a HUD would wait in its slide
    // for ever.
    if (m_pageObject && !m_pageObject->IsAnimationFinished())
        return false;
    return !(m_activeAreaObject && m_activeAreaAnimated && !m_activeAreaObject->IsAnimationFinished());
}

void CComponentBookPage::UpdateSlideIn()
{
    if (ArePageAnimationsFinished())
        EnterReadyState();
}

void CComponentBookPage::UpdateSlideOut()
{
    if (ArePageAnimationsFinished())
        OnSlideOutDone();
}

void CComponentBookPage::Slide(bool in)
{
    // A side set beforehand by the book player wins over the step's layout.
    if (m_side == kNoSide)
        ChooseSide(in);
    PlayPageAnimation(GetSlideAnimationName(in));
}

void CComponentBookPage::ChooseSide(bool in)
{
    const CComponentParamIn* input = GetStep() ? GetStep()->GetParamIn() : nullptr;
    const bool left = input && std::strcmp(input->GetLayout(), "L") == 0;
    // The side is really a direction of travel: 0 moves the page rightwards, 1 leftwards. For "L"
    // coming in, true == true gives 0, "LeftToCenter"; going out, true == false gives 1,
    // "CenterToLeft".
    m_side = left == in ? 0 : 1;
}

const char* CComponentBookPage::GetSlideAnimationName(bool in) const
{
    if (m_side == 0)
        return in ? "LeftToCenter" : "CenterToRight";
    if (m_side == 1)
        return in ? "RightToCenter" : "CenterToLeft";
    return "Invalid";
}

KdAnimatedObject* CComponentBookPage::FindPageAnimatedObject() const
{
    return m_hud ? m_hud->FindAnimatedObject("PointRoot") : nullptr;
}

void CComponentBook::ShowGuide()
{
    // The groups are looked up by name, so these names must match those the owner gave its layout;
    // an owner without them just shows no tab hints.
    if (CGuideGroupParam* previous = FindGuideGroup("TabPrevGroup")) {
        previous->AddSlot(KdUserCommandManagerQORV::kBookTabPrev, "HBook_TabPrev", GuideGesture_None, 2);
        previous->SetEnabled(true);
    }
    if (CGuideGroupParam* next = FindGuideGroup("TabNextGroup")) {
        next->AddSlot(KdUserCommandManagerQORV::kBookTabNext, "HBook_TabNext", GuideGesture_None, 3);
        next->SetEnabled(true);
    }
    CComponentBookPage::ShowGuide();
}

void CComponentBook::HideGuide()
{
    // Takes down the same two groups that ShowGuide filled.
    for (const char* name : {"TabPrevGroup", "TabNextGroup"}) {
        if (CGuideGroupParam* group = FindGuideGroup(name))
            group->DisableAndUnbuild();
    }
    CComponentBookPage::HideGuide();
}
