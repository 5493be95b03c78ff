// The base of every screen, area and player: a node of the context tree that
// is itself the child of a node, with a name, a state word, the flags through
// which the flow asks it to finish, and the questions by which it learns
// whether it is in front and may take input.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/context/CContextNode.h"
#include "app/context/CContextRole.h"
#include "framework/script/KdLSEventContext.h"

class KdLSVirtualMachineQORV;

class CContext : public CContextNode, public KdLSEventContext {
public:
    // States of the state word.
    enum State : int32_t { kStateLoading = 0, kStateRunning = 1, kStateInactive = 2, kStateReady = 3 };
    static constexpr int32_t kNameSize = 32;

    CContext();
    // Removes itself from its parent.
    ~CContext() override;

    bool IsFinishedWanted() const override { return m_finishedWanted != 0; }

    // true: state 3 and finishedWanted cleared; false: state 2.
    virtual void Activate(bool flag);
    // Called when the context becomes or stops being the top.
    virtual void SetForeground(bool flag) { (void)flag; }
    // true freezes the context's own children, false lets them go on.
    virtual void Suspend(bool flag);
    virtual void SetImmediateFinishWanted(bool flag);
    virtual bool CanFinish() const;
    virtual bool AcceptsRequest(int32_t kind) const { return kind == ContextRequestKind_Any; }
    virtual bool IsIdle() const { return true; }
    virtual CContextRole GetContextRole() const { return CContextRole_Other; }
    // The mode of the context's last play (the world interaction's play mode); 0 for others.
    virtual int32_t GetPlayMode() const { return 0; }
    // A run cut short (a quit, a signal) ends with the context still active:
    // it gives back what it holds of the application's resources before the
    // application unloads them. Nothing in the base.
    virtual void ReleaseAtRunEnd() {}

    // Script event routing.
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_Other; }
    const char* GetEventContextName() const override { return m_name; }
    const char* GetEventRoutingName() const override { return ""; }
    KdLSEventContext* GetEventContextBelow() const override;

    // Copies at most 31 characters; a longer name is cut and logged.
    void SetName(const char* name);
    const char* GetName() const { return m_name; }
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    void SetFinishedWanted(bool flag) { m_finishedWanted = flag; }
    bool IsExitWanted() const { return m_exitWanted != 0; }
    void SetExitWanted(bool flag) { m_exitWanted = flag; }
    bool IsCloseWanted() const { return m_closeWanted != 0; }
    void SetCloseWanted(bool flag) { m_closeWanted = flag; }
    bool IsImmediateFinishWanted() const { return m_immediateFinishWanted != 0; }
    void SetImmediateFinishWantedFlag(bool flag) { m_immediateFinishWanted = flag; }
    bool HasGuideContinuity() const { return m_guideContinuity != 0; }
    void SetGuideContinuity(bool flag) { m_guideContinuity = flag; }
    // which is 0 or 1; other values are ignored.
    void SetTransitionFlag(int32_t which, bool value);
    bool GetTransitionFlag(int32_t which) const;
    int32_t GetChildIndex() const { return m_childIndex; }
    CContextNode* GetParent() const { return m_parent; }
    int32_t GetStackPosition() const { return m_stackPosition; }

    bool IsOnTop() const;
    // The contexts directly above and below in the parent's stack; null when
    // not active or at the end of the stack.
    CContext* GetContextAbove() const;
    CContext* GetContextBelow() const;
    CContext* FindContextBelowAccepting(int32_t kind) const;
    // Whether the context below wants to finish; true when there is none.
    bool IsBelowFinishedWanted() const;
    // Whether the context may take input: not finishing, on top (or else
    // uncovered), no start-after pending when asked, and no start queued at
    // minimumLayer or above.
    bool HasFocus(bool requireTop, int32_t minimumLayer, bool requireNoPending) const;
    // Raises "OnForeground" (own name, given name, the context that stood
    // above before this frame's commands) when a context was popped from above.
    void RaiseOnForeground(const char* givenName, KdLSVirtualMachineQORV* machine);
    // Moves a child context between this context and the one directly below
    // (to the one below; back to this one when back is set).
    void TransferChild(CContext* child, bool back);

private:
    friend class CContextNode;

    CContextNode* m_parent = nullptr;
    int32_t m_childIndex = -1;
    // Read by the duplicate-start test of a post, which may come from the
    // loading thread; every other access is the main thread's.
    std::atomic<int32_t> m_stackPosition{-1};
    uint8_t m_closeWanted = 0;
    uint8_t m_exitWanted = 0;
    uint8_t m_finishedWanted = 1;
    uint8_t m_immediateFinishWanted = 0;
    uint8_t m_guideContinuity = 0;
    int32_t m_state = kStateReady;
    char m_name[kNameSize] = {};
    uint8_t m_transitionFlags[2] = {0, 0};
};
