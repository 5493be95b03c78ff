/*
 * Takes a context through load, fade in, fade out, close, unload and an optional autosave, each a
 * state with enter, update and exit handlers. Enter handlers start the work, updates poll until it
 * is over, and exits tidy up. Load and unload share RunCallback: the loading flag is raised before
 * it and lowered when the callback ends, on whichever thread that ran; the updates wait for the
 * flag and the exits join the thread. OnLoaded, OnFadedIn and OnUnloaded are empty here, so moving
 * on from those points is left to a derived class.
 */
#include "app/context/CContextLoaded.h"

#include <initializer_list>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "app/context/CContextGuideServices.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextSoundPlayer.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/screens/CFade.h"
#include "app/screens/CScreenLoad.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdLog.h"

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};

} // namespace

CContextLoaded::CContextLoaded()
{
    m_loadState.Init(this, &CContextLoaded::LoadEnter, &CContextLoaded::LoadUpdate,
                     &CContextLoaded::LoadExit);
    m_fadeInState.Init(this, &CContextLoaded::FadeInEnter, &CContextLoaded::FadeInUpdate,
                       &CContextLoaded::FadeInExit);
    m_fadeOutState.Init(this, &CContextLoaded::FadeOutEnter, &CContextLoaded::FadeOutUpdate,
                        &CContextLoaded::FadeOutExit);
    m_closeState.Init(this, &CContextLoaded::CloseEnter, &CContextLoaded::CloseUpdate,
                      &CContextLoaded::CloseExit);
    m_unloadState.Init(this, &CContextLoaded::UnloadEnter, &CContextLoaded::UnloadUpdate,
                       &CContextLoaded::UnloadExit);
    m_autoSaveState.Init(this, &CContextLoaded::AutoSaveEnter, &CContextLoaded::AutoSaveUpdate,
                         &CContextLoaded::AutoSaveExit);
    CContextSoundPlayers::GiveStandard(*this);
}

CContextLoaded::~CContextLoaded()
{
    // The loading thread works on this object through a plain pointer, so it has to end before the
    // members are destroyed.
    JoinThread();
}

bool CContextLoaded::AcceptsRequest(int32_t kind) const
{
    return kind == ContextRequestKind_Loaded || CContextQORV::AcceptsRequest(kind);
}

bool CContextLoaded::IsIdle() const
{
    const KdState* state = GetLoadedState();
    // A state added by a derived class counts as idle here unless its override rules it out, as
    // CContextLoadedTransition does for its two transitions.
    return state != &m_loadState && state != &m_fadeInState && state != &m_fadeOutState &&
           state != &m_closeState && state != &m_unloadState;
}

void CContextLoaded::SetWantedBGM(const char* name)
{
    if (!name)
        name = "";
    size_t length = std::strlen(name);
    // The terminator needs one of the 128 bytes: a name of 127 characters is kept whole, one of
    // 128 loses its last character.
    if (length >= sizeof(m_wantedBgm)) {
        KdLog::Printf("CContextLoaded::SetWantedBGM: name cut to %d characters\n", kWantedBgmSize - 1);
        length = sizeof(m_wantedBgm) - 1;
    }
    std::memcpy(m_wantedBgm, name, length);
    m_wantedBgm[length] = '\0';
}

void CContextLoaded::FinishFromHere()
{
    CContextNode* parent = GetParent();
    if (!parent || GetStackPosition() < 0)
        return;
    parent->SetExitWantedFrom(GetStackPosition(), true);
    parent->SetFinishedWantedFrom(GetStackPosition(), true);
}

void CContextLoaded::PauseSounds()
{
    for (CContextSoundPlayer* player : {GetAmbiencePlayer(), GetAmbienceSfxPlayer(), GetBgmPlayer()}) {
        if (!player)
            continue;
        player->StopFade();
        player->SetPaused(true);
    }
}

void CContextLoaded::Leave()
{
    CFade* fade = CFade::GetInstance();
    // With no fade object the fade-out state is still entered, so that the sounds fade down before
    // the context closes.
    if (fade && fade->IsFadedOut())
        Close();
    else
        EnterFadeOutState();
}

bool CContextLoaded::IsAutoSaveAllowed() const
{
    CContextRole role = GetContextRole();
    if (role == CContextRole_NotepadBookPlayer || role == CContextRole_UIInteractionLoaded)
        return false;
    CContextManager* manager = CContextManager::GetInstance();
    ContextCommand pending;
    // With nothing pending, no other context is about to start, and the role check above is the
    // only bar to saving.
    if (!manager || !manager->GetPending(pending))
        return true;
    CContext* next = manager->GetChild(pending.child);
    // A pending child that the manager does not find counts as Other, which refuses the save.
    CContextRole nextRole = next ? next->GetContextRole() : CContextRole_Other;
    return nextRole == CContextRole_WorldInteraction || nextRole == CContextRole_FinalReward;
}

// ---- helpers ----

bool CContextLoaded::ArePlayersDone() const
{
    for (CContextSoundPlayer* player : {GetAmbiencePlayer(), GetAmbienceSfxPlayer(), GetBgmPlayer()}) {
        // A paused player is passed over even in mid-fade, so it cannot hold up a state that waits
        // here.
        if (player && !player->IsPaused() && player->IsFading())
            return false;
    }
    return true;
}

void CContextLoaded::FadeDownPlayers()
{
    for (CContextSoundPlayer* player : {GetAmbiencePlayer(), GetAmbienceSfxPlayer(), GetBgmPlayer()}) {
        if (player && !player->IsPaused())
            player->FadeVolumeTo(0.0f, true, -1.0f);
    }
}

void CContextLoaded::RestartPlayer(CContextSoundPlayer* player, float volumeFactor, bool applyFactor,
                                   bool stopIfNone)
{
    if (!player)
        return;
    const char* wanted = player->GetWantedSound();
    // Null and empty both mean that no sound is wanted. FadeInEnter passes stopIfNone as false and
    // leaves such a player as it is; TransitionOutEnter passes true and stops it.
    if (!wanted || !wanted[0]) {
        if (stopIfNone)
            player->Stop();
        return;
    }
    player->PlayWanted();
    player->FadeVolumeTo(1.0f, true, -1.0f);
    if (applyFactor)
        player->SetVolumeFactor(volumeFactor);
}

void CContextLoaded::FinishOwnChildAndDisableGuide()
{
    // The range starts at the top position, so children lower in the stack are not asked from
    // here.
    if (HasActiveChildren())
        SetFinishedWantedFrom(GetTopPosition(), true);
    SetGuideLayoutEnabled(false);
}

bool CContextLoaded::IsGuideBusy()
{
    CContextGuideServices* guide = CContextGuideServices::Get();
    return guide && guide->IsBusy();
}

// ---- loading thread ----

namespace {

// The count of loading threads still in their callback, and the condition
// their ends signal.
struct LoadThreadCount {
    std::mutex mutex;
    std::condition_variable ended;
    int32_t running = 0;
};

LoadThreadCount& GetLoadThreadCount()
{
    // Built on first use, which C++ guards against two threads arriving together.
    static LoadThreadCount count;
    return count;
}

} // namespace

void CContextLoaded::CountLoadThread(int32_t change)
{
    LoadThreadCount& count = GetLoadThreadCount();
    {
        std::lock_guard<std::mutex> lock(count.mutex);
        count.running += change;
    }
    // Only a falling count can end a wait, so a rise wakes nobody. The lock is already released,
    // so a woken waiter can take it at once.
    if (change < 0)
        count.ended.notify_all();
}

int32_t CContextLoaded::CountRunningLoadThreads()
{
    LoadThreadCount& count = GetLoadThreadCount();
    std::lock_guard<std::mutex> lock(count.mutex);
    return count.running;
}

bool CContextLoaded::WaitForLoadThreads(double seconds)
{
    LoadThreadCount& count = GetLoadThreadCount();
    std::unique_lock<std::mutex> lock(count.mutex);
    // Zero, negative and NaN seconds all become a zero limit, because the comparison is false for
    // each. The call then amounts to a check: with one thread running, -1.0 gives false straight
    // away.
    const auto limit = std::chrono::duration<double>(seconds > 0.0 ? seconds : 0.0);
    return count.ended.wait_for(lock, limit, [&count] { return count.running <= 0; });
}

uint32_t CContextLoaded::ThreadEntry(void* argument)
{
    auto* context = static_cast<CContextLoaded*>(argument);
    context->m_threadCallback(context->GetCallbackArgument());
    // A callback that returns without clearing the flag would hold the
    // context in its state for ever.
    context->SetLoading(false);
    // Last: the context may be gone once a waiter has seen the count drop.
    CountLoadThread(-1);
    return 0;
}

void CContextLoaded::RunCallback(LoadCallback callback)
{
    m_usedThread = false;
    // The enter handler has already raised the flag; with no callback to run, it must be lowered
    // here or the update would wait for ever.
    if (!callback) {
        SetLoading(false);
        return;
    }
    bool threadLoading = true;
    KdBootManager::GetBool("GlobalUseThreadLoading", threadLoading, true);
    // The context's own switch and the global setting must both be on; either one alone keeps the
    // callback on this thread.
    if (m_useLoadThread && threadLoading) {
        // Stored before the thread is created, because ThreadEntry may read it at once.
        m_threadCallback = callback;
        // Counted before the thread starts, so that a waiter never sees a
        // started load as finished.
        CountLoadThread(1);
        if (Zaviz::createThread(&m_loadThread, kLoadThreadStackSize, &CContextLoaded::ThreadEntry, this,
                                Zaviz::P_THREAD_PRIORITY_NORMAL, "LoadingThread") == 0) {
            m_usedThread = true;
            return;
        }
        // ThreadEntry will not run to take the count back, and a count left at 1 would make
        // WaitForLoadThreads run into its time limit.
        CountLoadThread(-1);
        KdLog::Printf("CContextLoaded::RunCallback: no loading thread for \"%s\", loading here\n", GetName());
        // JoinThread goes by this handle, so it must not keep anything from the failed attempt.
        m_loadThread = nullptr;
    }
    // The caller's frame stands still until the callback returns, so the flag is already down when
    // the state's first update looks at it.
    callback(GetCallbackArgument());
    SetLoading(false);
}

void CContextLoaded::JoinThread()
{
    // The handle is cleared after a join, so a repeated call, such as WaitForLoadingThread
    // followed by LoadExit, does nothing the second time. The join must also come before the next
    // RunCallback, which overwrites the handle.
    if (!m_loadThread)
        return;
    Zaviz::waitForThread(m_loadThread, nullptr);
    Zaviz::releaseThread(m_loadThread);
    m_loadThread = nullptr;
}

// ---- Load ----

void CContextLoaded::LoadEnter()
{
    // Recording has to be on before RunCallback, since a loading thread may begin to load at once
    // and anything loaded earlier would be missing from the batch.
    CContextLoadedServices::Get().BeginLoadBatch(m_loadBatch, false);
    SetState(kStateLoading);
    SetSoundVolume(1.0f);
    // Raised before the callback starts. Raised afterwards, it could overwrite the false of a
    // callback that had already ended, and LoadUpdate would wait for ever.
    SetLoading(true);
    RunCallback(m_onLoad);
    CScreenLoad* screen = CScreenLoad::GetInstance();
    // A screen that is already up keeps the info setting it was shown with.
    if (m_showLoadScreen && screen && !screen->IsShown()) {
        screen->SetInfoEnabled(m_loadScreenOption);
        screen->Show();
    }
}

void CContextLoaded::LoadUpdate()
{
    if (IsLoading())
        return;
    CScreenLoad* screen = CScreenLoad::GetInstance();
    if (m_showLoadScreen && screen && !screen->IsDone())
        return;
    OnLoaded();
}

void CContextLoaded::LoadExit()
{
    // The callback may lower the flag before it returns, so the thread can still be alive here.
    // Joining first makes sure that nothing is loaded while the batch is being ended.
    JoinThread();
    CScreenLoad* screen = CScreenLoad::GetInstance();
    // When hiding is switched off the screen stays up after the load, and the next place in this
    // class that hides it is UnloadExit.
    if (m_showLoadScreen && m_hideLoadScreenAfterLoad && screen)
        screen->Hide();
    CContextLoadedServices& services = CContextLoadedServices::Get();
    services.EndLoadBatch(m_finaliseRenderData);
    services.ReapplyDebugSettings();
}

// ---- FadeIn ----

void CContextLoaded::FadeInEnter()
{
    // Wishes to finish, exit or close that were raised during the load are dropped, so the context
    // does not begin its run with an old request.
    SetFinishedWanted(false);
    SetExitWanted(false);
    SetCloseWanted(false);
    SetState(kStateRunning);
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeIn(false, kFadeDuration, kBlack);
        fade->Start();
    }
    // The two ambience players take the context's sound volume, which LoadEnter set to 1.0, as
    // their factor; the background music keeps the factor it has.
    RestartPlayer(GetAmbiencePlayer(), GetSoundVolume(), true, false);
    RestartPlayer(GetAmbienceSfxPlayer(), GetSoundVolume(), true, false);
    RestartPlayer(GetBgmPlayer(), GetSoundVolume(), false, false);
}

void CContextLoaded::FadeInUpdate()
{
    CFade* fade = CFade::GetInstance();
    if ((fade && fade->IsFading()) || !ArePlayersDone())
        return;
    OnFadedIn();
}

void CContextLoaded::FadeInExit()
{
    if (CFade* fade = CFade::GetInstance())
        fade->Stop();
}

// ---- FadeOut and Close ----

void CContextLoaded::FadeOutEnter()
{
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeOut(kFadeDuration, kBlack);
        fade->Start();
    }
    FadeDownPlayers();
    FinishOwnChildAndDisableGuide();
}

void CContextLoaded::FadeOutUpdate()
{
    CFade* fade = CFade::GetInstance();
    // Close leads to PauseSounds, which stops player fades at once, so the sounds must have faded
    // out first. A missing fade object or guide counts as finished and does not block.
    if ((fade && fade->IsFading()) || !ArePlayersDone() || HasActiveChildren() || IsGuideBusy())
        return;
    Close();
}

void CContextLoaded::CloseEnter()
{
    // Leave can come here without a fade out, so the sounds, the child and the guide layout are
    // dealt with here too. After a fade out this repeats the request to a child that is still
    // active.
    PauseSounds();
    FinishOwnChildAndDisableGuide();
}

void CContextLoaded::CloseUpdate()
{
    // Children may still use what this context loaded, so the unload waits until they are gone.
    if (HasActiveChildren() || IsGuideBusy())
        return;
    EnterUnloadState();
}

// ---- Unload and AutoSave ----

void CContextLoaded::UnloadEnter()
{
    // The render bindings are dropped before the callback starts, because the callback may release
    // the resources they refer to, possibly on another thread.
    CContextLoadedServices::Get().BeginUnloadBatch(m_loadBatch);
    SetState(kStateLoading);
    SetLoading(true);
    RunCallback(m_onUnload);
    CScreenLoad* screen = CScreenLoad::GetInstance();
    if (m_showLoadScreen && screen) {
        screen->SetInfoEnabled(false);
        screen->Show();
    }
}

void CContextLoaded::UnloadUpdate()
{
    if (IsLoading())
        return;
    // The wish is one flag shared by the loaded contexts. An unload that is not allowed to save
    // leaves it set, so a later context's unload can still act on it.
    if (IsAutoSaveAllowed() && IsAutoSaveWanted()) {
        if (CContextLoadedServices::Get().CanAutoSave()) {
            // OnUnloaded is put off until AutoSaveUpdate sees the save end; calling it here as
            // well would run the leaving steps twice.
            SetState(&m_autoSaveState);
            return;
        }
        // The save cannot run now: the wish is dropped rather than kept for later.
        SetAutoSaveWanted(false);
    }
    OnUnloaded();
}

void CContextLoaded::UnloadExit()
{
    // As in LoadExit, the thread may outlive the flag, so it is joined before the unload batch is
    // ended.
    JoinThread();
    CScreenLoad* screen = CScreenLoad::GetInstance();
    if (m_showLoadScreen && screen)
        screen->Hide();
    CContextLoadedServices& services = CContextLoadedServices::Get();
    services.ReapplyDebugSettings();
    services.EndUnloadBatch();
}

void CContextLoaded::AutoSaveEnter()
{
    // The black quad would hide the save screen's own display.
    if (CFade* fade = CFade::GetInstance())
        fade->SetRenderEnabled(false);
    CContextLoadedServices::Get().StartAutoSave();
}

void CContextLoaded::AutoSaveUpdate()
{
    if (CContextLoadedServices::Get().IsAutoSaveBusy())
        return;
    OnUnloaded();
}

void CContextLoaded::AutoSaveExit()
{
    // Lowered only as the state is left, so one wish gives one save and the next unload does not
    // start another.
    SetAutoSaveWanted(false);
    if (CFade* fade = CFade::GetInstance())
        fade->SetRenderEnabled(true);
}
