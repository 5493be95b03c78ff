// Plays the steps of the mini-game player's step group one after the other:
// each step's component is started, let run, asked to close and, once idle,
// the step is ended and handed to the script ("OnEndStep") to be judged.
// What follows a judged step comes from the repeat rules: a lost profiler is
// replayed from the step before it until it has ended three times, a lost
// multiple choice is followed by its answer step, and any other lost step
// jumps to its result step. The same group serves every use of the player.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"

class CComponent;
class CContext;
class CGuideLayoutParam;
class CStepComponent;
class CStepComponentGroup;
class KdLSVirtualMachineQORV;

class CMiniGameStepRunner : public KdStateGraph {
public:
    // A profiler ended this often is not replayed again.
    static constexpr int32_t kMaxProfilerAttempts = 3;
    // The component types the repeat rules tell apart.
    static constexpr int32_t kTypeMultipleChoice = 2;
    static constexpr int32_t kTypeProfiler = 7;

    // What the runner reads of the player it runs for.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The context and layout the components are owned by.
        virtual CContext* GetRunnerContext() = 0;
        virtual CGuideLayoutParam* GetRunnerGuideLayout() = 0;
        virtual void SetRunnerGuideEnabled(bool enabled) = 0;
        virtual bool IsRunnerOnTop() const = 0;
        // The player is asked to finish: the step ends and nothing follows.
        virtual bool IsRunnerFinishing() const = 0;
        // The first parameter of "OnEndStep".
        virtual const char* GetRunnerMiniGameName() const = 0;
        // "" when there is none.
        virtual const char* GetRunnerInterlocutor() const = 0;
        // The machine "OnEndStep" is raised on; null: none is raised.
        virtual KdLSVirtualMachineQORV* GetRunnerMachine() const = 0;
    };

    // Takes a group from the component pools (none when they are not there)
    // and reads "AlwaysWinComponentPlayerMiniGame" (off by default).
    explicit CMiniGameStepRunner(Owner& owner);
    // The group's steps and the group go back to the pools.
    ~CMiniGameStepRunner();
    CMiniGameStepRunner(const CMiniGameStepRunner&) = delete;
    CMiniGameStepRunner& operator=(const CMiniGameStepRunner&) = delete;

    // From the first step, with the repeat flags cleared.
    void Start();
    // Leaves the runner idle; the current component is forgotten.
    void Stop();
    // The runner's state, then the current component while the player is on top.
    void Update();
    void Render();
    void Pause(bool paused);

    bool IsBusy() const { return !IsIdle(); }
    // The run ended because the group had no step where one was needed: the
    // mini-game counts as lost.
    bool IsAborted() const { return m_aborted; }
    CStepComponentGroup* GetGroup() const { return m_group; }
    int32_t GetIndex() const { return m_index; }
    // The step at the index; null before the first or past the group.
    CStepComponent* GetCurrentStep() const;
    CComponent* GetCurrentComponent() const { return m_component; }
    // The step a repeat or a multiple-choice answer refers to; null when none.
    CStepComponent* GetSavedStep() const { return m_savedStep; }
    bool IsResultPending() const { return m_resultPending; }
    bool IsAlwaysWin() const { return m_alwaysWin; }
    void SetAlwaysWin(bool flag) { m_alwaysWin = flag; }

    const KdState* GetStartingState() const { return &m_startingState; }
    const KdState* GetPlayingState() const { return &m_playingState; }
    const KdState* GetEndingState() const { return &m_endingState; }

private:
    void StartingEnter();
    void StartingUpdate();
    void PlayingEnter();
    void PlayingUpdate();
    void EndingEnter();
    void EndingUpdate();
    // The step ended (status -1), judged by the script or won outright.
    void EndStep();
    // The repeat rules: what plays after the step just ended.
    void NextStep();
    // The position of the step in the group; -1 when it is not there.
    int32_t IndexOf(const CStepComponent* step) const;

    Owner& m_owner;
    KdState m_startingState;
    KdState m_playingState;
    KdState m_endingState;
    CStepComponentGroup* m_group = nullptr;
    int32_t m_index = -1;
    CComponent* m_component = nullptr;
    bool m_resultPending = false;
    bool m_multipleChoiceSeen = false;
    bool m_aborted = false;
    CStepComponent* m_savedStep = nullptr;
    bool m_alwaysWin = false;
};
