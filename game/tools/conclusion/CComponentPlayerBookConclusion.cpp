/*
 * Runs a book of questions as a context with its own states. Loading turns the enabled Conclusion
 * rows into tabs, each paired with the step group of the same id, and the Question state then
 * takes answers and page turns until a finish is wanted. Moves write the wanted theme and question
 * first and then close the page, and OpenPage reads these two fields to show the next one. Close
 * passes control to the result and reward states, which each wait until the screen they started is
 * gone. The theme, picture and component tables are filled in OnBookLoaded and emptied in
 * OnBookUnloaded, so tab lookups in between must stay inside m_tabCount.
 */
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"

#include <cstdio>

#include "app/areas/CAreaGame.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/CScenario.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/platform/CPopupServices.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/book/CComponentBookPage.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHBook.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/tools/conclusion/CConclusionResult.h"
#include "game/tools/reward/CRewardMiniGame.h"

namespace {

using Commands = KdUserCommandManagerQORV;

CConclusionManager* Conclusion()
{
    return CConclusionManager::GetInstance();
}

// False when there is no command manager, so the input code can ask for a command without a check
// of its own.
bool Pressed(int32_t command)
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsCommandPressed(command);
}

void PlaySound(const char* name, bool common)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX(name, false, common);
}

// Some question of some theme is not answered yet.
bool AnyUnanswered()
{
    // The two indices only receive the position found, which is not used here. Without a
    // conclusion manager the answer is false, the same as when everything is answered.
    int32_t group = -1;
    int32_t step = -1;
    const CConclusionManager* conclusion = Conclusion();
    return conclusion && conclusion->FindFirstUnanswered(group, step);
}

// Every question of every theme of the conclusion manager.
template <class Visit> void ForEachQuestion(Visit visit)
{
    // Covers the groups of all themes, including those whose info row is disabled and so get no
    // tab. A missing manager, group or step is skipped, so visit always receives a valid step.
    const CConclusionManager* conclusion = Conclusion();
    for (int32_t theme = 0; conclusion && theme < conclusion->GetGroupCount(); ++theme) {
        const CStepComponentGroup* group = conclusion->GetGroup(theme);
        for (int32_t question = 0; group && question < group->GetCount(); ++question) {
            if (CStepComponent* step = group->GetStep(question))
                visit(step);
        }
    }
}

} // namespace

CComponentPlayerBookConclusion::CComponentPlayerBookConclusion()
    : CComponentPlayerBook(kName), m_pageDelay(CComponent::kDefaultDelay)
{
    m_questionState.Init(this, &CComponentPlayerBookConclusion::QuestionEnter,
                         &CComponentPlayerBookConclusion::QuestionUpdate,
                         &CComponentPlayerBookConclusion::QuestionExit);
    // The result and reward states have no exit step: whatever they start is waited for in their
    // update, so nothing is left to undo on leaving.
    m_showResultState.Init(this, &CComponentPlayerBookConclusion::ShowResultEnter,
                           &CComponentPlayerBookConclusion::ShowResultUpdate, nullptr);
    m_rewardState.Init(this, &CComponentPlayerBookConclusion::RewardEnter,
                       &CComponentPlayerBookConclusion::RewardUpdate, nullptr);
    SetMiniGameName(kMiniGameName);
    SetWantedMiniGameName(kMiniGameName);
    SetOwner(this);
    // The one result screen: made here unless one is there already.
    m_result = CConclusionResult::GetInstance();
    // Ownership is decided once, here. The destructor deletes the result screen only if this flag
    // is set, so an instance made elsewhere stays with its maker.
    m_ownsResult = m_result == nullptr;
    if (m_ownsResult)
        m_result = new CConclusionResult();
    // Everything the book needs without hints is set up above this point, since a missing layout
    // ends the constructor here.
    CGuideLayoutParam* layout = GetGuideLayout();
    if (!layout)
        return;
    if (CGuideGroupParam* left = layout->AddGroup("BottomLeftGroup", GuideAlignment_BottomLeft,
                                                  GuideAnchor_BottomLeft, GuideEffect_Slide, nullptr)) {
        left->AddSlot(Commands::kConclusionStepPrev, "HBookConclusion_StepPrev", GuideGesture_None,
                      GuideSlotLayout_OutRight);
        // The group stays enabled from here on. What shows or hides the hints during play is the
        // layout as a whole, switched on by QuestionEnter and off by QuestionExit.
        left->SetEnabled(true);
    }
    if (CGuideGroupParam* right = layout->AddGroup("BottomRightGroup", GuideAlignment_BottomRight,
                                                   GuideAnchor_BottomRight, GuideEffect_Slide, nullptr)) {
        right->AddSlot(Commands::kConclusionStepNext, "HBookConclusion_StepNext", GuideGesture_None,
                       GuideSlotLayout_OutLeft);
        right->AddSlot(Commands::kCancel, "HGuide_CancelGiveUp", GuideGesture_None, GuideSlotLayout_OutLeft);
        right->AddSlot(Commands::kValidationConclusion, "HBookConclusion_Submit", GuideGesture_None,
                       GuideSlotLayout_OutLeft);
        right->SetEnabled(true);
    }
    // The pages fill it with their action hints, on the left of the action.
    if (CGuideGroupParam* action = layout->AddGroup("ComponentAction", GuideAlignment_TopLeft,
                                                    GuideAnchor_Floating, GuideEffect_Fade, nullptr)) {
        action->SetSlotStyle(2);
        action->SetSide(1);
        action->SetEnabled(false);
    }
}

CComponentPlayerBookConclusion::~CComponentPlayerBookConclusion()
{
    // Undoes the constructor's SetOwner(this), so the owner does not point at a destroyed book.
    SetOwner(nullptr);
    if (m_ownsResult)
        delete m_result;
    m_result = nullptr;
}

// ---- starting ----

bool CComponentPlayerBookConclusion::IsStartOnItsWay(int32_t child)
{
    // A start can sit in the queue or be the command now pending, so both places are looked at.
    // The pending command's child is compared only after GetPending has returned true, because
    // pending holds nothing useful before that.
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    ContextCommand pending;
    return manager &&
           (manager->IsStartQueued(child) || (manager->GetPending(pending) && pending.child == child));
}

bool CComponentPlayerBookConclusion::Play()
{
    // A negative child index means the book has no place on the context tree, and there would be
    // nothing to start.
    CComponentPlayerBookConclusion* book = GetInstance();
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    if (!book || !manager || book->GetChildIndex() < 0) {
        KdLog::Printf("CComponentPlayerBookConclusion::Play: the book is not on the context tree\n");
        return false;
    }
    // A stack position of 0 or more means the book is open. A start that is only posted has no
    // position yet, so it is checked separately; otherwise two calls in quick succession would
    // post the book twice.
    if (book->GetStackPosition() >= 0 || IsStartOnItsWay(book->GetChildIndex())) {
        KdLog::Printf("CComponentPlayerBookConclusion::Play: the book is already open or opening\n");
        return false;
    }
    // Comes after both refusals, so a call that returns false from them leaves the running
    // scenario alone.
    CScenario* scenario = CScenario::GetInstance();
    if (scenario && scenario->GetStackPosition() >= 0)
        scenario->SetFinishedWanted(true);
    // The caller gets the manager's own answer, so false can also mean that the post was turned
    // down.
    return manager->PostStartAfter(book->GetChildIndex(), manager->GetTopToChainAfter(), 0);
}

void CComponentPlayerBookConclusion::PlayTarget()
{
    Play();
}

// ---- the context ----

bool CComponentPlayerBookConclusion::IsLeavingGameArea() const
{
    // "AreaGame::Exit" wants every context above the game area closed, and
    // the game area itself finished.
    const CAreaGame* game = CAreaGame::GetInstance();
    // Two separate signs are accepted: this context has been told to close, or the game area is
    // due to finish. Without a game area only the first one counts.
    return IsCloseWanted() || (game && game->IsFinishedWanted());
}

void CComponentPlayerBookConclusion::Update()
{
    const KdState* state = GetLoadedState();
    // The states in which the book shows or judges; loading, closing and
    // unloading go their own way, and the result screen, whose HUD the
    // book's unload releases, is waited for first (ShowResult closes then).
    const bool shown = state && state != GetLoadState() && state != GetCloseState() &&
                       state != GetUnloadState() && state != GetAutoSaveState() &&
                       state != GetTransitionInState() && state != GetTransitionOutState() &&
                       state != &m_showResultState;
    // Done before the base update so that the closing state is set before this frame's step. The
    // close state does not count as shown, so a wish that stays set does not enter it again on
    // every frame.
    if (shown && IsCloseWanted())
        EnterCloseState();
    CComponentPlayerBook::Update();
}

void CComponentPlayerBookConclusion::Activate(bool flag)
{
    CMiniGame::Reset(flag);
    CComponentPlayerBook::Activate(flag);
}

void CComponentPlayerBookConclusion::FinishFromHere()
{
    // Set before the base call because Close reads it later to choose the reward state over the
    // result screen.
    SetGiveUp(true);
    CComponentPlayerBook::FinishFromHere();
}

void CComponentPlayerBookConclusion::Close()
{
    // Tested before anything is judged, so leaving the game area records no win and starts no
    // further screen.
    if (IsLeavingGameArea()) {
        EnterCloseState();
        return;
    }
    // The answers are judged on both remaining paths, giving up included. With the cheat, every
    // step is marked won first, so that the judgement that follows finds them so.
    if (CConclusionManager* conclusion = Conclusion()) {
        if (IsCheatWin())
            conclusion->MarkAllWon();
        conclusion->OnUpdateStepWin(IsCheatWin());
    }
    KdStateGraph::SetState(IsGiveUp() ? &m_rewardState : &m_showResultState);
}

// ---- load and unload ----

void CComponentPlayerBookConclusion::LoadEnter()
{
    // The script side of the load, on the main thread before the load runs.
    KdLSVirtualMachineQORV* machine = GetMachine();
    // The parameters must be in place before RaiseEvent, and the trigger is continued only if the
    // event was accepted.
    if (machine) {
        machine->SetTriggerParamCount(2);
        machine->SetTriggerParamString(0, kName);
        machine->SetTriggerParamString(1, "");
        if (machine->RaiseEvent("OnLoad"))
            machine->ContinueTrigger(true);
    }
    // The HUD is fetched before the loop below because each book page is handed the same pointer.
    // It may be null, which is why later uses of it are checked.
    CComponentManager* components = CComponentManager::GetInstance();
    SetBookHud(components ? components->GetBook(CComponentManager::kBookHQ) : nullptr);
    // The cast picks out the components that are book pages; other kinds, and steps without a
    // component, get no HUD. The initialiser script of a step runs whatever its component is.
    ForEachQuestion([&](CStepComponent* step) {
        if (auto* page = dynamic_cast<CComponentBookPage*>(step->GetComponent()))
            page->SetBookHud(GetBookHud());
        if (CComponentParamIn* in = step->GetParamIn())
            in->RunScript(machine);
    });
    CContextLoadedTransition::LoadEnter();
}

void CComponentPlayerBookConclusion::LoadExit()
{
    if (CContextSoundPlayer* music = GetBgmPlayer()) {
        music->SetWantedSound(GetWantedBGM());
        music->PlayWanted();
    }
    // Lost until judged.
    if (CMiniGameManager* miniGames = CMiniGameManager::GetInstance()) {
        // Clears a win left from an earlier use. RewardEnter reads the same row to decide on the
        // auto-save, so an old win would otherwise count for this run. A row below 0 means the
        // name is not in the table.
        const int32_t row = miniGames->FindRow(kMiniGameName);
        if (row >= 0)
            miniGames->SetWin(row, false);
    }
    CComponentPlayerBook::LoadExit();
}

void CComponentPlayerBookConclusion::OnLoaded()
{
    m_pageDelay = 0.0f;
    CComponentPlayerBook::OnLoaded();
}

void CComponentPlayerBookConclusion::OnUnloaded()
{
    m_pageDelay = CComponent::kDefaultDelay;
    CComponentPlayerBook::OnUnloaded();
}

void CComponentPlayerBookConclusion::FadeInEnter()
{
    if (CHBook* book = GetBookHud())
        book->ShowStateSlots(1);
    CComponentPlayerBook::FadeInEnter();
}

void CComponentPlayerBookConclusion::OnBookLoaded()
{
    CHBook* book = GetBookHud();
    const CInfoManager* info = CInfoManager::GetInstance();
    const CConclusionManager* conclusion = Conclusion();
    CComponentManager* components = CComponentManager::GetInstance();
    KdDatabaseLoaderTexture* loader = components ? components->GetTextureLoader() : nullptr;
    KdFileManager* files = KdFileManager::GetInstance();
    const KdDictionary* titles = info ? info->GetTranslationTable(CInfoManager::kConclusion) : nullptr;
    if (book)
        book->ClearTabs();
    m_tabCount = 0;
    m_componentCount = 0;
    // Without an info manager there are no rows, so the loop is skipped and the book ends up with
    // no tabs and a null wanted theme.
    const int32_t rows = info ? info->GetRowCount(CInfoManager::kConclusion) : 0;
    for (int32_t row = 0; row < rows; ++row) {
        if (!info->IsEnabled(CInfoManager::kConclusion, row))
            continue;
        const char* id = info->GetItemId(CInfoManager::kConclusion, row);
        // Once 16 tabs are taken, each further enabled row is logged and passed over. This keeps
        // the picture and group arrays, which have kMaxTabs entries, within bounds.
        if (m_tabCount >= kMaxTabs) {
            KdLog::Printf(
                "CComponentPlayerBookConclusion::LoadBook: the book holds %d themes; \"%s\" is left "
                "out\n",
                int(kMaxTabs), id);
            continue;
        }
        // Tabs are numbered without gaps, apart from the row numbers: with row 0 enabled, row 1
        // disabled and row 2 enabled, row 2 becomes tab 1. The HUD tab, m_tabPictures and
        // m_tabGroups share this index.
        const int32_t tab = m_tabCount++;
        // The picture's name reaches a path: one plain component only.
        const char* picture = info->GetConclusionPicture(id);
        char file[128];
        // snprintf returns the full length wanted even when it cuts the text, so the size test
        // below catches names that are too long. The extension takes 5 characters and the
        // terminator 1, so a name of 122 fits the 128 bytes and one of 123 is refused.
        const int written = picture ? std::snprintf(file, sizeof file, "%s.ZAVZ", picture) : -1;
        if (picture && picture[0] && IsPathComponent(picture) && written > 0 &&
            size_t(written) < sizeof file && files && loader) {
            // A file that is not found leaves a null picture, and the tab is still made. The
            // refusal message below also appears when the file manager or the texture loader is
            // absent, while an empty name is passed over silently.
            const char* path = files->FindFile(kPictureFolder, file, true);
            m_tabPictures[tab] = path && path[0] ? loader->AcquireTexture(path) : nullptr;
        } else if (picture && picture[0]) {
            KdLog::Printf("CComponentPlayerBookConclusion::LoadBook: the picture of \"%s\" is refused\n", id);
        }
        // A theme without a title shows its id.
        const char* title = nullptr;
        if (!titles || !titles->LookupString(id, title) || !title)
            title = id;
        if (book)
            book->AddTab(id, title, tab, false);
        CStepComponentGroup* group = conclusion ? conclusion->GetGroup(id) : nullptr;
        m_tabGroups[tab] = group;
        if (!group) {
            KdLog::Printf("CComponentPlayerBookConclusion::LoadBook: no questions for the theme \"%s\"\n",
                          id);
            // The tab has already been counted and added to the HUD, so it stays with a null
            // group. Code that takes a group from a tab must allow for that.
            continue;
        }
        group->LoadPictures();
        // The list and its count carry over from theme to theme, so after the loop they describe
        // the components of the whole book. The limit passed is the size of m_components.
        group->CollectComponents(m_components, m_componentCount, CComponentManager::kComponentCount);
    }
    // Opened once, after the loop, when the list is complete; OnBookUnloaded closes the same list.
    CStepComponentGroup::OpenComponents(m_components, m_componentCount);
    if (book) {
        book->SetBackgroundTable(m_tabPictures);
        book->SetBackgroundCount(m_tabCount);
        book->SetRequestedTab(0);
    }
    // Can be null even when there are tabs, since the first theme may have no questions.
    m_wantedTheme = m_tabCount > 0 ? m_tabGroups[0] : nullptr;
    m_wantedQuestion = 0;
    m_currentTab = 0;
    SetWantedPage(m_wantedTheme, 0);
    if (m_result)
        m_result->Load();
}

void CComponentPlayerBookConclusion::OnBookUnloaded()
{
    if (m_result)
        m_result->Unload();
    CComponentManager* components = CComponentManager::GetInstance();
    KdDatabaseLoaderTexture* loader = components ? components->GetTextureLoader() : nullptr;
    // Uses m_tabCount as its bound, so the count may be cleared only after the loop. Pictures that
    // were never acquired are null and are not released, and each entry is nulled so that the next
    // load starts from empty tables.
    for (int32_t tab = 0; tab < m_tabCount; ++tab) {
        if (m_tabGroups[tab])
            m_tabGroups[tab]->UnloadPictures();
        if (m_tabPictures[tab] && loader)
            loader->ReleaseTexture(m_tabPictures[tab]);
        m_tabPictures[tab] = nullptr;
        m_tabGroups[tab] = nullptr;
    }
    m_tabCount = 0;
    // Needs the count from the load, so m_componentCount is zeroed only afterwards.
    CStepComponentGroup::CloseComponents(m_components, m_componentCount);
    m_componentCount = 0;
    if (CHBook* book = GetBookHud()) {
        book->ClearTabs();
        book->SetBackgroundTable(nullptr);
    }
    m_wantedTheme = nullptr;
    m_wantedQuestion = 0;
    SetWantedPage(nullptr, -1);
}

// ---- pages ----

CStepComponentGroup* CComponentPlayerBookConclusion::GetTabGroup(int32_t tab) const
{
    // With 3 tabs the indices 0 to 2 are valid and any other gives null, which ChangeTheme passes
    // on as a theme without questions.
    return tab >= 0 && tab < m_tabCount ? m_tabGroups[tab] : nullptr;
}

Zaviz::PTexture* CComponentPlayerBookConclusion::GetTabPicture(int32_t tab) const
{
    return tab >= 0 && tab < m_tabCount ? m_tabPictures[tab] : nullptr;
}

bool CComponentPlayerBookConclusion::IsAnswered(int32_t question) const
{
    return question >= 0 && question < kMaxQuestions && m_answered[question];
}

bool CComponentPlayerBookConclusion::IsEliminatory(int32_t question) const
{
    return question >= 0 && question < kMaxQuestions && m_eliminatory[question];
}

void CComponentPlayerBookConclusion::RefreshStateSlots()
{
    const CStepComponentGroup* group = GetCurrentGroup();
    int32_t count = group ? group->GetCount() : 0;
    // The flag arrays hold 64 entries, so questions beyond that get no slot.
    if (count > kMaxQuestions)
        count = kMaxQuestions;
    // Runs over all 64 entries and not just the theme's own. After a theme of 5 questions, one of
    // 3 would otherwise keep the old flags in entries 3 and 4.
    for (int32_t question = 0; question < kMaxQuestions; ++question) {
        const CStepComponent* step = question < count ? group->GetStep(question) : nullptr;
        m_answered[question] = step && step->GetStatus() != CStepComponent::kNotPlayed;
        m_eliminatory[question] = step && step->GetFlag() == 1;
    }
    if (CHBook* book = GetBookHud())
        book->LayoutStateSlots(count, m_answered, m_eliminatory, GetCurrentIndex());
}

void CComponentPlayerBookConclusion::OpenPage()
{
    if (CConclusionManager* conclusion = Conclusion())
        conclusion->SetAllPlayerMode();
    m_openTab = m_currentTab;
    // The pages always slide in with the book's active area.
    SetActiveAreaAnimated(true);
    SetWantedPage(m_wantedTheme, m_wantedQuestion);
    CComponentPlayerBook::OpenPage();
    // A page that took the common delay takes the book's.
    CComponent* page = GetCurrentComponent();
    KdTimer* delay = page ? page->GetDelayTimer() : nullptr;
    // Only a page still on the common default is changed, so a page with a delay of its own keeps
    // it. The exact float comparison works because the default is one constant that is stored
    // unchanged.
    if (delay && delay->GetDuration() == CComponent::kDefaultDelay)
        delay->SetDuration(m_pageDelay);
    RefreshStateSlots();
}

void CComponentPlayerBookConclusion::UpdatePage()
{
    KdStateGraph::SetState(&m_questionState);
}

bool CComponentPlayerBookConclusion::HandleInput()
{
    // Checked here because QuestionUpdate calls this before it knows whether the book is on top.
    // True means the input is used up for this frame.
    if (!HasFocus(true, 0, true))
        return false;
    if (CComponentPlayerBook::HandleInput())
        return true;
    if (Pressed(Commands::kCancel)) {
        PlaySound("Menu_Back", true);
        ShowPopup(CPopupServices::kModeYesNo, "IPopUp_WantExitRewardedMiniGame", "ConclusionCancel",
                  kPopupCancel);
        return true;
    }
    // The question asked depends on the answers: validating is allowed with some missing, but the
    // text then says so.
    if (Pressed(Commands::kValidationConclusion)) {
        PlaySound("Conclusion_Validate", true);
        ShowPopup(CPopupServices::kModeYesNo,
                  AnyUnanswered() ? "IPopUp_ConclusionNotAllAnswered" : "IPopUp_ConclusionValidation",
                  "ConclusionValidation", kPopupValidation);
        return true;
    }
    return UpdateCheatCodes(this);
}

void CComponentPlayerBookConclusion::ShowPopup(int32_t mode, const char* messageId, const char* popupId,
                                               int32_t kind)
{
    // Set even when there is no pop-up service. The Question state then falls back to
    // kPopupQuestions by itself in a later frame, so the book does not get stuck.
    m_popupKind = kind;
    if (CPopupServices* popup = CPopupServices::Get())
        popup->Play(mode, messageId, popupId);
    else
        KdLog::Printf("CComponentPlayerBookConclusion: no pop-up to ask \"%s\"\n", messageId);
}

// ---- Question ----

void CComponentPlayerBookConclusion::QuestionEnter()
{
    CComponent* page = GetCurrentComponent();
    if (page)
        page->SetAdvance(true);
    m_popupKind = kPopupQuestions;
    if (CHBook* book = GetBookHud())
        book->SetResponsePanelEnabled(IsEliminatory(GetCurrentIndex()));
    SetGuideLayoutEnabled(true);
    if (page)
        page->ShowGuide();
}

void CComponentPlayerBookConclusion::QuestionUpdate()
{
    // Called first, and its result kept, because a finish wanted must win over input that was
    // already consumed.
    const bool consumed = HandleInput();
    if (!IsOnTop())
        return;
    // Reached once the book is on top again, for instance after a pop-up whose answer called
    // Validate. The page closes like a forward turn, but no new page is set as wanted.
    if (IsFinishedWanted()) {
        SetTurnDirection(1);
        SetActiveAreaAnimated(true);
        EnterPageClosingState();
        return;
    }
    // Returning here keeps the pop-up kind that HandleInput may just have set; falling through
    // would reset it before the pop-up was up.
    if (consumed)
        return;
    // The first frame after a pop-up closes without a finish only restores the kind. QuestionInput
    // is skipped in that frame, so a press still held as new there turns no page.
    if (m_popupKind == kPopupQuestions)
        QuestionInput();
    else
        m_popupKind = kPopupQuestions;
}

void CComponentPlayerBookConclusion::QuestionExit()
{
    if (CComponent* page = GetCurrentComponent())
        page->HideGuide();
    SetGuideLayoutEnabled(false);
    m_popupKind = kPopupNone;
    if (IsCheatWin()) {
        if (CConclusionManager* conclusion = Conclusion())
            conclusion->MarkAllWon();
    }
    if (CHBook* book = GetBookHud())
        book->SetResponsePanelEnabled(false);
}

void CComponentPlayerBookConclusion::QuestionInput()
{
    if (!HasFocus(true, 0, true))
        return;
    CStepComponentGroup* theme = GetCurrentGroup();
    CComponent* page = GetCurrentComponent();
    CStepComponent* step = theme ? theme->GetStep(GetCurrentIndex()) : nullptr;
    if (page && step && page->IsFinished()) {
        // Read before the status is overwritten, since it tells a first answer from a changed one.
        const int32_t previous = step->GetStatus();
        step->SetStatus(CStepComponent::kEnded);
        page->EnterEndState();
        // The answer is taken: a page whose end state keeps it finished
        // would be taken again every frame.
        page->SetFinished(false);
        // Only the first answer that completes the set asks for validation. With two themes of 3
        // questions that is the sixth one answered, in whatever order; changing an answer later
        // moves on as usual. The slots are refreshed by hand because no page turn follows to do it
        // through OpenPage.
        if (previous == CStepComponent::kNotPlayed && !AnyUnanswered()) {
            RefreshStateSlots();
            ShowPopup(CPopupServices::kModeYesNo, "IPopUp_ConclusionAllAnswered", "ConclusionValidation",
                      kPopupValidation);
            return;
        }
        // In a theme of 3 questions, indices 0 and 1 lead to the next question and index 2 to the
        // next theme. At the end of the last tab, if some question is still open, a plain notice
        // is shown and the page stays.
        if (m_wantedQuestion < theme->GetCount() - 1)
            ChangeQuestion(1);
        else if (m_currentTab < m_tabCount - 1 || !AnyUnanswered())
            ChangeTheme(1);
        else
            ShowPopup(CPopupServices::kModeOk, "IPopUp_ConclusionQuestionsEnd", "ConclusionQuestionsEnd",
                      kPopupQuestionsEnd);
        return;
    }
    // One chain, so at most one move is made per frame. Question moves stop at both ends of the
    // theme and need a group, while the tab commands also work on a tab without one.
    if (Pressed(Commands::kBookTabPrev))
        ChangeTheme(-1);
    else if (Pressed(Commands::kBookTabNext))
        ChangeTheme(1);
    else if (Pressed(Commands::kConclusionStepPrev) && theme && m_wantedQuestion > 0)
        ChangeQuestion(-1);
    else if (Pressed(Commands::kConclusionStepNext) && theme && m_wantedQuestion < theme->GetCount() - 1)
        ChangeQuestion(1);
}

void CComponentPlayerBookConclusion::ChangeQuestion(int32_t delta)
{
    PlaySound("Conclusion_ChangeQuestion", false);
    // The wanted fields must be set before the closing state is entered, because OpenPage takes
    // the next page from them. Only the turn within a theme is left unanimated here; OpenPage
    // switches the animation on again for the new page.
    m_wantedQuestion += delta;
    SetWantedPage(m_wantedTheme, m_wantedQuestion);
    SetTurnDirection(delta);
    SetActiveAreaAnimated(false);
    EnterPageClosingState();
}

void CComponentPlayerBookConclusion::ChangeTheme(int32_t delta)
{
    PlaySound("Book_ChangeTab", false);
    m_wantedQuestion = 0;
    // The HUD decides where the move lands, and the result is read back so that book and tabs
    // agree. Without a HUD the tab does not change, and the same theme opens again at its first
    // question.
    if (CHBook* book = GetBookHud()) {
        book->MoveTab(delta);
        m_currentTab = book->GetCurrentTab();
    }
    m_wantedTheme = GetTabGroup(m_currentTab);
    SetWantedPage(m_wantedTheme, m_wantedQuestion);
    SetTurnDirection(delta);
    SetActiveAreaAnimated(true);
    EnterPageClosingState();
}

bool CComponentPlayerBookConclusion::Loop()
{
    // In any other state a page may be loading or already closing, and ChangeTheme would force a
    // second close on it.
    if (GetLoadedState() != &m_questionState) {
        KdLog::Printf("CComponentPlayerBookConclusion::Loop: no question is shown; the theme stays\n");
        return false;
    }
    ChangeTheme(1);
    return true;
}

// ---- the end ----

void CComponentPlayerBookConclusion::ShowResultEnter()
{
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // A failed start is only logged. ShowResultUpdate then finds no result screen open or on its
    // way and goes on to the reward, so the book still ends.
    if (!manager || !m_result || !manager->PostStart(m_result->GetChildIndex(), 0))
        KdLog::Printf("CComponentPlayerBookConclusion::ShowResult: the result screen cannot start\n");
}

void CComponentPlayerBookConclusion::ShowResultUpdate()
{
    // Right after the post the book is still on top and the result screen has no stack position,
    // so the check for a start on its way is what keeps this state from moving on too early.
    if (!IsOnTop() ||
        (m_result && (m_result->GetStackPosition() >= 0 || IsStartOnItsWay(m_result->GetChildIndex()))))
        return;
    // Update leaves this state out of its close check, so a wish to leave made during the result
    // screen is honoured here, once that screen is gone.
    if (IsLeavingGameArea())
        EnterCloseState();
    else
        KdStateGraph::SetState(&m_rewardState);
}

void CComponentPlayerBookConclusion::RewardEnter()
{
    CRewardMiniGame* reward = CRewardMiniGame::GetInstance();
    if (!reward || !reward->Play(kMiniGameName))
        KdLog::Printf("CComponentPlayerBookConclusion::Reward: no reward screen for \"%s\"\n", kMiniGameName);
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    // LoadExit set the row to lost, so a win found here comes from this run, and only then is an
    // auto-save asked for.
    if (miniGames && miniGames->GetWin(miniGames->FindRow(GetMiniGameName())))
        SetAutoSaveWanted(true);
}

void CComponentPlayerBookConclusion::RewardUpdate()
{
    // The reward screen, once it is a context, is waited for from its start
    // on; a refused one leaves the book on top at once.
    const auto* screen = dynamic_cast<const CContext*>(CRewardMiniGame::GetInstance());
    // The cast gives null when there is no reward instance or it is not a context, and the wait
    // then depends only on the book being on top.
    if (!IsOnTop() ||
        (screen && (screen->GetStackPosition() >= 0 || IsStartOnItsWay(screen->GetChildIndex()))))
        return;
    EnterCloseState();
}
