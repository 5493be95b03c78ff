/*
 * A context that shows the components of step groups one after another as pages inside a book HUD.
 * After loading and the fade-in it cycles through three states: opening starts the wanted
 * component, the page state tells the script and takes input, and closing waits for the component
 * to go idle. From there it opens the next wanted page or leaves. The wanted group and index are
 * copied to the current ones only on opening, so a new choice does not disturb the page still on
 * show. Script events mark each page's start and the end of the unload.
 */
#include "game/components/book/CComponentPlayerBook.h"

#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/screens/CFade.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/book/CComponentBookPage.h"
#include "game/components/core/CComponent.h"
#include "game/components/hud/CHBook.h"
#include "game/components/steps/CStepComponentGroup.h"

namespace {

KdSoundPlayerMultiple* EffectsPlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetSFXPlayer() : nullptr;
}

// A tab hint's group on the layout: enabled, one slot.
void AddTabGroup(CGuideLayoutParam* layout, const char* name, int32_t alignment, int32_t anchor,
                 int32_t command, const char* text, int32_t slotLayout)
{
    // Without a layout, or when the layout gives no group, the hint is left out.
    CGuideGroupParam* group =
        layout ? layout->AddGroup(name, alignment, anchor, GuideEffect_Slide, nullptr) : nullptr;
    if (!group)
        return;
    group->SetSlotStyle(1);
    group->AddSlot(command, text, GuideGesture_None, slotLayout);
    group->SetEnabled(true);
}

} // namespace

CComponentPlayerBook::CComponentPlayerBook(const char* name)
{
    m_pageOpeningState.Init(this, &CComponentPlayerBook::OpenPage, &CComponentPlayerBook::PageOpeningUpdate,
                            nullptr);
    m_pageState.Init(this, &CComponentPlayerBook::PageEnter, &CComponentPlayerBook::PageUpdate, nullptr);
    m_pageClosingState.Init(this, &CComponentPlayerBook::PageClosingEnter,
                            &CComponentPlayerBook::PageClosingUpdate, &CComponentPlayerBook::PageClosingExit);
    SetName(name);
    // The sound group is keyed by the book's name, so SetName must come first, and the name must
    // not change before the destructor removes the group.
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->AddGroup(GetName());
    // The static load callbacks get this pointer back as void* and cast it to
    // CComponentPlayerBook, so it must be passed as exactly that type.
    SetCallbackArgument(this);
    SetLoadCallbacks(&CComponentPlayerBook::OnLoadCallback, &CComponentPlayerBook::OnUnloadCallback);
    CGuideLayoutParam* layout = GetGuideLayout();
    AddTabGroup(layout, "TabPrevGroup", 0, 3, KdUserCommandManagerQORV::kBookTabPrev, "HBook_TabPrev", 2);
    AddTabGroup(layout, "TabNextGroup", 1, 2, KdUserCommandManagerQORV::kBookTabNext, "HBook_TabNext", 3);
}

CComponentPlayerBook::~CComponentPlayerBook()
{
    if (CGuideLayoutParam* layout = GetGuideLayout())
        layout->RemoveAllGroups();
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->RemoveGroup(GetName());
}

CComponent* CComponentPlayerBook::GetCurrentComponent() const
{
    // Null between pages, since the closing state clears the group on exit; callers must test for
    // it.
    return m_currentGroup ? m_currentGroup->GetComponentOf(m_currentIndex) : nullptr;
}

KdLSVirtualMachineQORV* CComponentPlayerBook::GetMachine() const
{
    // A machine set on the book wins over the game area's; with neither, the script events are
    // skipped.
    if (m_machine)
        return m_machine;
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

// ---- the context ----

void CComponentPlayerBook::Update()
{
    CContextNode::Update();
    UpdateState();
    // Read after the state update, so a change made there takes effect in the same frame.
    if (GetState() != kStateRunning)
        return;
    if (m_bookHud)
        m_bookHud->UpdateAnimations(true);
    if (CComponent* page = GetCurrentComponent())
        page->Update();
}

void CComponentPlayerBook::Render()
{
    // Loading or fading in, nothing of the book or of its children shows.
    if (GetState() != kStateRunning)
        return;
    if (m_bookHud)
        m_bookHud->Render();
    // The order sets what covers what: the book frame, then the page, then the child contexts.
    if (CComponent* page = GetCurrentComponent())
        page->Render();
    CContextNode::Render();
}

void CComponentPlayerBook::Activate(bool flag)
{
    CContextQORV::Activate(flag);
    if (flag)
        EnterFirstState();
    else
        LeaveState();
}

void CComponentPlayerBook::SetForeground(bool flag)
{
    CContext::SetForeground(flag);
    if (CComponent* page = GetCurrentComponent())
        page->SetForeground(flag);
}

void CComponentPlayerBook::Suspend(bool flag)
{
    // Once the book is to finish, neither suspending nor resuming touches its own sounds here.
    if (!IsFinishedWanted())
        PauseOwnSounds(flag);
    CContext::Suspend(flag);
    if (CComponent* page = GetCurrentComponent())
        page->Pause(flag);
}

void CComponentPlayerBook::PauseOwnSounds(bool paused)
{
    SetSoundsPaused(paused);
    if (KdSoundPlayerMultiple* effects = EffectsPlayer())
        effects->PauseGroup(GetName(), paused);
}

void CComponentPlayerBook::PauseSounds()
{
    if (KdSoundPlayerMultiple* effects = EffectsPlayer()) {
        // Stopped before the pause is lifted, so that paused effects are not heard again; lifting
        // it keeps the group from staying paused for later sounds.
        effects->StopGroup(GetName());
        effects->PauseGroup(GetName(), false);
    }
    CContextLoaded::PauseSounds();
}

// ---- load, fades, unload ----

void CComponentPlayerBook::OnLoadCallback(void* argument)
{
    auto* book = static_cast<CComponentPlayerBook*>(argument);
    book->OnBookLoaded();
    // Set after the OnBookLoaded hook, so a direction chosen in that hook does not last.
    book->m_turnDirection = 1;
    // Cleared last, so that whatever waits for loading to end finds the book's own work done.
    book->SetLoading(false);
}

void CComponentPlayerBook::OnUnloadCallback(void* argument)
{
    auto* book = static_cast<CComponentPlayerBook*>(argument);
    book->OnBookUnloaded();
    book->SetLoading(false);
}

void CComponentPlayerBook::OnLoaded()
{
    EnterFadeInState();
}

void CComponentPlayerBook::OnUnloaded()
{
    // The machine is the main thread's: the event waits for the unload to end.
    KdLSVirtualMachineQORV* machine = IsBelowFinishedWanted() ? nullptr : GetMachine();
    // No event is raised when a context below is to finish as well, or when there is no machine.
    if (machine) {
        machine->SetTriggerParamCount(2);
        machine->SetTriggerParamString(0, "ComponentPlayerBook");
        // The second parameter gives the script the name of the context that follows.
        machine->SetTriggerParamString(1, GetNextContextName());
        if (machine->RaiseEvent("OnNextContext"))
            machine->ContinueTrigger(true);
    }
    CContextLoadedTransition::OnUnloaded();
}

// Shared by both fades: the screen fade, the book HUD's transition and the music and ambience
// slots must all have settled. One that is missing counts as settled.
bool CComponentPlayerBook::IsFadeBusy() const
{
    const CFade* fade = CFade::GetInstance();
    if ((fade && fade->IsFading()) || (m_bookHud && m_bookHud->IsInTransition()))
        return true;
    for (int32_t slot :
         {QORVSoundManager::kSlotBgm, QORVSoundManager::kSlotAmbience, QORVSoundManager::kSlotAmbienceSfx}) {
        const CContextSoundPlayer* player = CContextSoundPlayers::Get(slot);
        if (player && player->IsFading())
            return true;
    }
    return false;
}

void CComponentPlayerBook::FadeInEnter()
{
    if (m_bookHud)
        m_bookHud->Appear();
    SetSoundVolume(kSoundVolume);
    CContextLoaded::FadeInEnter();
}

void CComponentPlayerBook::FadeInUpdate()
{
    // The first page opens only once picture and sound are in place.
    if (!IsFadeBusy())
        EnterPageOpeningState();
}

void CComponentPlayerBook::FadeOutEnter()
{
    if (m_bookHud)
        m_bookHud->Disappear();
    CContextLoaded::FadeOutEnter();
}

void CComponentPlayerBook::FadeOutUpdate()
{
    // Closing waits in the same way, so the book's disappearing animation and the sound fades are
    // not cut short.
    if (!IsFadeBusy())
        Close();
}

// ---- pages ----

bool CComponentPlayerBook::HandleInput()
{
    CAreaPause* pause = CAreaPause::GetInstance();
    // Without a pause area or the input focus nothing is launched.
    if (!pause || !HasFocus(false, kFocusLayer, true))
        return false;
    // Continue, leave the game area and quit, with saving offered; no
    // cancel, replay or save entry of its own.
    const bool options[CAreaPause::kOptionCount] = {true, false, false, false, true, true, true};
    return pause->Launch(this, options);
}

void CComponentPlayerBook::OpenPage()
{
    // From here on GetCurrentComponent answers with the new page, which the calls below rely on.
    m_currentGroup = m_wantedGroup;
    m_currentIndex = m_wantedIndex;
    if (m_bookHud)
        m_bookHud->RefreshTabs();
    CComponent* component = GetCurrentComponent();
    if (!component)
        return;
    // Step and owner must be set before Start, because a page reads its layout, question and
    // duration from the step there.
    component->SetStep(m_currentGroup->GetStep(m_currentIndex));
    component->SetOwner(this, GetGuideLayout());
    // A group may also hold components that are not book pages; those are started without a turn
    // direction.
    if (auto* page = dynamic_cast<CComponentBookPage*>(component)) {
        // A side set before Start keeps the page from choosing one by its layout letter, so the
        // pages turn the way the book does.
        page->SetSide(GetTurnSide());
        page->SetActiveAreaAnimated(m_activeAreaAnimated);
    }
    component->Start();
}

void CComponentPlayerBook::PageOpeningUpdate()
{
    CComponent* page = GetCurrentComponent();
    // A book page gets ready when its slide-in has finished; with no component there is nothing to
    // wait for.
    if (!page || page->IsReady())
        EnterPageState();
}

void CComponentPlayerBook::PageEnter()
{
    CComponent* page = GetCurrentComponent();
    // Without a page there is no name to pass, so the machine is not even asked for.
    KdLSVirtualMachineQORV* machine = page ? GetMachine() : nullptr;
    if (!machine)
        return;
    machine->SetTriggerParamCount(1);
    machine->SetTriggerParamString(0, page->GetName());
    // The scenario runs the handler in its own time.
    if (machine->RaiseEvent("OnPageIntro"))
        machine->ContinueTrigger(false);
}

void CComponentPlayerBook::PageUpdate()
{
    HandleInput();
    // Tested after HandleInput, which may just have put the pause area over the book.
    if (IsOnTop())
        UpdatePage();
}

void CComponentPlayerBook::PageClosingEnter()
{
    CComponent* component = GetCurrentComponent();
    if (!component)
        return;
    component->RequestClose(true);
    if (auto* page = dynamic_cast<CComponentBookPage*>(component)) {
        // The page cleared its side at the end of the slide-in, so the turn direction has to be
        // given again for the slide-out.
        page->SetSide(GetTurnSide());
        page->SetActiveAreaAnimated(m_activeAreaAnimated);
    }
}

void CComponentPlayerBook::PageClosingUpdate()
{
    CComponent* page = GetCurrentComponent();
    // A book page is idle once its state graph has no state left, which its Stop brings about.
    if (page && !page->IsIdle())
        return;
    // Decided only now, so a wish to finish that comes during the slide-out is still honoured.
    if (IsFinishedWanted())
        Leave();
    else
        EnterPageOpeningState();
}

void CComponentPlayerBook::PageClosingExit()
{
    // Only the current group is dropped; the wanted group and index stay for the next OpenPage.
    m_currentGroup = nullptr;
}
