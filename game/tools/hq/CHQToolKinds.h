// The four headquarters tools. The two machines (the analyzer, one object;
// the comparator, two) let the player choose objects on their carousel, run
// a progress phase with the player's progress bar and then ask the scripts
// what the result is ("OnAnalyzeObject", "OnCompareObject"), falling back to
// a dialogue of the tool's own when no script takes the event. The archive
// file and the map only show their component until the player leaves.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/tools/hq/CHQTool.h"

class CComponentParamIn;
class CHProgressBar;

// Fills the list with the objects the machines offer: the enabled Object
// entries, most recently enabled first, without those of kind "MiniGame",
// at most the list's 100 (the most recent kept, with a log line).
void CollectOfferedObjects(CComponentParamIn& in);
// Every ArchiveFile entry, in table order, at most 100 (logged beyond).
void CollectArchiveFiles(CComponentParamIn& in);
// The comparator's fallback dialogue for the pair: "hqComparator_None_<a>And<b>"
// when the dialogue manager knows it, else the swapped pair's, else
// "hqComparator_None_Nothing". A name cut at the buffer's end is not looked up.
void ChooseComparatorFallback(const char* first, const char* second, char* out, int32_t size);

class CHQToolATMachine : public CHQTool {
public:
    static constexpr const char* kValidateSound = "Menu_Validate";
    static constexpr const char* kProgressSound = "HQTool_MachineATProgress";

    CHQToolATMachine(const char* name, int32_t componentIndex, int32_t progressMode);

    void Load() override;
    void Unload() override;
    void Open() override;
    void Close() override;
    // Sets the progress bar's mode, then starts.
    void Start() override;
    void Finish() override { EnterRunState(); }
    void Render() override;
    void Pause(bool flag) override;
    // Only in Run, and only when the component lets go.
    bool CanCancel() const override;
    // Enters the kind's Operate state.
    virtual void Operate() = 0;

    bool IsInProgress() const { return m_inProgress; }
    CHProgressBar* GetProgressBar() const { return m_progressBar; }
    void EnterRunState() { KdStateGraph::SetState(&m_runState); }
    void EnterProgressState() { KdStateGraph::SetState(&m_progressState); }
    const KdState* GetRunState() const { return &m_runState; }
    const KdState* GetProgressState() const { return &m_progressState; }

protected:
    // Raises the event on the game machine with the object ids as string
    // parameters; true when a script took it (handed to the scenario).
    static bool RaiseMachineEvent(const char* event, const char* first, const char* second);
    // Plays the dialogue through the simple player's dialogue component.
    static void PlayFallback(const char* dialogue);
    // The component's chosen object id of that index; "" without one.
    const char* GetChosen(int32_t index) const;

private:
    void RunEnter() { m_inProgress = false; }
    void RunUpdate();
    void ProgressEnter();
    void ProgressUpdate();
    void ProgressExit();

    KdState m_runState;
    KdState m_progressState;
    CHProgressBar* m_progressBar = nullptr;
    int32_t m_progressMode = 0;
    bool m_inProgress = false;
};

class CHQToolAnalyzer : public CHQToolATMachine, public KdSingleton<CHQToolAnalyzer> {
public:
    static constexpr int32_t kComponentIndex = 5;
    static constexpr int32_t kDialogueSize = 160;

    CHQToolAnalyzer();
    HQToolType GetType() const override { return HQToolType_Analyzer; }
    const char* GetDialogPrefix() const override { return "hqAnalyzer"; }
    void Operate() override { KdStateGraph::SetState(&m_operateState); }
    bool IsArmed() const { return m_armed; }
    const KdState* GetOperateState() const { return &m_operateState; }

private:
    void OperateEnter();
    void OperateUpdate();
    void OperateExit();

    KdState m_operateState;
    bool m_armed = false;
};

class CHQToolComparator : public CHQToolATMachine, public KdSingleton<CHQToolComparator> {
public:
    static constexpr int32_t kComponentIndex = 6;
    static constexpr int32_t kDialogueSize = 288;

    CHQToolComparator();
    HQToolType GetType() const override { return HQToolType_Comparator; }
    const char* GetDialogPrefix() const override { return "hqComparator"; }
    void Operate() override { KdStateGraph::SetState(&m_operateState); }
    const KdState* GetOperateState() const { return &m_operateState; }

private:
    void OperateEnter();
    void OperateUpdate();
    void OperateExit();

    KdState m_operateState;
};

// A tool that shows its component in one Run state until the player leaves.
class CHQToolViewer : public CHQTool {
public:
    CHQToolViewer(const char* name, int32_t componentIndex);
    void Finish() override { KdStateGraph::SetState(&m_runState); }
    const KdState* GetRunState() const { return &m_runState; }

private:
    void RunUpdate();

    KdState m_runState;
};

class CHQToolArchiveFile : public CHQToolViewer, public KdSingleton<CHQToolArchiveFile> {
public:
    static constexpr int32_t kComponentIndex = 9;

    CHQToolArchiveFile();
    void Open() override;
    void Close() override;
    HQToolType GetType() const override { return HQToolType_ArchiveFile; }
    const char* GetDialogPrefix() const override { return "hqArchiveFile"; }
};

class CHQToolMap : public CHQToolViewer, public KdSingleton<CHQToolMap> {
public:
    static constexpr int32_t kComponentIndex = 18;

    CHQToolMap();
    void Open() override;
    void Close() override;
    HQToolType GetType() const override { return HQToolType_Map; }
    const char* GetDialogPrefix() const override { return "hqMap"; }
};
