/*
 * Announces unseen information by queueing phases and driving each one's banner through a show, a
 * hold and a hide state. Play fills m_queue and pushes the monitor on its parent's stack, Activate
 * enters the show state, and Update steps the states. HideUpdate walks m_current down the queue
 * and pops the monitor once it is used up. What counts as announced is kept as flags in
 * CInfoManager, which the phases read and set. LoadPhases must come before a play for banners to
 * be seen; without them the states still run through.
 */
#include "game/tools/infomonitor/CInfoMonitor.h"

#include "app/context/CQORVContextManager.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/KdLoader.h"
#include "framework/media/QORVSoundManager.h"
#include "game/exploration/world/CWorldInteraction.h"

// ---- phases ----

CInfoMonitorPhase::~CInfoMonitorPhase()
{
    // Inside a base destructor this virtual call runs this class's own Unload, since the derived
    // part is already gone.
    Unload();
}

void CInfoMonitorPhase::Load(const char* hudName)
{
    // Frees the banner of an earlier Load, so loading twice does not leak it.
    Unload();
    m_hud = new CHInfoMonitor(hudName);
    // A failed load is only logged: m_hud stays set, so the states go on calling Appear and
    // Disappear on it.
    if (!m_hud->Load(KdLoader::DefaultLoadOptions))
        KdLog::Printf("CInfoMonitorPhase::Load: the banner \"%s\" cannot be loaded\n", hudName);
}

void CInfoMonitorPhase::Unload()
{
    if (!m_hud)
        return;
    m_hud->Release();
    delete m_hud;
    m_hud = nullptr;
}

void CInfoMonitorPhase::UpdateHUD()
{
    if (m_hud)
        m_hud->UpdateAnimations(true);
}

void CInfoMonitorPhase::RenderHUD()
{
    if (m_hud)
        m_hud->Render();
}

CInfoMonitorPhaseEnabled::CInfoMonitorPhaseEnabled()
{
    for (int32_t category : {CInfoManager::kFact, CInfoManager::kObject, CInfoManager::kLocation,
                             CInfoManager::kPeople, CInfoManager::kPhone, CInfoManager::kObjective})
        m_watched[category] = true;
}

bool CInfoMonitorPhaseEnabled::IsWatched(int32_t category) const
{
    // The range test comes first because the category indexes an array of eleven, so -1 or 11
    // gives false instead of a stray read.
    return category >= 0 && category < kCategoryCount && m_watched[category];
}

bool CInfoMonitorPhaseEnabled::IsFound(int32_t category) const
{
    return category >= 0 && category < kCategoryCount && m_found[category];
}

// Rebuilds m_found from nothing on each call, so IsFound speaks of the latest scan only. Without
// an info manager no category is found.
void CInfoMonitorPhaseEnabled::Scan(bool mark)
{
    for (bool& found : m_found)
        found = false;
    CInfoManager* info = CInfoManager::GetInstance();
    for (int32_t category = 0; info && category < kCategoryCount; ++category) {
        // Entries of the other categories are neither announced nor marked.
        if (!m_watched[category])
            continue;
        const int32_t rows = info->GetRowCount(category);
        for (int32_t row = 0; row < rows; ++row) {
            if (!info->IsEnabled(category, row) || info->IsMonitorDisplayed(category, row))
                continue;
            // Set before the row is marked, so after a marking scan IsFound still names the
            // categories that had news.
            m_found[category] = true;
            if (mark)
                info->SetMonitorDisplayed(category, row, true);
        }
    }
}

// Leaves the displayed flags alone but overwrites m_found, so asking for news also changes what
// IsFound answers.
bool CInfoMonitorPhaseEnabled::HasNews()
{
    Scan(false);
    for (bool found : m_found)
        if (found)
            return true;
    return false;
}

// Acts only with mark: the loop condition fails at once without it, and HasNews makes its own
// search.
void CInfoMonitorPhaseObjectiveDone::Scan(bool mark)
{
    CInfoManager* info = CInfoManager::GetInstance();
    const int32_t rows = info ? info->GetRowCount(CInfoManager::kObjective) : 0;
    for (int32_t row = 0; mark && row < rows; ++row)
        if (info->GetObjectiveStatus(row) == 2 && !info->IsDoneMonitorDisplayed(row))
            info->SetDoneMonitorDisplayed(row, true);
}

bool CInfoMonitorPhaseObjectiveDone::HasNews()
{
    const CInfoManager* info = CInfoManager::GetInstance();
    const int32_t rows = info ? info->GetRowCount(CInfoManager::kObjective) : 0;
    for (int32_t row = 0; row < rows; ++row)
        if (info->GetObjectiveStatus(row) == 2 && !info->IsDoneMonitorDisplayed(row))
            return true;
    return false;
}

// ---- the monitor ----

CInfoMonitor::CInfoMonitor()
{
    SetName(kName);
    m_bannerShowState.Init(&m_states, &States::ShowEnter, &States::ShowUpdate, &States::ShowExit);
    m_bannerHoldState.Init(&m_states, nullptr, &States::HoldUpdate, nullptr);
    m_bannerHideState.Init(&m_states, &States::HideEnter, &States::HideUpdate, nullptr);
    m_phases[kPhaseEnabled] = new CInfoMonitorPhaseEnabled();
    m_phases[kPhaseObjectiveDone] = new CInfoMonitorPhaseObjectiveDone();
    // The monitor plays over the world: it is one of the world's children.
    CWorldInteraction* world = CWorldInteraction::GetInstance();
    CContextNode* parent = GetParent();
    if (world && parent != world) {
        // Detached from the old parent first, so that the node is not listed under two parents.
        if (parent)
            parent->RemoveChild(GetChildIndex());
        world->AddChild(this);
    }
}

CInfoMonitor::~CInfoMonitor()
{
    // The states are left while the phases still exist, because ShowExit asks the current phase
    // for its sound.
    m_states.LeaveState();
    for (CInfoMonitorPhase*& phase : m_phases) {
        delete phase;
        phase = nullptr;
    }
}

CInfoMonitorPhase* CInfoMonitor::GetPhase(int32_t index) const
{
    return index >= 0 && index < kPhaseCount ? m_phases[index] : nullptr;
}

CInfoMonitorPhase* CInfoMonitor::GetCurrentPhase() const
{
    // Null while m_current is -1, which is the value before a play, after UnloadPhases and for an
    // empty queue.
    return m_current >= 0 && m_current < m_count ? m_queue[m_current] : nullptr;
}

bool CInfoMonitor::HasNews()
{
    for (CInfoMonitorPhase* phase : m_phases)
        if (phase->HasNews())
            return true;
    return false;
}

// Does not look at m_enabled and plays nothing, so the pending news is used up without a banner.
void CInfoMonitor::MarkAllAnnounced()
{
    for (CInfoMonitorPhase* phase : m_phases)
        phase->Scan(true);
}

void CInfoMonitor::LoadPhases()
{
    for (CInfoMonitorPhase* phase : m_phases)
        phase->Load(phase->GetHUDName());
}

void CInfoMonitor::UnloadPhases()
{
    // Left before m_current is cleared, so that an exit handler can still find its phase. The
    // phase objects stay and can be loaded again.
    m_states.LeaveState();
    m_current = -1;
    m_count = 0;
    for (CInfoMonitorPhase* phase : m_phases)
        phase->Unload();
}

// Rebuilds the queue and points m_current at its end. With news in both phases the queue is
// information, objectives and m_current is 1; with none, m_count is 0 and m_current is -1. A
// script's play queues the information phase whether or not it has news.
void CInfoMonitor::FillQueue(int32_t mode)
{
    m_mode = mode;
    m_count = 0;
    if (mode == kModeScript) {
        m_queue[m_count++] = m_phases[kPhaseEnabled];
    } else {
        for (CInfoMonitorPhase* phase : m_phases)
            if (phase->HasNews())
                m_queue[m_count++] = phase;
    }
    // Played from the last: done objectives before new information.
    m_current = m_count - 1;
}

void CInfoMonitor::Play(int32_t mode)
{
    if (!m_enabled)
        return;
    CContextNode* parent = GetParent();
    if (IsOnStack()) {
        // On the stack already: the banners start again in place, without a
        // second entry on the stack.
        if (GetCurrentPhase() && GetCurrentPhase()->GetHUD())
            GetCurrentPhase()->GetHUD()->Disappear();
        // Replaces m_current, so the old banner had to be told to disappear before this.
        FillQueue(mode);
        // An empty queue still has to get the monitor off the stack: the hide state finds no
        // transition, takes m_current from -1 to -2 and pops it.
        if (GetCurrentPhase())
            m_states.SetState(&m_bannerShowState);
        else
            m_states.SetState(&m_bannerHideState);
        return;
    }
    FillQueue(mode);
    // Without a banner to show the monitor would stand on the stack for good.
    if (m_count == 0)
        return;
    if (!parent || GetChildIndex() < 0) {
        KdLog::Printf("CInfoMonitor::Play: the monitor is not on the context tree\n");
        return;
    }
    // The show state is not entered here but in Activate, which relies on the queue being filled
    // by then.
    parent->PushTop(GetChildIndex(), true);
}

// ---- the context ----

void CInfoMonitor::Activate(bool flag)
{
    CContextQORV::Activate(flag);
    if (flag && GetCurrentPhase())
        m_states.SetState(&m_bannerShowState);
    else if (!flag)
        m_states.LeaveState();
}

void CInfoMonitor::Suspend(bool flag)
{
    if (CInfoMonitorPhase* phase = GetCurrentPhase())
        if (phase->GetHUD())
            phase->GetHUD()->SetPaused(flag);
    CContext::Suspend(flag);
}

void CInfoMonitor::Update()
{
    // The banner's animation steps before the states, so their transition tests see this update's
    // result.
    if (CInfoMonitorPhase* phase = GetCurrentPhase())
        phase->UpdateHUD();
    m_states.UpdateState();
}

void CInfoMonitor::Render()
{
    if (CInfoMonitorPhase* phase = GetCurrentPhase())
        phase->RenderHUD();
    CContextNode::Render();
}

bool CInfoMonitor::IsHudInTransition() const
{
    const CInfoMonitorPhase* phase = GetCurrentPhase();
    return phase && phase->GetHUD() && phase->GetHUD()->IsInTransition();
}

void CInfoMonitor::ShowEnter()
{
    CInfoMonitorPhase* phase = GetCurrentPhase();
    if (!phase)
        return;
    // News is marked as its banner starts, so a play cut short does not announce it again. A
    // script's play marks nothing, and the same entries can still come up as news later.
    if (m_mode == kModeNews) {
        phase->Scan(true);
        phase->AfterMark();
    }
    // Clears the request left by the previous banner, which would otherwise end a script's hold on
    // its first update.
    SetFinishedWanted(false);
    if (phase->GetHUD())
        phase->GetHUD()->Appear();
}

void CInfoMonitor::ShowUpdate()
{
    // A phase without a banner is never in transition, so it goes on to the hold at the first
    // update.
    if (!IsHudInTransition())
        m_states.SetState(&m_bannerHoldState);
}

// Runs on leaving the show state, so the sound comes when the banner has finished appearing, not
// when it starts.
void CInfoMonitor::ShowExit()
{
    const CInfoMonitorPhase* phase = GetCurrentPhase();
    QORVSoundManager* sounds = QORVSoundManager::GetInstance();
    if (phase && sounds)
        sounds->PlaySFX(phase->GetSoundName(), false, false);
}

void CInfoMonitor::HoldUpdate()
{
    // News asks for its own end, so its hold lasts one update; a script's banner stays until
    // SetFinishedWanted(true) arrives from outside.
    if (m_mode == kModeNews)
        SetFinishedWanted(true);
    if (IsFinishedWanted())
        m_states.SetState(&m_bannerHideState);
}

void CInfoMonitor::HideEnter()
{
    if (CInfoMonitorPhase* phase = GetCurrentPhase())
        if (phase->GetHUD())
            phase->GetHUD()->Disappear();
}

void CInfoMonitor::HideUpdate()
{
    if (IsHudInTransition())
        return;
    // Steps to the next phase only after the banner is gone. From 1 it goes to 0 and shows the
    // second banner; from 0 it goes to -1 and the play ends.
    --m_current;
    if (m_current >= 0) {
        m_states.SetState(&m_bannerShowState);
        return;
    }
    m_states.LeaveState();
    CContextNode* parent = GetParent();
    const int32_t position = GetStackPosition();
    // The entry is given by its distance from the top: with the top at 3 and the monitor at 1, the
    // argument is 2.
    if (parent && position >= 0)
        parent->Pop(parent->GetTopPosition() - position, true, true);
}

// ---- the episode ----

bool CInfoMonitor::Save(KdSerializer& serializer) const
{
    KdSerializerSection* section = serializer.BeginSection(kSectionName, 1);
    KdSerializerObject* global = section ? section->AddObject("Global") : nullptr;
    // False as well when the section or its object could not be made.
    return global && global->WriteBool("InfoMonitorEnabled", m_enabled);
}

void CInfoMonitor::Load(KdSerializer& serializer)
{
    // Comes first so that a save without the section does not keep the switch of the game played
    // before.
    Reset();
    KdSerializerSection* section = serializer.FindSection(kSectionName);
    const KdSerializerObject* global = section ? section->FindObject("Global") : nullptr;
    if (global)
        global->ReadBool("InfoMonitorEnabled", m_enabled);
}
