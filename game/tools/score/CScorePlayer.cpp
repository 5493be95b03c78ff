/*
 * Counts the score up in a pop-up that moves between owning contexts. PushOwner and PopOwner keep
 * the owners in m_owners and make the pop-up a child of the topmost one; Play stores base and
 * delta and pushes the pop-up onto that owner's stack. Activation enters the count state, whose
 * update derives the number shown from the animation time, and leaving the state stops the looped
 * sound. The load, the owner and the count are separate: a count needs an owner, but runs to its
 * end at once without a HUD.
 */
#include "game/tools/score/CScorePlayer.h"

#include <cstdio>

#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/QORVSoundManager.h"
#include "game/tools/score/CHPopUp.h"

CScorePlayer::CScorePlayer()
{
    m_countState.Init(this, &CScorePlayer::CountEnter, &CScorePlayer::CountUpdate, &CScorePlayer::CountExit);
    SetName(kName);
    // A context is made a child of the context manager; the pop-up lives
    // under its owners only.
    if (CContextNode* parent = GetParent())
        parent->RemoveChild(GetChildIndex());
}

CScorePlayer::~CScorePlayer()
{
    // Leaving the state first runs CountExit when the count is active, so the looped sound does
    // not outlive the pop-up.
    LeaveState();
    if (CContextNode* owner = GetParent())
        owner->RemoveChild(GetChildIndex());
    Unload();
}

// ---- the game area's load ----

void CScorePlayer::Load()
{
    if (m_hud)
        return;
    m_hud = new CHScore();
    if (!m_hud->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CScorePlayer::Load: the HUD \"HScore\" cannot be loaded\n");
}

void CScorePlayer::Unload()
{
    if (!m_hud)
        return;
    m_hud->Release();
    delete m_hud;
    m_hud = nullptr;
}

// ---- owners ----

bool CScorePlayer::HasOwner(const CContext* owner) const
{
    for (int32_t index = 0; index <= m_top; ++index)
        if (m_owners[index] == owner)
            return true;
    return false;
}

bool CScorePlayer::IsOnOwnersStack() const
{
    // Being a child of the owner is not enough: the stack position is negative while the pop-up is
    // not pushed.
    return GetParent() != nullptr && GetParent() == GetOwner() && GetStackPosition() >= 0;
}

bool CScorePlayer::PushOwner(CContext* owner)
{
    if (owner == nullptr)
        return false;
    if (m_top + 1 >= kOwnerCount) {
        // The refusal is remembered so that the matching PopOwner removes nobody. With four owners
        // held, a fifth push makes this 1, and the next pop just brings it back to 0.
        ++m_refusedPushes;
        KdLog::Printf("CScorePlayer::PushOwner: already %d owners; \"%s\" is refused\n", kOwnerCount,
                      owner->GetName());
        return false;
    }
    // The pop-up has one parent at a time, so it leaves the current owner's stack and then its
    // children before it joins the new owner.
    if (CContext* current = GetOwner()) {
        // Taken off the current owner's stack at its own depth, whatever stands above it.
        if (IsOnOwnersStack())
            current->Pop(current->GetTopPosition() - GetStackPosition(), true, true);
        if (GetParent() == current)
            current->RemoveChild(GetChildIndex());
    }
    // The owner is recorded even when AddChild finds no room; Play then refuses, because the
    // parent is not the owner.
    m_owners[++m_top] = owner;
    if (owner->AddChild(this) < 0)
        KdLog::Printf("CScorePlayer::PushOwner: \"%s\" has no room for the pop-up\n", owner->GetName());
    return true;
}

void CScorePlayer::PopOwner()
{
    // Refused pushes are the latest ones, so their pops are used up before a real owner is
    // removed.
    if (m_refusedPushes > 0) {
        --m_refusedPushes;
        return;
    }
    if (m_top < 0)
        return;
    CContext* owner = m_owners[m_top];
    if (GetParent() == owner)
        owner->RemoveChild(GetChildIndex());
    m_owners[m_top--] = nullptr;
    if (CContext* below = GetOwner())
        below->AddChild(this);
}

// ---- the count ----

int32_t CScorePlayer::CountAt(int32_t base, int32_t delta, float fraction)
{
    // The cast drops the fraction toward zero: base 100 and delta 25 at 0.5 give 100 + 12 = 112,
    // and delta -25 gives 88.
    return base + int32_t(float(delta) * fraction);
}

void CScorePlayer::Show(float fraction)
{
    if (!m_hud)
        return;
    // The longest 32-bit number has 11 characters with its sign, which fits with the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(CountAt(m_baseScore, m_scoreDelta, fraction)));
    m_hud->SetText(text);
}

bool CScorePlayer::Play(int32_t base, int32_t delta)
{
    CContext* owner = GetOwner();
    if (!owner || GetParent() != owner) {
        KdLog::Printf("CScorePlayer::Play(%d, %d): the pop-up has no owner to show it over\n", int(base),
                      int(delta));
        return false;
    }
    m_baseScore = base;
    m_scoreDelta = delta;
    // The final total is written first; the updates of the count then replace it with the running
    // values.
    Show(1.0f);
    // Already on the stack, the pop-up is not pushed a second time; its state is set again
    // instead.
    if (IsOnOwnersStack()) {
        KdStateGraph::SetState(&m_countState);
        return true;
    }
    return owner->Push(GetChildIndex(), 0, true);
}

void CScorePlayer::CountEnter()
{
    if (m_hud)
        m_hud->Play();
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        m_loopSound = sounds->PlaySFX("ScorePlayer_Update", true, false);
}

void CScorePlayer::CountUpdate()
{
    // After 0.4 seconds the fraction is 0.6. It reaches 1 at about 0.67 seconds and is held there
    // while the animation plays on.
    float fraction = m_hud ? m_hud->GetAnimationTime() * kCountSpeed : 1.0f;
    if (fraction > 1.0f)
        fraction = 1.0f;
    Show(fraction);
    if (IsFinishedWanted() || !m_hud || m_hud->IsFinished()) {
        if (m_hud)
            m_hud->Hide();
        CContextNode* owner = GetParent();
        // The depth is counted from the top of the owner's stack: with the top at 3 and this
        // pop-up at 1, it is 2.
        if (owner && GetStackPosition() >= 0)
            owner->Pop(owner->GetTopPosition() - GetStackPosition(), true, true);
        return;
    }
    if (IsOnTop())
        CContextNode::Update();
}

void CScorePlayer::CountExit()
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->StopPlayedSFX(m_loopSound);
    m_loopSound = nullptr;
}

// ---- the context ----

void CScorePlayer::Activate(bool flag)
{
    CContext::Activate(flag);
    if (flag)
        KdStateGraph::SetState(&m_countState);
    else
        LeaveState();
}

void CScorePlayer::Suspend(bool flag)
{
    CContext::Suspend(flag);
    if (m_hud)
        m_hud->SetPaused(flag);
}

void CScorePlayer::Update()
{
    if (m_hud)
        m_hud->UpdateAnimations(true);
    UpdateState();
}

void CScorePlayer::Render()
{
    if (m_hud)
        m_hud->Render();
    CContextNode::Render();
}
