/*
 * Runs the user-state steps as a graph with one state per step. Activate settles whether sign-in
 * is needed and calls RunNextStep; from then on each step's update waits for its work and calls
 * RunNextStep itself, so control moves only forward, in index order. The storage steps start jobs
 * in the save/load context and poll it, sharing m_jobStarted to tell a refused start from a
 * finished job. Dirty flags outlast an activation, so callers mark steps before Play, while the
 * enabled flags are set afresh each time.
 */
#include "app/context/CContextUserState.h"

#include "app/options/COption.h"
#include "app/platform/CPlatformScreen.h"
#include "app/platform/KdTrophyManager.h"
#include "app/platform/KdUserManager.h"
#include "app/saveload/CContextSaveLoad.h"
#include "framework/core/KdSaveManager.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CContextUserState::CContextUserState()
{
    SetName(kName);
    using Self = CContextUserState;
    m_states[kStepSignIn].Init(this, &Self::SignInEnter, &Self::SignInUpdate, &Self::SignInExit);
    m_states[kStepTrophyLoading].Init(this, &Self::TrophyLoadingEnter, &Self::TrophyLoadingUpdate, nullptr);
    m_states[kStepTrophyStatusPostFull].Init(this, &Self::TrophyStatusPostFullEnter,
                                             &Self::TrophyStatusPostFullUpdate, nullptr);
    m_states[kStepDeviceSelect].Init(this, &Self::DeviceSelectEnter, &Self::DeviceSelectUpdate, nullptr);
    m_states[kStepOptionExist].Init(this, &Self::OptionExistEnter, &Self::OptionExistUpdate, nullptr);
    m_states[kStepLoadOption].Init(this, &Self::LoadOptionEnter, &Self::LoadOptionUpdate, nullptr);
    m_states[kStepGameSaveExist].Init(this, &Self::GameSaveExistEnter, &Self::GameSaveExistUpdate, nullptr);
    m_states[kStepFinish].Init(this, nullptr, &Self::FinishUpdate, nullptr);

    // The order must match the Step values, since names, states and records are paired by index.
    static const char* const kNames[kStepCount] = {"SignIn",        "TrophyLoading", "TrophyStatusPostFull",
                                                   "DeviceSelect",  "OptionExist",   "LoadOption",
                                                   "GameSaveExist", "Finish"};
    for (int32_t step = 0; step < kStepCount; ++step) {
        m_steps[step].stepState = &m_states[step];
        m_steps[step].stepName = kNames[step];
    }
    // Only these two steps leave something behind when they may not run. The other steps are then
    // just marked clean.
    m_steps[kStepOptionExist].fallback = &Self::ApplyDefaultOptions;
    m_steps[kStepGameSaveExist].fallback = &Self::ClearGameSaveFound;
    // The held-back trophies are unlocked only when a script asks for it.
    m_steps[kStepTrophyStatusPostFull].SetDirty(false, false);
    m_trophyTimer.SetCountDown(true);
}

void CContextUserState::Play()
{
    // Only posts the start; the dirty flags are read later, when Activate runs.
    CPlatformScreen::PostOwnStart(this, kStartLayer);
}

void CContextUserState::SetAllDirty(bool dirty)
{
    // This includes the trophy status step that the constructor left clean, and a true flag also
    // requests the device reset. For SignIn and Finish it has no lasting effect, as Activate sets
    // their flags again.
    for (CUserState& step : m_steps)
        step.SetDirty(dirty, true);
}

void CContextUserState::SetTrophyStatusDirty(bool dirty)
{
    m_steps[kStepTrophyStatusPostFull].SetDirty(dirty, false);
}

void CContextUserState::SetDeviceSelectDirty(bool dirty, bool withReset)
{
    m_steps[kStepDeviceSelect].SetDirty(dirty, withReset);
}

void CContextUserState::SetGameSaveExistDirty(bool dirty)
{
    m_steps[kStepGameSaveExist].SetDirty(dirty, false);
}

int32_t CContextUserState::GetCurrentStep() const
{
    const KdState* current = KdStateGraph::GetState();
    for (int32_t step = 0; step < kStepCount; ++step) {
        if (current && m_steps[step].stepState == current)
            return step;
    }
    return -1;
}

// The current step stays dirty while it runs and is cleaned only here, so a step cut short by
// deactivation is due again next time. With no current step the search starts at 0. Example: after
// a failed sign-in, steps 1 to 6 are disabled, so the dirty ones among them are cleaned,
// OptionExist applying the default options and GameSaveExist clearing the found flag on the way,
// and Finish is entered. A step marked dirty behind the current one waits for the next activation.
void CContextUserState::RunNextStep()
{
    const int32_t current = GetCurrentStep();
    if (current >= 0)
        m_steps[current].SetDirty(false, false);
    for (int32_t step = current + 1; step < kStepCount; ++step) {
        CUserState& record = m_steps[step];
        if (!record.dirty)
            continue;
        if (record.enabled) {
            SetState(record.stepState);
            return;
        }
        if (record.fallback)
            (this->*record.fallback)();
        record.SetDirty(false, false);
    }
}

void CContextUserState::Activate(bool flag)
{
    CContext::Activate(flag);
    if (!flag) {
        LeaveState();
        KdLSVirtualMachineQORV::RaiseOnNextContext(this, "");
        return;
    }
    // Limits set by an earlier run's sign-in or storage check must not carry over.
    for (CUserState& step : m_steps)
        step.enabled = 1;
    m_stopPosted = false;
    if (KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost()) {
        if (KdLSVirtualMachineQORV* machine = host->GetApplicationMachine())
            machine->SetEventContext(this);
    }
    KdUserManager* users = KdUserManager::GetInstance();
    if (!users) {
        // Without a user manager the SignIn step passes straight through with nobody signed in,
        // which disables the steps up to Finish.
        m_steps[kStepSignIn].SetDirty(true, false);
    } else if (users->GetActiveUser() == KdUserManager::kNoUser) {
        // A user who is already signed in is taken over silently; the prompt is needed only if
        // there is still none.
        MakeFirstSignedInUserCurrent();
        m_steps[kStepSignIn].SetDirty(users->GetActiveUser() == KdUserManager::kNoUser, false);
    } else {
        m_steps[kStepSignIn].SetDirty(!users->IsActiveUserSignedIn(), false);
    }
    // Finish is dirty on each run and is not disabled by any step, so the search in RunNextStep
    // has a step to end on.
    m_steps[kStepFinish].SetDirty(true, false);
    RunNextStep();
}

void CContextUserState::Update()
{
    UpdateState();
    CContext::Update();
}

void CContextUserState::MakeFirstSignedInUserCurrent()
{
    KdUserManager* users = KdUserManager::GetInstance();
    if (!users)
        return;
    // The lowest signed-in index wins. If nobody is signed in, the active user stays as it was.
    for (int32_t user = 0; user < users->GetUserCount(); ++user) {
        if (users->IsSignedIn(user)) {
            users->SetActiveUser(user);
            return;
        }
    }
}

// ---- helpers of the storage steps ----

void CContextUserState::ReenableStorageSteps()
{
    // Overwrites all three flags at once, so it can also enable a step that was disabled before. A
    // caller that wants one of them off must clear it after this call.
    CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance();
    const bool canSave = saveLoad && saveLoad->CanSave(true);
    m_steps[kStepOptionExist].enabled = canSave;
    m_steps[kStepLoadOption].enabled = canSave;
    m_steps[kStepGameSaveExist].enabled = canSave;
}

bool CContextUserState::IsStorageJobOver() const
{
    const CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance();
    // A missing save/load context counts as over, or the step would wait without end.
    return !saveLoad || !saveLoad->IsBusy();
}

bool CContextUserState::IsBackInFront() const
{
    const CContextNode* parent = GetParent();
    // Being on top is not enough: a start queued at layer 0 or above may be about to put another
    // context in front.
    return IsOnTop() && (!parent || parent->HighestQueuedStartLayer() < 0);
}

bool CContextUserState::GetJobResult() const
{
    const KdSaveManager* saves = KdSaveManager::GetInstance();
    // m_jobStarted is tested because after a refused start the save manager's result could still
    // be that of an earlier job.
    return m_jobStarted && saves && saves->GetResult();
}

void CContextUserState::ApplyDefaultOptions()
{
    if (COption* options = COption::GetInstance())
        options->ApplyDefaults();
}

// ---- steps ----

void CContextUserState::SignInEnter()
{
    if (KdUserManager* users = KdUserManager::GetInstance())
        users->OpenSignInPrompt(users->GetActiveUser() == KdUserManager::kNoUser ? 0
                                                                                 : users->GetActiveUser());
}

void CContextUserState::SignInUpdate()
{
    KdUserManager* users = KdUserManager::GetInstance();
    if (users) {
        users->Update();
        if (!users->IsSignInPromptDone())
            return;
    }
    const bool signedIn = users && users->IsActiveUserSignedIn();
    // Finish is left out of the range, so the sequence can still end when sign-in fails.
    for (int32_t step = kStepTrophyLoading; step <= kStepGameSaveExist; ++step)
        m_steps[step].enabled = signedIn;
    RunNextStep();
}

void CContextUserState::SignInExit()
{
    KdUserManager* users = KdUserManager::GetInstance();
    if (!users)
        return;
    users->CloseSignInPrompt();
    // With nobody signed in there stays no current user, and the later steps
    // run only their fallbacks.
    if (users->GetActiveUser() == KdUserManager::kNoUser)
        MakeFirstSignedInUserCurrent();
}

void CContextUserState::TrophyLoadingEnter()
{
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->StartLoading();
    m_trophyTimer.SetDuration(0.0f);
    m_trophyTimer.Start();
}

void CContextUserState::TrophyLoadingUpdate()
{
    m_trophyTimer.Update();
    if (!m_trophyTimer.IsFinished())
        return;
    m_trophyTimer.Stop();
    KdTrophyManager* trophies = KdTrophyManager::GetInstance();
    if (trophies && !IsImmediateFinishWanted())
        trophies->UpdateLoading();
    // Without a trophy manager there is nothing to wait for; otherwise the step lasts until the
    // data is loaded.
    if (!trophies || trophies->IsLoaded())
        RunNextStep();
}

void CContextUserState::TrophyStatusPostFullEnter()
{
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->UnlockFrozen();
}

void CContextUserState::TrophyStatusPostFullUpdate()
{
    RunNextStep();
}

void CContextUserState::DeviceSelectEnter()
{
    // The flag is read here because RunNextStep clears it when the step is left.
    if (m_steps[kStepDeviceSelect].dirtyWithReset) {
        if (KdSaveManager* saves = KdSaveManager::GetInstance())
            saves->BeforeDeviceSelect();
    }
    CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance();
    m_jobStarted =
        saveLoad && saveLoad->Start(CContextSaveLoad::kCategoryNone, CContextSaveLoad::kKindDeviceSelect,
                                    nullptr, nullptr, CContextSaveLoad::kStatisticsNone, false);
}

void CContextUserState::DeviceSelectUpdate()
{
    // Device selection can bring up another context, so this step also waits to be in front again;
    // the other storage steps wait for their job alone.
    if (!IsBackInFront() || !IsStorageJobOver())
        return;
    // The choice of device can change whether saving is possible, so the flags are refreshed
    // before RunNextStep reads them.
    ReenableStorageSteps();
    RunNextStep();
}

void CContextUserState::OptionExistEnter()
{
    CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance();
    m_jobStarted = saveLoad && saveLoad->Start(CContextSaveLoad::kCategoryOptions,
                                               CContextSaveLoad::kKindIsExist, &COption::ExistBegin,
                                               &COption::ExistEnd, CContextSaveLoad::kStatisticsNone, false);
}

void CContextUserState::OptionExistUpdate()
{
    if (!IsStorageJobOver())
        return;
    ReenableStorageSteps();
    // A test that could not run stands for a missing file, whose end
    // callback did not apply the defaults either.
    if (!m_jobStarted)
        ApplyDefaultOptions();
    // Must follow ReenableStorageSteps, which would switch the step on again. LoadOption has no
    // fallback, so it is then skipped without touching the options.
    if (!GetJobResult())
        m_steps[kStepLoadOption].enabled = 0;
    RunNextStep();
}

void CContextUserState::LoadOptionEnter()
{
    CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance();
    m_jobStarted = saveLoad && saveLoad->Start(CContextSaveLoad::kCategoryOptions,
                                               CContextSaveLoad::kKindLoad, &COption::LoadBegin,
                                               &COption::LoadEnd, CContextSaveLoad::kStatisticsNone, false);
}

void CContextUserState::LoadOptionUpdate()
{
    if (!IsStorageJobOver())
        return;
    // A load that did start reports through COption::LoadEnd instead.
    if (!m_jobStarted)
        ApplyDefaultOptions();
    ReenableStorageSteps();
    RunNextStep();
}

void CContextUserState::GameSaveExistEnter()
{
    CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance();
    m_jobStarted = saveLoad && saveLoad->StartGameSaveExist();
}

void CContextUserState::GameSaveExistUpdate()
{
    if (!IsStorageJobOver())
        return;
    // A refused start stores false, the same outcome as the step's fallback.
    m_gameSaveFound = GetJobResult();
    ReenableStorageSteps();
    RunNextStep();
}

void CContextUserState::FinishUpdate()
{
    // Tried again on each update until the stop is accepted, then not repeated. Activate clears
    // the flag for the next run.
    if (!m_stopPosted)
        m_stopPosted = CPlatformScreen::PostOwnStop(this);
}
