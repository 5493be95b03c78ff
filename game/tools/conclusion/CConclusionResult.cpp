/*
 * Runs a results screen as a chain of four states: the rows are filled, the slots are revealed one
 * at a time, the player is waited for, and the screen closes. Update runs the current state first,
 * and that state decides when the next one is entered. The position m_currentTheme, m_currentSlot
 * is set on leaving Fill and moved on by Reveal, with FindRevealable passing over themes that have
 * nothing to show. Load has to come before Activate for rows to be filled; without a HUD there is
 * nothing to reveal and the screen goes straight from Fill to Wait.
 */
#include "game/tools/conclusion/CConclusionResult.h"

#include "app/managers/CConclusionManager.h"
#include "app/managers/CInfoManager.h"
#include "app/screens/CFade.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/tools/conclusion/CHConclusionResult.h"

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};

KdSoundPlayerMultiple* EffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

CStepComponentGroup* Theme(int32_t theme)
{
    const CConclusionManager* conclusion = CConclusionManager::GetInstance();
    return conclusion ? conclusion->GetGroup(theme) : nullptr;
}

int32_t ThemeCount()
{
    const CConclusionManager* conclusion = CConclusionManager::GetInstance();
    return conclusion ? conclusion->GetGroupCount() : 0;
}

// The theme's title: its group name looked up in the Conclusion translation
// table; the name itself when the table lacks it.
const char* ThemeTitle(int32_t theme)
{
    const CConclusionManager* conclusion = CConclusionManager::GetInstance();
    const char* name = conclusion ? conclusion->GetGroupName(theme) : "";
    const CInfoManager* info = CInfoManager::GetInstance();
    const KdDictionary* table = info ? info->GetTranslationTable(CInfoManager::kConclusion) : nullptr;
    const char* title = nullptr;
    // A lookup that succeeds but hands back a null text also falls through to the name.
    if (table && table->LookupString(name, title) && title)
        return title;
    return name;
}

bool IsEliminatory(const CStepComponent* step)
{
    // A null step counts as not eliminatory, so callers may pass the result of GetStep without
    // testing it.
    return step && step->GetFlag() == 1;
}

} // namespace

CConclusionResult::CConclusionResult()
{
    // Ties each state to this object and to its enter, update and exit methods; the SetState calls
    // further down only choose among these four.
    m_fillState.Init(this, &CConclusionResult::FillEnter, &CConclusionResult::FillUpdate,
                     &CConclusionResult::FillExit);
    m_revealState.Init(this, &CConclusionResult::RevealEnter, &CConclusionResult::RevealUpdate,
                       &CConclusionResult::RevealExit);
    m_waitState.Init(this, &CConclusionResult::WaitEnter, &CConclusionResult::WaitUpdate,
                     &CConclusionResult::WaitExit);
    m_closeState.Init(this, &CConclusionResult::CloseEnter, &CConclusionResult::CloseUpdate,
                      &CConclusionResult::CloseExit);
    SetName(kName);
    // The countdown is configured once here; RevealEnter starts it anew for each slot.
    m_revealTimer.SetCountDown(true);
    m_revealTimer.SetDuration(kRevealDuration);
    // The group has the same key that Load, Play and Stop pass later, so it is made before any
    // sound is put into it.
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(kName);
    if (CGuideLayoutParam* layout = GetGuideLayout()) {
        CGuideGroupParam* group = layout->AddGroup("CenterGroup", GuideAlignment_BottomCenter,
                                                   GuideAnchor_BottomCenter, GuideEffect_Slide, nullptr);
        if (group) {
            group->AddSlot(KdUserCommandManagerQORV::kValidation, "HGuide_Continue", GuideGesture_None,
                           GuideSlotLayout_NormalLeft);
            group->SetEnabled(true);
        }
    }
    // The hint shows only while the screen waits for the player.
    SetGuideLayoutEnabled(false);
}

CConclusionResult::~CConclusionResult()
{
    // The sounds are unloaded while their group still exists; the group itself is removed last.
    Unload();
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(kName);
}

// ---- resources ----

void CConclusionResult::Load()
{
    // A second Load keeps the HUD that is already there but goes through the sounds again.
    if (!m_hud) {
        m_hud = new CHConclusionResult();
        if (!m_hud->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CConclusionResult::Load: the HUD \"%s\" cannot be loaded\n",
                          CHConclusionResult::kName);
    }
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        for (const char* sound : {kSoundWin, kSoundLoose}) {
            if (!effects->GetOrLoadSound(sound, kName, false, false))
                KdLog::Printf("CConclusionResult::Load: no sound \"%s\"\n", sound);
        }
    }
}

void CConclusionResult::Unload()
{
    if (m_hud) {
        m_hud->Release();
        delete m_hud;
        // Cleared so that a second Unload skips the HUD and a later Load builds a new one.
        m_hud = nullptr;
    }
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        for (const char* sound : {kSoundWin, kSoundLoose})
            effects->UnloadSound(sound, kName);
    }
}

// ---- the context ----

void CConclusionResult::Update()
{
    // The state runs before the HUD's animations, so a slot changed in this update is already set
    // when they advance.
    UpdateState();
    if (m_hud)
        m_hud->UpdateAnimations(true);
    CContextNode::Update();
}

void CConclusionResult::Render()
{
    if (m_hud)
        m_hud->Render();
    CContextNode::Render();
}

void CConclusionResult::Activate(bool flag)
{
    CContextQORV::Activate(flag);
    if (!flag)
        return;
    // Appear comes before Fill because the HUD's OnAppearEnter blanks the titles and hides the
    // slots; after FillEnter it would wipe what was just filled in.
    if (m_hud)
        m_hud->Appear();
    KdStateGraph::SetState(&m_fillState);
}

void CConclusionResult::Suspend(bool flag)
{
    CContext::Suspend(flag);
    if (m_hud)
        m_hud->SetRootPaused(flag);
}

bool CConclusionResult::IsTransitionBusy() const
{
    const CFade* fade = CFade::GetInstance();
    // The fade and the HUD's own transition may end at different times, so both must be over. One
    // that does not exist counts as finished.
    return (fade && fade->IsFading()) || (m_hud && m_hud->IsInTransition());
}

// ---- what is revealed ----

int32_t CConclusionResult::GetRevealCount(int32_t theme) const
{
    const CStepComponentGroup* group = Theme(theme);
    // A theme past the HUD's rows yields 0, which is how FindRevealable comes to pass over it.
    if (!group || !m_hud || theme >= m_hud->GetThemeCount())
        return 0;
    const int32_t slots = m_hud->GetSlotsPerTheme();
    // The smaller of the two counts: 12 questions over 10 slots give 10, while 4 questions give 4.
    return group->GetCount() < slots ? group->GetCount() : slots;
}

bool CConclusionResult::FindRevealable(int32_t& theme, int32_t& slot) const
{
    const int32_t themes = ThemeCount();
    // The arguments are both the starting point and the result, and the slot goes back to 0 with
    // each new theme. With reveal counts of 2, 0 and 3, a search from (0, 2) fails in theme 0,
    // passes the empty theme 1 and ends at (2, 0). Searching on from (2, 3) finds nothing and
    // leaves theme at 3, the theme count.
    for (; theme < themes; ++theme, slot = 0) {
        if (slot >= 0 && slot < GetRevealCount(theme))
            return true;
    }
    return false;
}

// ---- Fill ----

void CConclusionResult::FillEnter()
{
    // Drops a finish request left from an earlier showing, which would otherwise make WaitUpdate
    // close the screen as soon as Wait is reached.
    SetFinishedWanted(false);
    const int32_t themes = ThemeCount();
    const int32_t rows = m_hud ? m_hud->GetThemeCount() : 0;
    if (themes > rows)
        KdLog::Printf(
            "CConclusionResult::Fill: %d themes for %d rows; the themes past the rows are not shown\n",
            int(themes), int(rows));
    for (int32_t theme = 0; theme < themes && m_hud; ++theme) {
        const CStepComponentGroup* group = Theme(theme);
        // A skipped theme still keeps its row number, so the themes after it do not move up. Its
        // row stays as OnAppearEnter left it, with no title and its back hidden.
        if (!group || theme >= rows)
            continue;
        m_hud->SetThemeText(theme, ThemeTitle(theme));
        const int32_t count = GetRevealCount(theme);
        // The group came from the conclusion manager, so the manager exists here and the log call
        // can use it without a test.
        if (group->GetCount() > count)
            KdLog::Printf("CConclusionResult::Fill: the theme \"%s\" has %d questions for %d slots; the "
                          "questions past the slots are not shown\n",
                          CConclusionManager::GetInstance()->GetGroupName(theme), int(group->GetCount()),
                          int(count));
        // Hidden means not yet revealed, not invisible: the slot's node is switched on with a
        // neutral picture, and eliminatory questions already differ at this point. Slots past the
        // count stay switched off.
        for (int32_t slot = 0; slot < count; ++slot)
            m_hud->SetSlot(theme, slot, CHConclusionResult::kSlotHidden, IsEliminatory(group->GetStep(slot)));
    }
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeIn(false, kFadeDuration, kBlack);
        fade->Start();
    }
}

void CConclusionResult::FillUpdate()
{
    if (IsTransitionBusy())
        return;
    // The search runs on locals just to choose the next state. FillExit repeats it on the members,
    // which RevealEnter then reads.
    int32_t theme = 0;
    int32_t slot = 0;
    KdStateGraph::SetState(FindRevealable(theme, slot) ? &m_revealState : &m_waitState);
}

void CConclusionResult::FillExit()
{
    // Restarts from (0, 0) whatever an earlier showing left behind. If theme 0 has no questions
    // and theme 1 has some, the search moves the members to (1, 0).
    m_currentTheme = 0;
    m_currentSlot = 0;
    FindRevealable(m_currentTheme, m_currentSlot);
}

// ---- Reveal ----

void CConclusionResult::RevealEnter()
{
    const CStepComponentGroup* group = Theme(m_currentTheme);
    const CStepComponent* step = group ? group->GetStep(m_currentSlot) : nullptr;
    // Ended but not yet judged counts as right.
    m_won = step && step->GetWin();
    // Both results are kept in members: RevealUpdate needs them for the picture, and RevealExit
    // must stop the same sound that is started here.
    m_eliminatory = IsEliminatory(step);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->Play(m_won ? kSoundWin : kSoundLoose, false, kName);
    m_revealTimer.Start();
}

void CConclusionResult::RevealUpdate()
{
    m_revealTimer.Update();
    if (!m_revealTimer.IsFinished())
        return;
    // The picture changes only when the countdown is over, so the sound starts while the slot
    // still looks unrevealed.
    if (m_hud)
        m_hud->SetSlot(m_currentTheme, m_currentSlot,
                       m_won ? CHConclusionResult::kSlotRight : CHConclusionResult::kSlotWrong,
                       m_eliminatory);
    // Steps past the slot just shown, or the search would find it again. In a theme with 3 slots,
    // slot 2 becomes 3, which is no longer below the reveal count, so the search goes on to slot 0
    // of the next theme that has one.
    ++m_currentSlot;
    // For each further slot Reveal is entered from Reveal itself. This relies on the graph running
    // RevealExit and RevealEnter on such a change too, since they stop the old sound, read the
    // next step and start the timer.
    KdStateGraph::SetState(FindRevealable(m_currentTheme, m_currentSlot) ? &m_revealState : &m_waitState);
}

void CConclusionResult::RevealExit()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->Stop(m_won ? kSoundWin : kSoundLoose, kName);
    m_revealTimer.Stop();
}

// ---- Wait ----

void CConclusionResult::WaitEnter()
{
    SetGuideLayoutEnabled(true);
}

void CConclusionResult::WaitUpdate()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    // A finish request has the same effect as the validation command. Both are looked at only in
    // this state, so a request made during the reveal takes effect once the last slot has been
    // shown.
    if (IsFinishedWanted() || (commands && commands->IsCommandPressed(KdUserCommandManagerQORV::kValidation)))
        KdStateGraph::SetState(&m_closeState);
}

void CConclusionResult::WaitExit()
{
    SetGuideLayoutEnabled(false);
}

// ---- Close ----

void CConclusionResult::CloseEnter()
{
    // The fade to black and the hiding of the HUD start together; CloseUpdate waits for both
    // before it reports to the parent.
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeOut(kFadeDuration, kBlack);
        fade->Start();
    }
    if (m_hud)
        m_hud->Disappear();
}

void CConclusionResult::CloseUpdate()
{
    if (IsTransitionBusy())
        return;
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
    // With no state left, CloseUpdate does not run again and the parent is not sent a second stop.
    LeaveState();
}

void CConclusionResult::CloseExit()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        // Stops whatever still plays in the group and then lifts a pause, so that the group is not
        // left paused for the next showing.
        effects->StopGroup(kName);
        effects->PauseGroup(kName, false);
    }
}
