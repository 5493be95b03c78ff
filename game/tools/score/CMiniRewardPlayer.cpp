/*
 * Runs the mini-reward pop-up as a context with a single state. Play places the HUD and posts a
 * start to the parent; activation then enters the state, which starts the animation and the sound.
 * Update advances the animation before the state looks at it, and ShowUpdate hides the HUD and
 * posts the stop once the animation is over.
 */
#include "game/tools/score/CMiniRewardPlayer.h"

#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/QORVSoundManager.h"
#include "game/tools/score/CHPopUp.h"

CMiniRewardPlayer::CMiniRewardPlayer()
{
    m_showState.Init(this, &CMiniRewardPlayer::ShowEnter, &CMiniRewardPlayer::ShowUpdate, nullptr);
    SetName(kName);
}

CMiniRewardPlayer::~CMiniRewardPlayer()
{
    // The state is left and the parent lets go of this child while the HUD still exists; only then
    // is the HUD deleted.
    LeaveState();
    if (CContextNode* parent = GetParent())
        parent->RemoveChild(GetChildIndex());
    Unload();
}

void CMiniRewardPlayer::Load()
{
    if (m_hud)
        return;
    m_hud = new CHMiniReward();
    if (!m_hud->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CMiniRewardPlayer::Load: the HUD \"HMiniReward\" cannot be loaded\n");
}

void CMiniRewardPlayer::Unload()
{
    if (!m_hud)
        return;
    m_hud->Release();
    delete m_hud;
    m_hud = nullptr;
}

bool CMiniRewardPlayer::Play(const char* nodeName)
{
    if (m_hud)
        m_hud->PlaceAt(nodeName);
    CContextNode* parent = GetParent();
    // True means that the start was posted, not that the pop-up is already visible: ShowEnter runs
    // on activation.
    return parent && parent->PostStart(GetChildIndex(), kLayer);
}

void CMiniRewardPlayer::ShowEnter()
{
    if (m_hud)
        m_hud->Play();
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX("MiniRewardPlayer_Appear", false, false);
}

void CMiniRewardPlayer::ShowUpdate()
{
    if (!IsOnTop())
        return;
    // Without a HUD there is no animation to wait for, so the pop-up ends at its first update on
    // top.
    if (!IsFinishedWanted() && m_hud && !m_hud->IsFinished()) {
        CContextNode::Update();
        return;
    }
    if (m_hud)
        m_hud->Hide();
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
}

// ---- the context ----

void CMiniRewardPlayer::Activate(bool flag)
{
    CContext::Activate(flag);
    if (flag)
        KdStateGraph::SetState(&m_showState);
    else
        LeaveState();
    if (m_explanation)
        TransferChild(m_explanation, flag);
}

void CMiniRewardPlayer::Suspend(bool flag)
{
    CContext::Suspend(flag);
    if (m_hud)
        m_hud->SetPaused(flag);
}

void CMiniRewardPlayer::Update()
{
    if (m_hud)
        m_hud->UpdateAnimations(true);
    UpdateState();
}

void CMiniRewardPlayer::Render()
{
    if (m_hud)
        m_hud->Render();
    CContextNode::Render();
}
