/*
 * Holds the state of one use of a component and moves its result through play, reset, save and
 * load. The status is kept here, while the details of the answer sit in the parameter out, so
 * resetting, saving and loading handle the two together. Both parameters may be absent, and the
 * methods then skip that part.
 */
#include "game/components/steps/CStepComponent.h"

#include "framework/core/KdSerializerObject.h"
#include "game/components/core/CComponent.h"
#include "game/components/core/CComponentPools.h"

CStepComponent* CStepComponent::Allocate()
{
    CComponentPools* pools = CComponentPools::Get();
    return pools ? pools->TakeStep() : nullptr;
}

void CStepComponent::Free(CStepComponent* step)
{
    if (CComponentPools* pools = CComponentPools::Get())
        pools->GiveStep(step);
}

void CStepComponent::Reset()
{
    // The pointers are dropped, not freed; whoever owns the parameters must have taken them back
    // before this.
    m_component = nullptr;
    m_paramIn = nullptr;
    m_paramOut = nullptr;
    m_id = -1;
    m_flag = 0;
    m_visible = true;
    m_lock = false;
    // m_paramOut is already null here, so this call sets the status and leaves the former
    // parameter out untouched.
    ResetResult();
}

void CStepComponent::ResetResult()
{
    m_status = kNotPlayed;
    if (m_paramOut)
        m_paramOut->Clear();
}

void CStepComponent::Forget()
{
    m_status = kNotPlayed;
    if (m_paramOut)
        m_paramOut->Reset();
}

bool CStepComponent::IsGameplay() const
{
    return m_component && m_component->IsGameplay();
}

void CStepComponent::SetParamIn(const char* blockName, const char* layout, float duration,
                                KdLSInstance* instance, const char* function)
{
    if (!m_paramIn)
        return;
    m_paramIn->SetBlock(blockName);
    m_paramIn->SetLayout(layout);
    m_paramIn->SetDuration(duration);
    m_paramIn->SetScriptInstance(instance);
    m_paramIn->SetScriptFunction(function);
}

void CStepComponent::LoadPictures()
{
    if (m_paramIn)
        m_paramIn->LoadPictures();
}

void CStepComponent::UnloadPictures()
{
    if (m_paramIn)
        m_paramIn->UnloadPictures();
}

bool CStepComponent::Save(KdSerializerObject& object) const
{
    if (!object.WriteInt("Status", m_status))
        return false;
    // A step without a parameter out counts as saved once its status is written.
    return !m_paramOut || m_paramOut->Write(object);
}

void CStepComponent::Load(const KdSerializerObject& object)
{
    // A missing status, or one that names none of the four, loads as lost.
    int32_t status = kLost;
    object.ReadInt("Status", status);
    // The range test relies on the four statuses being consecutive, -2 to 1: a stored -1 is kept,
    // a stored 5 becomes 0.
    m_status = status >= kNotPlayed && status <= kWon ? status : kLost;
    if (m_paramOut)
        m_paramOut->Read(object);
}
