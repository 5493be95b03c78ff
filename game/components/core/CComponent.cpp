/*
 * Gives every component its shared groundwork: a delay timer, a ready state that waits for
 * permission to go on, guide placement and the building of steps. The player's advance flag is
 * consumed by the ready state's update, which hands over to the derived Advance. MakeStepOf and
 * FreeStepOf are a pair around the shared pools, and a step made by one is meant to end in the
 * other.
 */
#include "game/components/core/CComponent.h"

#include <cstring>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdTimer.h"
#include "framework/core/KdTimerManager.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUserInterface.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"

CComponent::CComponent()
{
    m_readyState.Init(this, &CComponent::OnReadyEnter, &CComponent::OnReadyUpdate, &CComponent::OnReadyExit);
    KdTimerManager* timers = KdTimerManager::GetInstance();
    m_delayTimer = timers ? timers->CreateTimer() : new KdTimer(nullptr);
    m_delayTimer->SetDuration(kDefaultDelay);
}

CComponent::~CComponent()
{
    if (KdTimerManager* timers = KdTimerManager::GetInstance()) {
        timers->DestroyTimer(m_delayTimer);
    } else {
        m_delayTimer->Stop();
        delete m_delayTimer;
    }
}

// Leaves m_ready and m_advance alone; those belong to the ready state and are cleared when it is
// left.
void CComponent::Start()
{
    m_delayTimer->SetDuration(kDefaultDelay);
    m_finished = false;
    m_closeRequested = false;
    m_running = true;
}

void CComponent::OnReadyUpdate()
{
    // The flag may be set before the ready state is entered; it then waits and takes effect at the
    // first update here.
    if (m_advance)
        Advance();
}

void CComponent::OnReadyExit()
{
    m_ready = false;
    // Cleared on exit so that one request lets the component past one ready state and not the next
    // one too.
    m_advance = false;
}

bool CComponent::IsLayoutNotRight() const
{
    const CComponentParamIn* in = m_step ? m_step->GetParamIn() : nullptr;
    // The whole string is compared, so only exactly "R" counts as right.
    return !in || std::strcmp(in->GetLayout(), "R") != 0;
}

bool CComponent::GetActionGuidePosition(KdUserInterface* hud, Vector3& position)
{
    Zaviz::PNode* node = hud ? FindNodeByColladaName(hud->GetDatabase(), "Guide_Action") : nullptr;
    if (!node)
        return false;
    node->updateWorldMatrix();
    position = node->getWorldMatrix().getTranslation();
    position.y = 0.0f;
    return true;
}

void CComponent::PlaceGuideAtAction(CGuideGroupParam* group, KdUserInterface* hud)
{
    Vector3 position = Vector3::constructSplat(0.0f);
    if (group && GetActionGuidePosition(hud, position))
        group->SetFloatingPosition(position);
}

void CComponent::SetGuideSideFromLayout(CGuideGroupParam* group) const
{
    if (group)
        group->SetSide(GetGuideSideFromLayout());
}

CGuideGroupParam* CComponent::FindGuideGroup(const char* name) const
{
    return m_guideLayout ? m_guideLayout->FindGroup(name) : nullptr;
}

CStepComponent* CComponent::MakeStepOf(CComponentParamInKind in, CComponentParamOutKind out)
{
    CComponentPools* pools = CComponentPools::Get();
    if (!pools)
        return nullptr;
    CStepComponent* step = pools->TakeStep();
    CComponentParamIn* parameterIn = in == CComponentParamInKind::kNone ? nullptr : pools->TakeParamIn(in);
    CComponentParamOut* parameterOut =
        out == CComponentParamOutKind::kNone ? nullptr : pools->TakeParamOut(out);
    // A null parameter counts as a failure only when its kind was asked for; with kNone it is the
    // expected value.
    const bool complete = step && (in == CComponentParamInKind::kNone || parameterIn) &&
                          (out == CComponentParamOutKind::kNone || parameterOut);
    if (!complete) {
        // The Give functions ignore null, so a partial set can be returned as it is. If only the
        // output pool is out, the first call does nothing and the other two give back the input
        // and the step.
        pools->GiveParamOut(parameterOut);
        pools->GiveParamIn(parameterIn);
        pools->GiveStep(step);
        return nullptr;
    }
    step->SetComponent(this);
    step->SetParamIn(parameterIn);
    step->SetParamOut(parameterOut);
    return step;
}

void CComponent::FreeStepOf(CStepComponent* step)
{
    CComponentPools* pools = CComponentPools::Get();
    if (!pools || !step)
        return;
    // The parameters are reached through the step, so they go first and the step last; its
    // pointers are cleared in between so that it does not keep addresses of freed elements.
    pools->GiveParamIn(step->GetParamIn());
    pools->GiveParamOut(step->GetParamOut());
    step->SetParamIn(nullptr);
    step->SetParamOut(nullptr);
    pools->GiveStep(step);
}
