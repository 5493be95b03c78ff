// The user-state sequence that runs before the menu opens, and again when a
// script asks for it: make sure a user is signed in, load the trophy data,
// select the storage device, find and load the options, find the saved
// game. Each step is a record that says whether it must run (dirty), whether
// it may (enabled), which state of the context's graph performs it and what
// stands in for it when it may not run. A step's state starts its work on
// entry and, once the work is done, hands over to the next dirty step; the
// Finish step stops the context.
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CContextUserState;

class CUserState {
public:
    using Fallback = void (CContextUserState::*)();

    virtual ~CUserState() = default;

    // dirtyWithReset follows (dirty and withReset).
    void SetDirty(bool dirty, bool withReset)
    {
        this->dirty = dirty;
        dirtyWithReset = dirty && withReset;
    }

    uint8_t dirty = 1;
    uint8_t dirtyWithReset = 1;
    uint8_t enabled = 1;
    KdState* stepState = nullptr;
    Fallback fallback = nullptr;
    const char* stepName = "";
};

class CContextUserState : public CContext, public KdSingleton<CContextUserState>, public KdStateGraph {
public:
    enum Step : int32_t {
        kStepSignIn = 0,
        kStepTrophyLoading = 1,
        kStepTrophyStatusPostFull = 2,
        kStepDeviceSelect = 3,
        kStepOptionExist = 4,
        kStepLoadOption = 5,
        kStepGameSaveExist = 6,
        kStepFinish = 7,
        kStepCount = 8
    };
    static constexpr const char* kName = "UserState";
    static constexpr int32_t kStartLayer = 0;

    // Named "UserState"; a child of the context manager.
    CContextUserState();
    ~CContextUserState() override = default;

    // Posts the context's start at layer 0.
    void Play();
    void SetAllDirty(bool dirty);
    void SetTrophyStatusDirty(bool dirty);
    void SetDeviceSelectDirty(bool dirty, bool withReset);
    void SetGameSaveExistDirty(bool dirty);
    bool GetGameSaveFound() const { return m_gameSaveFound != 0; }
    void SetGameSaveFound(bool found) { m_gameSaveFound = found; }

    // Marks the current step clean and enters the next dirty, enabled step;
    // dirty steps that may not run get their fallback on the way.
    void RunNextStep();

    // CContext.
    void Activate(bool flag) override;
    void Update() override;

    // The context's state word and the graph's state, told apart by argument.
    using CContext::SetState;
    using KdStateGraph::SetState;

    const CUserState& GetStep(int32_t step) const { return m_steps[step]; }
    // The step whose state is current, or -1.
    int32_t GetCurrentStep() const;

private:
    void SignInEnter();
    void SignInUpdate();
    void SignInExit();
    void TrophyLoadingEnter();
    void TrophyLoadingUpdate();
    void TrophyStatusPostFullEnter();
    void TrophyStatusPostFullUpdate();
    void DeviceSelectEnter();
    void DeviceSelectUpdate();
    void OptionExistEnter();
    void OptionExistUpdate();
    void LoadOptionEnter();
    void LoadOptionUpdate();
    void GameSaveExistEnter();
    void GameSaveExistUpdate();
    void FinishUpdate();

    // Fallbacks.
    void ApplyDefaultOptions();
    void ClearGameSaveFound() { m_gameSaveFound = 0; }

    // OptionExist, LoadOption and GameSaveExist may run when saving is possible.
    void ReenableStorageSteps();
    // Whether the save/load context's job of this step has ended (it no
    // longer runs, and nothing it started is waiting to start).
    bool IsStorageJobOver() const;
    bool IsBackInFront() const;
    // The save manager's result of the job this step started; false when the
    // start was refused.
    bool GetJobResult() const;
    void MakeFirstSignedInUserCurrent();

    KdState m_states[kStepCount];
    CUserState m_steps[kStepCount];
    uint8_t m_gameSaveFound = 0;
    KdTimer m_trophyTimer;
    bool m_jobStarted = false;
    bool m_stopPosted = false;
};
