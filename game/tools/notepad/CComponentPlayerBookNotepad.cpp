/*
 * Runs the notepad as a book of tabs: one step is created per tab component, the visible ones are
 * copied into a second group, and that group and the book's tabs are filled together so that one
 * index serves both. A state graph drives it while open: browsing turns tabs or closes, and a page
 * that reports itself finished leads to the map's validation, which raises script events and may
 * change the world. Pages must be loaded before the book is filled or tab flags are restored.
 * Visibility and lock flags live on the steps, and they go into the save together with the launch
 * switch.
 */
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"

#include <cstring>

#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/CScenario.h"
#include "app/episode/CEpisodeServices.h"
#include "app/platform/CPopupServices.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHBook.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/minigame/CComponentPlayerMiniGame.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/menus/explanation/CExplanation.h"
#include "game/tools/notepad/CComponentNotepadList.h"
#include "game/tools/notepad/NotepadTexts.h"
#include "game/tools/score/CScorePlayer.h"

namespace {

// The back pages in the order of their table: Fact, Map, People, Progress.
const char* const kBackPageFiles[] = {"HBook_BackFact.ZAVZ", "HBook_BackMap.ZAVZ", "HBook_BackPeople.ZAVZ",
                                      "HBook_BackProgress.ZAVZ"};
// The back page of each tab, in tab order.
const int32_t kTabBackPages[CComponentPlayerBookNotepad::kTabCount] = {3, 2, 0, 1, 3, 0};

constexpr int32_t kCancelCommand = KdUserCommandManagerQORV::kCancel;

// One row of the table below; the constructor passes alignment and anchor to AddGroup, then sets
// slotStyle and side on the group it gets back.
struct GroupRow {
    const char* name;
    int32_t alignment;
    int32_t anchor;
    int32_t slotStyle;
    int32_t side;
};

// The notepad's own groups; the pages fill "ComponentSelect" and "ComponentValidate".
constexpr GroupRow kGroups[] = {
    {"CancelGroup", 3, 0, 0, 0},
    {"ComponentSelect", 5, 1, 1, 0},
    {"ComponentValidate", 4, 6, 0, 1},
};

KdUserCommandManagerQORV* Commands()
{
    return KdUserCommandManagerQORV::GetInstance();
}

bool CommandPressed(int32_t command)
{
    // The command manager is fetched at each call, and a missing one reads as "not pressed", so
    // callers need no check of their own.
    KdUserCommandManagerQORV* commands = Commands();
    return commands && commands->IsCommandPressed(command);
}

bool CommandDown(int32_t command)
{
    KdUserCommandManagerQORV* commands = Commands();
    return commands && commands->IsCommandDown(command);
}

bool KeyPressed(int32_t channel)
{
    KdInputManager* input = KdInputManager::GetInstance();
    return input && input->IsPressed(channel);
}

// True while either tab-turning command is down. The launch and close requests both test it, so a
// press made during a tab turn neither opens nor closes the notepad.
bool TabCommandHeld()
{
    return CommandDown(KdUserCommandManagerQORV::kBookTabPrev) ||
           CommandDown(KdUserCommandManagerQORV::kBookTabNext);
}

void PlaySound(const char* name, bool common)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX(name, false, common);
}

KdDatabaseLoaderTexture* TextureLoader()
{
    // Null when the component manager is absent; both back-page methods have to check for that
    // before they use the loader.
    const CComponentManager* manager = CComponentManager::GetInstance();
    return manager ? manager->GetTextureLoader() : nullptr;
}

// Whether a context of the role stands on the context manager's stack.
bool IsRoleOnStack(CContextRole role)
{
    const CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // A context can be found as a child without being on the stack; a negative stack position
    // means it is not running there, so finding it is not enough.
    const CContext* context = manager ? manager->FindChildByRole(role) : nullptr;
    return context && context->GetStackPosition() >= 0;
}

} // namespace

// The names tie several things together: the lookup of the components, the row in kTabBackPages,
// the text id of the tab and the object name in the save. A renamed entry would no longer find the
// flags saved under its old name, and a reordered one needs its back page moved too.
const char* const CComponentPlayerBookNotepad::kTabNames[kTabCount] = {
    "NotepadMap", "NotepadObjective", "NotepadFact", "NotepadPeople", "NotepadObject", "NotepadProgress"};

CComponentPlayerBookNotepad::CComponentPlayerBookNotepad() : CComponentPlayerBook(kName)
{
    // The states call back into this object. The validation and question states have no exit
    // handler, while browsing and map order have something to undo when they are left.
    m_browse.Init(this, &CComponentPlayerBookNotepad::BrowseEnter, &CComponentPlayerBookNotepad::BrowseUpdate,
                  &CComponentPlayerBookNotepad::BrowseExit);
    m_mapValidate.Init(this, &CComponentPlayerBookNotepad::MapValidateEnter,
                       &CComponentPlayerBookNotepad::MapValidateUpdate, nullptr);
    m_mapOrder.Init(this, &CComponentPlayerBookNotepad::MapOrderEnter,
                    &CComponentPlayerBookNotepad::MapOrderUpdate, &CComponentPlayerBookNotepad::MapOrderExit);
    m_teleportQuestion.Init(this, &CComponentPlayerBookNotepad::TeleportQuestionEnter,
                            &CComponentPlayerBookNotepad::TeleportQuestionUpdate, nullptr);
    SetNextContextName("Notepad");
    SetShowLoadScreen(false);
    SetActiveAreaAnimated(true);
    CGuideLayoutParam* layout = GetGuideLayout();
    // Without a layout the notepad still works, but has no guide groups, so nothing after this
    // point may be added that does not concern the guide.
    if (!layout)
        return;
    for (const GroupRow& row : kGroups) {
        CGuideGroupParam* group =
            layout->AddGroup(row.name, row.alignment, row.anchor, GuideEffect_Slide, nullptr);
        if (!group)
            continue;
        group->SetSlotStyle(row.slotStyle);
        group->SetSide(row.side);
        // The cancel group alone gets its slot and is enabled here, because its content does not
        // depend on the open page.
        if (std::strcmp(row.name, "CancelGroup") == 0) {
            group->AddSlot(kCancelCommand, "HGuide_CancelBack", GuideGesture_None, 3);
            group->SetEnabled(true);
        }
    }
}

CComponentPlayerBookNotepad::~CComponentPlayerBookNotepad()
{
    // Gives back steps and textures if they are still held. UnloadPages nulls its pointers, so
    // running it again after an earlier unload finds nothing to release. The tab components must
    // still exist here, since they destroy their own steps.
    UnloadPages();
}

// ---- steps and pages ----

void CComponentPlayerBookNotepad::LoadPages()
{
    CComponentPlayerBook::LoadPages();
    if (m_tabSteps)
        UnloadPages();
    // Two groups share the same step pointers: m_tabSteps holds those created here until they are
    // destroyed, and m_visibleSteps borrows the subset that OnBookLoaded picks.
    m_tabSteps = CStepComponentGroup::Allocate();
    m_visibleSteps = CStepComponentGroup::Allocate();
    CComponentManager* manager = CComponentManager::GetInstance();
    for (const char* name : kTabNames) {
        CComponent* component = manager ? manager->FindComponent(name) : nullptr;
        CStepComponent* step = component ? component->CreateStep() : nullptr;
        // A tab without a component or step is logged and left out, so positions in m_tabSteps may
        // be lower than those in kTabNames. With no "NotepadObjective" step, for example,
        // "NotepadFact" stands at 1 instead of 2.
        if (!step) {
            KdLog::Printf("CComponentPlayerBookNotepad::LoadPages: no step for the tab \"%s\"\n", name);
            continue;
        }
        step->SetComponent(component);
        // A step that could not be stored goes straight back to the component that created it, as
        // no group would be left to destroy it later.
        if (!m_tabSteps || !m_tabSteps->Push(step))
            component->DestroyStep(step);
    }
    LoadBackPages();
}

void CComponentPlayerBookNotepad::UnloadPages()
{
    CComponentPlayerBook::UnloadPages();
    ReleaseBackPages();
    // The borrowing group is emptied and freed first, so it does not hold pointers to steps
    // destroyed just below.
    if (m_visibleSteps) {
        m_visibleSteps->Empty();
        CStepComponentGroup::Free(m_visibleSteps);
        m_visibleSteps = nullptr;
    }
    if (m_tabSteps) {
        for (int32_t index = 0; index < m_tabSteps->GetCount(); ++index) {
            CStepComponent* step = m_tabSteps->GetStep(index);
            // The component is read from the step before the step is destroyed, and the same
            // component that created it must destroy it.
            if (CComponent* component = step ? step->GetComponent() : nullptr)
                component->DestroyStep(step);
        }
        m_tabSteps->Empty();
        CStepComponentGroup::Free(m_tabSteps);
        m_tabSteps = nullptr;
    }
}

void CComponentPlayerBookNotepad::LoadBackPages()
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    KdFileManager* files = KdFileManager::GetInstance();
    for (int32_t page = 0; page < kBackPageCount - 1; ++page) {
        // The path stays null when the file manager or the loader is missing, which also keeps the
        // next line from calling a null loader.
        const char* path =
            files && loader ? files->FindFile("UI/HBook", kBackPageFiles[page], false) : nullptr;
        m_backPages[page] = path && *path ? loader->AcquireTexture(path) : nullptr;
    }
    // The last entry reuses the texture of entry 0 without acquiring it a second time. Release
    // must therefore skip it, or that texture would be given back twice.
    m_backPages[kBackPageCount - 1] = m_backPages[0];
}

void CComponentPlayerBookNotepad::ReleaseBackPages()
{
    KdDatabaseLoaderTexture* loader = TextureLoader();
    // Stops before the last entry, which shares entry 0's texture. The pointers are cleared below
    // even when the loader is gone, so that no stale texture is handed out.
    for (int32_t page = 0; page < kBackPageCount - 1; ++page)
        if (loader && m_backPages[page])
            loader->ReleaseTexture(m_backPages[page]);
    for (Zaviz::PTexture*& page : m_backPages)
        page = nullptr;
}

Zaviz::PTexture* CComponentPlayerBookNotepad::GetBackPage(int32_t index) const
{
    return index >= 0 && index < kBackPageCount ? m_backPages[index] : nullptr;
}

CStepComponent* CComponentPlayerBookNotepad::FindTabStep(const char* component) const
{
    // Null for a null name or before the pages are loaded; callers treat both like an unknown tab.
    return m_tabSteps && component ? m_tabSteps->FindStep(component) : nullptr;
}

bool CComponentPlayerBookNotepad::SetStepVisible(const char* component, bool flag)
{
    CStepComponent* step = FindTabStep(component);
    if (!step) {
        KdLog::Printf("CComponentPlayerBookNotepad::SetStepVisible: no tab \"%.64s\"\n",
                      component ? component : "");
        return false;
    }
    // Changes the step's flag and leaves the book's tabs alone; OnBookLoaded reads the flag when
    // it fills the book.
    step->SetVisible(flag);
    return true;
}

bool CComponentPlayerBookNotepad::SetStepLock(const char* component, bool flag)
{
    CStepComponent* step = FindTabStep(component);
    if (!step) {
        KdLog::Printf("CComponentPlayerBookNotepad::SetStepLock: no tab \"%.64s\"\n",
                      component ? component : "");
        return false;
    }
    // The lock is passed to the book in AddTab while the book is filled, so this call does not
    // itself alter a tab already there.
    step->SetLock(flag);
    return true;
}

// Play refuses to open when this is false. A locked tab still counts, since the lock is not looked
// at, and a notepad without steps has no visible tab.
bool CComponentPlayerBookNotepad::HasVisibleTab() const
{
    for (int32_t index = 0; m_tabSteps && index < m_tabSteps->GetCount(); ++index)
        if (m_tabSteps->GetStep(index)->IsVisible())
            return true;
    return false;
}

void CComponentPlayerBookNotepad::OnBookLoaded()
{
    const CComponentManager* manager = CComponentManager::GetInstance();
    CHBook* book = manager ? manager->GetBook(CComponentManager::kBookNotepad) : nullptr;
    SetBookHud(book);
    if (book) {
        book->ClearTabs();
        // The book is given this object's own table, so the table has to stay filled while the
        // book uses it; OnBookUnloaded sets the count back to 0.
        book->SetBackgroundTable(m_backPages);
        book->SetBackgroundCount(kBackPageCount);
    }
    if (m_visibleSteps)
        m_visibleSteps->Empty();
    int32_t wantedIndex = 0;
    int32_t visible = 0;
    bool wantedFound = false;
    // Goes through the steps in tab order and adds each visible one to the book and to
    // m_visibleSteps in the same pass. TurnPage later uses the book's current tab as an index into
    // that group, so the two orders must stay equal.
    for (int32_t tab = 0; m_tabSteps && m_visibleSteps && tab < m_tabSteps->GetCount(); ++tab) {
        CStepComponent* step = m_tabSteps->GetStep(tab);
        CComponent* component = step->GetComponent();
        if (!step->IsVisible() || !component)
            continue;
        const char* name = component->GetName();
        char key[NotepadTexts::kKeySize];
        // The text id drops the components' common "Notepad".
        NotepadTexts::MakeKey(key, "NOT_Tab", std::strlen(name) > 7 ? name + 7 : "");
        int32_t back = 0;
        // The back page is found by name and not by the loop index, because a skipped step shifts
        // the indices. A name outside the table keeps back page 0.
        for (int32_t row = 0; row < kTabCount; ++row)
            if (std::strcmp(kTabNames[row], name) == 0)
                back = kTabBackPages[row];
        if (book)
            book->AddTab(name, NotepadTexts::LookupMenuText(key), back, step->IsLocked());
        // The id is the position among the visible tabs. With the map hidden and the rest visible,
        // "NotepadObjective" gets 0 and "NotepadFact" gets 1, the same numbers the book uses.
        step->SetId(visible);
        m_visibleSteps->Push(step);
        if (!wantedFound && std::strcmp(name, m_wantedPage.GetText()) == 0) {
            wantedIndex = visible;
            wantedFound = true;
        }
        ++visible;
    }
    // A wanted page of no visible tab opens the first visible one.
    if (!m_wantedPage.IsEmpty() && !wantedFound)
        KdLog::Printf("CComponentPlayerBookNotepad: no visible tab \"%s\"; the first one opens\n",
                      m_wantedPage.GetText());
    // Without a match wantedIndex is still 0. An empty wanted page, as in the player's launch,
    // takes this way without a log line.
    SetWantedPage(m_visibleSteps, wantedIndex);
    if (book)
        book->SetRequestedTab(wantedIndex);
    // Hidden tabs' pages get the book as well. When there is no book they receive null, which
    // replaces a pointer from an earlier load.
    for (const char* name : kTabNames) {
        CComponent* component = manager ? manager->FindComponent(name) : nullptr;
        if (auto* page = dynamic_cast<CComponentBookPage*>(component))
            page->SetBookHud(book);
    }
}

void CComponentPlayerBookNotepad::OnBookUnloaded()
{
    if (CHBook* book = GetBookHud()) {
        book->ClearTabs();
        book->SetBackgroundCount(0);
    }
}

// ---- launch, play, close ----

bool CComponentPlayerBookNotepad::IsLaunchRequested() const
{
    return CommandPressed(KdUserCommandManagerQORV::kNotepadLaunch) && !TabCommandHeld();
}

bool CComponentPlayerBookNotepad::IsCloseRequested() const
{
    // The launch command also closes, so the same press toggles the notepad; TryLaunch ignores it
    // while the notepad is on top.
    return (CommandPressed(KdUserCommandManagerQORV::kNotepadLaunch) || CommandPressed(kCancelCommand)) &&
           !TabCommandHeld();
}

bool CComponentPlayerBookNotepad::TryLaunch(CSceneInteraction*)
{
    if (!IsLaunchRequested() || IsOnTop() || !m_launchEnabled)
        return false;
    // The launch sound comes after Play has accepted the request, so a refused launch stays
    // silent.
    if (!Play("", false))
        return false;
    PlaySound("Notepad_Launch", true);
    return true;
}

bool CComponentPlayerBookNotepad::TryLaunchHook(CSceneInteraction* sceneContext)
{
    // Takes no object: it looks up the notepad instance itself and reports "not launched" when
    // there is none.
    CComponentPlayerBookNotepad* notepad = GetInstance();
    return notepad && notepad->TryLaunch(sceneContext);
}

bool CComponentPlayerBookNotepad::Play(const char* page, bool fromScript)
{
    if (!HasVisibleTab()) {
        KdLog::Printf("CComponentPlayerBookNotepad::Play: every tab is hidden; the notepad does not open\n");
        return false;
    }
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // Refuses when the notepad is not a child of the manager, is already on the stack or has a
    // start waiting. This stops a second request from queuing it twice.
    if (!manager || GetChildIndex() < 0 || GetStackPosition() >= 0 || manager->IsStartQueued(GetChildIndex()))
        return false;
    // Stored after the refusals, so a rejected call leaves the page wanted by an accepted one
    // untouched. OnBookLoaded reads it when the tabs are built.
    m_wantedPage = page ? page : "";
    if (fromScript) {
        CScenario* scenario = CScenario::GetInstance();
        if (scenario && scenario->GetChildIndex() >= 0) {
            // A script may open the notepad while the scenario is a child of the manager. The
            // scenario is then asked to finish and the start is queued behind it; otherwise the
            // start is posted directly.
            scenario->SetFinishedWanted(true);
            return manager->PostStartAfter(GetChildIndex(), scenario->GetChildIndex(), kLayer);
        }
        return manager->PostStart(GetChildIndex(), kLayer);
    }
    SetTransitionFlag(0, true);
    SetTransitionFlag(1, true);
    return manager->PostStart(GetChildIndex(), kLayer);
}

// ---- the context ----

void CComponentPlayerBookNotepad::Activate(bool flag)
{
    CComponentPlayerBook::Activate(flag);
    CScorePlayer* score = CScorePlayer::GetInstance();
    if (flag) {
        // The wish is copied at activation, so changing m_wantedExplanation while the notepad is
        // open has no effect until the next opening.
        m_explanation = m_wantedExplanation;
        m_ownsScorePopup = score && score->PushOwner(this);
    } else {
        // Only the wish is cleared here. m_explanation keeps its value, because the transfer below
        // still needs it to give the explanation context back.
        m_wantedExplanation = false;
        // Popped only if this activation's push succeeded; otherwise another owner's entry would
        // be removed.
        if (m_ownsScorePopup && score)
            score->PopOwner();
        m_ownsScorePopup = false;
    }
    if (m_explanation)
        if (auto* explanation = dynamic_cast<CContext*>(CExplanation::GetInstance()))
            TransferChild(explanation, flag);
    CContextNode* parent = GetParent();
    if (flag) {
        // The result is remembered so that closing pops exactly what was pushed. No level is
        // pushed off the stack or while a mini-game player context is on it.
        m_modalLevelPushed = parent && GetStackPosition() >= 0 &&
                             !IsRoleOnStack(CContextRole_MiniGamePlayer) &&
                             parent->PushModalLevel(GetStackPosition());
    } else if (m_modalLevelPushed) {
        // The level pushed at activation goes, whatever stands on the stack now.
        if (parent)
            parent->PopModalLevel();
        m_modalLevelPushed = false;
    }
}

void CComponentPlayerBookNotepad::Suspend(bool flag)
{
    CComponentPlayerBook::Suspend(flag);
    if (CHBook* book = GetBookHud())
        book->SetPaused(flag);
}

void CComponentPlayerBookNotepad::LoadExit()
{
    // The wanted music comes from below and reaches the sound player before the base class ends
    // the load.
    SetWantedBGM(GetWantedBGMBelow());
    if (CContextSoundPlayer* music = GetBgmPlayer())
        music->SetWantedSound(GetWantedBGM());
    CContextLoadedTransition::LoadExit();
}

void CComponentPlayerBookNotepad::FadeInEnter()
{
    if (CHBook* book = GetBookHud())
        book->ShowStateSlots(0);
    CComponentPlayerBook::FadeInEnter();
}

void CComponentPlayerBookNotepad::UpdatePage()
{
    // Browsing is the state in which an opened page starts working; the map states and the
    // teleport question are reached from it.
    KdStateGraph::SetState(&m_browse);
}

// ---- browse ----

void CComponentPlayerBookNotepad::BrowseEnter()
{
    CComponent* page = GetCurrentComponent();
    // In explanation mode the guide stays hidden, but the page itself still advances.
    if (!m_explanation) {
        if (page)
            page->ShowGuide();
        SetGuideLayoutEnabled(true);
    }
    if (page)
        page->SetAdvance(true);
}

void CComponentPlayerBookNotepad::BrowseUpdate()
{
    // Input is handled even when another context is on top. The tests after it run in order of
    // priority, and at most one action is taken per update.
    const bool paused = HandleInput();
    if (!IsOnTop())
        return;
    // Closing is done in two steps: the close request at the end sets the flag, and a later update
    // starts the page's closing here.
    if (IsFinishedWanted()) {
        SetTurnDirection(1);
        EnterPageClosingState();
        return;
    }
    if (paused || !HasFocus(true, 0, true))
        return;
    if (!m_explanation && (CommandPressed(KdUserCommandManagerQORV::kBookTabPrev) || KeyPressed(kKeyLeft))) {
        TurnPage(-1);
        return;
    }
    if (!m_explanation && (CommandPressed(KdUserCommandManagerQORV::kBookTabNext) || KeyPressed(kKeyRight))) {
        TurnPage(1);
        return;
    }
    if (m_wantedPageOffset != 0) {
        const int32_t offset = m_wantedPageOffset;
        // Cleared before the turn, so a requested offset is used once even if the book cannot
        // move. Unlike the player's commands, it also works in explanation mode.
        m_wantedPageOffset = 0;
        TurnPage(offset);
        return;
    }
    CComponent* page = GetCurrentComponent();
    if (page && page->IsFinished()) {
        // The flag is taken back as the request is accepted; the location itself is read later
        // from the current step's result.
        page->SetFinished(false);
        KdStateGraph::SetState(&m_mapValidate);
        return;
    }
    if (IsCloseRequested() && !m_explanation) {
        PlaySound("Menu_Back", false);
        SetFinishedWanted(true);
    }
}

void CComponentPlayerBookNotepad::BrowseExit()
{
    // Mirrors BrowseEnter, which did not show the guide in explanation mode.
    if (m_explanation)
        return;
    SetGuideLayoutEnabled(false);
    if (CComponent* page = GetCurrentComponent())
        page->HideGuide();
}

void CComponentPlayerBookNotepad::TurnPage(int32_t delta)
{
    CHBook* book = GetBookHud();
    if (!book || delta == 0)
        return;
    // One unlocked tab per step; a book where none can be reached stays. A
    // whole turn of the book brings it back, so a script's offset counts
    // modulo the tabs.
    const int32_t step = delta > 0 ? 1 : -1;
    // The sums are done in 64 bits because negating the lowest 32-bit delta would overflow. With a
    // last tab of 4, count is 5, and a delta of -7 gives 7 % 5 = 2 moves of -1. A delta of 5 gives
    // 0 and leaves the page open.
    const int64_t count = int64_t(book->GetLastTab()) + 1;
    const int64_t steps = count > 0 ? (delta > 0 ? int64_t(delta) : -int64_t(delta)) % count : 0;
    if (steps == 0)
        return;
    for (int64_t turned = 0; turned < steps; ++turned)
        if (!book->MoveTab(step))
            return;
    PlaySound("Book_ChangeTab", false);
    SetTurnDirection(delta);
    // The book has already moved to its new tab; its index now selects the step, and the old page
    // then closes.
    SetWantedPage(m_visibleSteps, book->GetCurrentTab());
    EnterPageClosingState();
}

// ---- the map's validation ----

const char* CComponentPlayerBookNotepad::GetValidatedLocation() const
{
    // Walks from the current group to the step's first string result. A missing link gives "", so
    // callers can test the first character without a null check.
    const CStepComponentGroup* group = GetCurrentGroup();
    const CStepComponent* step = group ? group->GetStep(GetCurrentIndex()) : nullptr;
    const CComponentParamOut* out = step ? step->GetParamOut() : nullptr;
    const char* location = out ? out->GetStrResult(0) : nullptr;
    return location ? location : "";
}

bool CComponentPlayerBookNotepad::RaiseLocationEvent(const char* event)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return false;
    // The location is set as the event's single parameter before raising it, so the script can
    // read it at once. True means the event was raised, which MapValidateEnter takes as "the
    // script decides".
    machine->SetTriggerParamCount(1);
    machine->SetTriggerParamString(0, GetValidatedLocation());
    if (!machine->RaiseEvent(event))
        return false;
    machine->ContinueTrigger(true);
    return true;
}

void CComponentPlayerBookNotepad::MapValidateEnter()
{
    // A script that takes the event replaces the whole default below. Otherwise an active
    // mini-game interaction leads to the question, another world is travelled to, and an empty or
    // current location just closes the notepad.
    if (RaiseLocationEvent("OnNotepadMapValidate"))
        return;
    if (IsRoleOnStack(CContextRole_MiniGameInteraction)) {
        KdStateGraph::SetState(&m_teleportQuestion);
        return;
    }
    // The world interaction answers its current world through the episode services.
    CEpisodeServices* services = CEpisodeServices::Get();
    const char* current = services ? services->GetCurrentWorldId() : "";
    const char* location = GetValidatedLocation();
    if (*location && std::strcmp(location, current ? current : "") != 0)
        TeleportToLocation(location);
    else
        SetFinishedWanted(true);
}

void CComponentPlayerBookNotepad::LeaveMapStateFor(KdState* next)
{
    // Waits while something else is on top, then lets a wish to finish win over the next state.
    // The map states and the question share this way out.
    if (!IsOnTop())
        return;
    if (IsFinishedWanted())
        EnterPageClosingState();
    else
        KdStateGraph::SetState(next);
}

void CComponentPlayerBookNotepad::MapValidateUpdate()
{
    LeaveMapStateFor(&m_mapOrder);
}

void CComponentPlayerBookNotepad::MapOrderEnter()
{
    // The result is ignored, since there is no default action to fall back on when no script takes
    // the event.
    RaiseLocationEvent("OnNotepadMapOrder");
}

void CComponentPlayerBookNotepad::MapOrderUpdate()
{
    LeaveMapStateFor(&m_browse);
}

void CComponentPlayerBookNotepad::MapOrderExit()
{
    if (CComponent* page = GetCurrentComponent())
        page->SetFinished(false);
}

void CComponentPlayerBookNotepad::TeleportQuestionEnter()
{
    // The shared pop-up hands the answer to the scripts, which call Teleport.
    if (CPopupServices* popup = CPopupServices::Get())
        popup->Play(CPopupServices::kModeYesNo, "IPopUp_WantTeleport", "NotepadWantTeleport");
}

void CComponentPlayerBookNotepad::TeleportQuestionUpdate()
{
    // Returns to browsing without the map order event, unless Teleport or a script has asked the
    // notepad to finish.
    LeaveMapStateFor(&m_browse);
}

void CComponentPlayerBookNotepad::Teleport()
{
    const char* location = GetValidatedLocation();
    if (!*location) {
        KdLog::Printf("CComponentPlayerBookNotepad::Teleport: no location was validated; nothing is done\n");
        return;
    }
    // The hook is optional and runs before the world changes. This path is used after the
    // question, which is asked during a mini-game interaction.
    if (s_giveUp)
        s_giveUp();
    TeleportToLocation(location);
}

void CComponentPlayerBookNotepad::TeleportToLocation(const char* location)
{
    // The world interaction's own change of world, as the selector's World target makes it.
    if (CSelectorTargets::WorldTarget world = CSelectorTargets::Get().world)
        world(location, kTeleportView);
    if (CQORVContextManager* manager = CQORVContextManager::GetInstance()) {
        // Set on the contexts above the game area whether or not a world target is registered.
        manager->SetFinishedWantedAboveGameArea(true);
        manager->SetExitWantedAboveGameArea(true);
        manager->SetTransitionFlagAboveGameArea(false);
    }
}

// ---- the episode ----

void CComponentPlayerBookNotepad::Reset()
{
    // The player cannot open the notepad after a reset until launching is enabled again, but Play
    // does not look at this switch.
    m_launchEnabled = false;
    for (int32_t index = 0; m_tabSteps && index < m_tabSteps->GetCount(); ++index) {
        m_tabSteps->GetStep(index)->SetVisible(true);
        m_tabSteps->GetStep(index)->SetLock(false);
    }
}

bool CComponentPlayerBookNotepad::Save(KdSerializer& serializer) const
{
    // Reserves one object for "Global" and one for each tab, 7 with the six tabs.
    KdSerializerSection* section = serializer.BeginSection(kSectionName, 1 + kTabCount);
    KdSerializerObject* global = section ? section->AddObject("Global") : nullptr;
    if (!global || !global->WriteBool("NotepadLaunchActive", m_launchEnabled))
        return false;
    bool written = true;
    for (const char* name : kTabNames) {
        // Without the game area's steps a tab is written with its reset values.
        const CStepComponent* step = FindTabStep(name);
        KdSerializerObject* object = section->AddObject(name);
        // A failure stays in written, so later tabs still get their object but no fields, and the
        // caller learns that the save is incomplete.
        written = written && object && object->WriteBool("Visible", step ? step->IsVisible() : true) &&
                  object->WriteBool("Lock", step ? step->IsLocked() : false);
    }
    return written;
}

void CComponentPlayerBookNotepad::Load(KdSerializer& serializer)
{
    // A save is outside input: every flag starts at its reset value, so
    // that what the section lacks (the section, an object, a field) reads
    // as a new game's.
    Reset();
    KdSerializerSection* section = serializer.FindSection(kSectionName);
    if (!section)
        return;
    if (const KdSerializerObject* global = section->FindObject("Global"))
        global->ReadBool("NotepadLaunchActive", m_launchEnabled);
    for (const char* name : kTabNames) {
        CStepComponent* step = FindTabStep(name);
        const KdSerializerObject* object = section->FindObject(name);
        // Flags can be restored only for steps that exist, so LoadPages has to come first; the
        // launch switch above is read regardless.
        if (!step || !object)
            continue;
        // The locals start from the step's reset values, which remain in force for a field the
        // object lacks.
        bool visible = step->IsVisible();
        bool locked = step->IsLocked();
        object->ReadBool("Visible", visible);
        object->ReadBool("Lock", locked);
        step->SetVisible(visible);
        step->SetLock(locked);
    }
}
