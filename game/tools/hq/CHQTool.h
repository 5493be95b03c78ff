// One headquarters tool: the analyzer, the comparator, the archive file or
// the map. A tool drives one component for the length of one use of the HQ
// tool player: Open prepares the use (step, parameters), Start slides the
// component in, the tool waits for the player's Run state, works in its own
// states and, once asked to finish, closes the component and goes idle.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"

class CComponent;
class CHQToolPlayer;
class CStepComponent;

enum HQToolType : int32_t {
    HQToolType_Analyzer = 0,
    HQToolType_Comparator = 1,
    HQToolType_ArchiveFile = 2,
    HQToolType_Map = 3,
};

class CHQTool : public KdStateGraph {
public:
    static constexpr int32_t kNameSize = 64;

    // The component of that index of the component manager (null without one).
    CHQTool(const char* name, int32_t componentIndex);
    virtual ~CHQTool() = default;
    CHQTool(const CHQTool&) = delete;
    CHQTool& operator=(const CHQTool&) = delete;

    // Once when the application loads, and when it unloads.
    virtual void Load() {}
    virtual void Unload() {}
    // Prepares one use, and undoes it.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // The component gets the player as owner with its guide layout and
    // starts; finish requested is cleared and the tool enters Opening.
    virtual void Start();
    // Leaves the current state: the tool becomes idle.
    virtual void Stop() { LeaveState(); }
    // Enters the kind's working state.
    virtual void Finish() = 0;
    virtual void Update() { UpdateState(); }
    // The component while it runs.
    virtual void Render();
    virtual void Pause(bool flag);
    virtual void SetForeground(bool flag);
    bool IsIdle() const { return KdStateGraph::IsIdle(); }
    virtual HQToolType GetType() const = 0;
    const char* GetName() const { return m_name.GetText(); }
    virtual const char* GetDialogPrefix() const = 0;
    virtual bool CanCancel() const;

    void SetFinishRequested(bool flag) { m_finishRequested = flag; }
    bool IsFinishRequested() const { return m_finishRequested; }
    CComponent* GetComponent() const { return m_component; }
    // Tests and the boot may hand the tool another component.
    void SetComponent(CComponent* component) { m_component = component; }
    CStepComponent* GetStep() const { return m_step; }

    void EnterOpeningState() { KdStateGraph::SetState(&m_openingState); }
    void EnterWaitingState() { KdStateGraph::SetState(&m_waitingState); }
    void EnterClosingState() { KdStateGraph::SetState(&m_closingState); }
    bool IsInState(const KdState* state) const { return GetState() == state; }
    const KdState* GetOpeningState() const { return &m_openingState; }
    const KdState* GetWaitingState() const { return &m_waitingState; }
    const KdState* GetClosingState() const { return &m_closingState; }

protected:
    // The tool player while it stands on top of its parent's stack.
    static bool IsPlayerOnTop();
    void SetStepOf(CStepComponent* step) { m_step = step; }

private:
    void OpeningUpdate();
    void WaitingEnter();
    void WaitingUpdate();
    void ClosingEnter();
    void ClosingUpdate();

    bool m_finishRequested = false;
    CComponent* m_component = nullptr;
    CStepComponent* m_step = nullptr;
    KdState m_openingState;
    KdState m_waitingState;
    KdState m_closingState;
    KdStringStatic<kNameSize> m_name;
};
