// A node of the context tree: up to 64 child contexts, the stack of the
// children that are active (its top is the context in front), the modal
// levels that freeze the lower part of that stack, and the queue of start
// and stop commands that the root applies once a frame.
#pragma once

#include <cstdint>
#include <mutex>

#include "app/context/ContextCommand.h"

class CContext;

class CContextNode {
public:
    static constexpr int32_t kMaxChildren = 64;
    static constexpr int32_t kMaxActive = 64;
    static constexpr int32_t kMaxModalLevels = 32;
    static constexpr uint32_t kQueueSize = 16;
    // The modal level a suspended context pushes on its own node: no stack
    // position reaches it, so every child of that context stops updating.
    static constexpr int32_t kSuspendLevel = 64;

    CContextNode();
    // Records still queued or pending go back to the pool.
    virtual ~CContextNode();
    CContextNode(const CContextNode&) = delete;
    CContextNode& operator=(const CContextNode&) = delete;

    // Updates the active children from the current modal level up.
    virtual void Update();
    // Draws the entries of the last update list that are still active.
    virtual void Render();
    virtual bool IsFinishedWanted() const = 0;
    // May set the transition flags of a start-after before it is posted.
    virtual void FilterStartAfter(ContextCommand& command) { (void)command; }
    virtual bool IsLoading() const { return false; }
    // Layers 0 .. count-1 are started by ProcessCommands; a plain node starts none.
    virtual int32_t GetStartLayerCount() const { return 0; }

    // Tree of children. Contexts are made (and so added), moved and deleted
    // on the loading threads too, while the main thread runs the tree: the
    // slots and the lists that a removal scans are kept under the node's
    // tree lock. Only contexts that stand on no stack change node off the
    // main thread; the stacks themselves are the main thread's.
    // The first free slot, or -1 (logged, nothing changed) when all 64 are used.
    int32_t AddChild(CContext* context);
    // An active child is taken off the stack first (without notification),
    // so that no stale pointer stays behind.
    void RemoveChild(int32_t slot);
    // Moves a child to another node; an active child stays active, on top
    // there. Nothing happens when it is not a child here or the target has
    // no room for it.
    void MoveChild(CContext* context, CContextNode* target);
    CContext* GetChild(int32_t slot) const;
    int32_t FindChildIndex(const CContext* context) const;
    int32_t GetHighestChild() const;

    // Active stack.
    void PushTop(int32_t slot, bool notify) { Push(slot, 0, notify); }
    // Inserts the child below the depth topmost entries. Refused (logged)
    // for an empty slot, a child already active, or a full stack.
    bool Push(int32_t slot, int32_t depth, bool notify);
    void PopTop() { Pop(0, true, true); }
    // Removes the entry depth positions below the top; nothing for a depth
    // outside the stack.
    void Pop(int32_t depth, bool notify, bool releasePending);
    CContext* GetActive(int32_t position) const;
    int32_t FindActivePosition(const CContext* context) const;
    int32_t GetTopPosition() const { return m_activeTop; }
    CContext* GetTop() const { return GetActive(m_activeTop); }
    bool HasActiveChildren() const { return m_activeTop >= 0; }

    // The lowest state of the contexts above the position, 3 when none.
    int32_t LowestStateAbove(int32_t position) const;
    bool IsUncovered(int32_t position, bool acceptAnyState, bool strict) const;
    // From the start position (-1: the top) down to 0, the first position
    // whose context accepts the request kind; -1 when none.
    int32_t FindBelowAccepting(int32_t kind, int32_t startPosition) const;
    // The context one above the given one as the stack stood at the start of
    // the last ProcessCommands; null when it was not there or was its top.
    CContext* FindAboveInSnapshot(const CContext* context) const;
    bool AnyActiveLoading() const;
    // False while a start-after is pending; else whether every active context is idle.
    bool IsIdleNoPending() const;

    // Bulk setters from a position up to the top.
    void SetFinishedWantedFrom(int32_t position, bool flag);
    void SetExitWantedFrom(int32_t position, bool flag);
    void SetCloseWantedFrom(int32_t position, bool flag);
    void SetTransitionFlagFrom(int32_t position, int32_t which, bool value);
    void SetImmediateFinishWantedFrom(int32_t position, bool flag);
    bool AllCanFinishFrom(int32_t position) const;

    // Commands. Each answers whether the command was taken; a refused one is
    // logged and changes nothing.
    bool PostStart(int32_t child, int32_t layer);
    bool PostStop(int32_t child);
    bool PostStartAfter(int32_t child, int32_t after, int32_t layer);
    // The child's start once the child itself has stopped: an active context
    // that chains its own next use.
    bool PostStartAfterOwnStop(int32_t child, int32_t layer);
    void ProcessCommands();

    int32_t HighestQueuedStartLayer() const;
    bool IsStartQueued(int32_t child) const;
    bool HasQueuedStartOrPending() const;
    bool HasPending() const;
    // A copy of the pending start-after; false when none is pending.
    bool GetPending(ContextCommand& out) const;
    // Queue index of the first record matching the pattern (-1 fields match
    // anything but the kind); -1 when none.
    int32_t FindQueuedCommand(const ContextCommand& pattern) const;
    uint32_t GetQueueCount() const;

    // Modal levels.
    bool PushModalLevel(int32_t position);
    void PopModalLevel();
    int32_t GetModalLevel() const;
    int32_t GetModalTop() const { return m_modalTop; }

    void RefreshUpdateList();

protected:
    virtual void OnCommandQueued(ContextCommand* command) { (void)command; }
    virtual void OnProcessCommandsBegin() {}
    virtual void OnProcessCommandsEnd() {}

private:
    bool PostCommand(const ContextCommand& command);
    void RunPendingStartAfter(int32_t removedChild);
    void ProcessStops();
    void ProcessStarts();
    void ClearQueue();
    void SuspendRange(bool flag, int32_t from, int32_t to);
    // After the context at the position left the stack: shifts the modal levels above it, drops the
    // level it held, and mends the suspensions that change with them.
    void ForgetModalPosition(CContext* removed, int32_t position, int32_t levelBefore);
    // Whether a start of the child is refused: an empty slot, an active
    // child, or one with a start already queued. Called with the queue locked.
    bool IsStartRefusedLocked(int32_t child, const char* operation) const;
    bool IsStartQueuedLocked(int32_t child) const;
    // A queue entry taken out for processing (null when empty or of another kind).
    ContextCommand* TakeQueued(uint32_t index, int32_t kind, int32_t layer);

    // Whether the node has a free slot and, for an active child, room on its stack.
    bool HasRoomFor(bool active) const;

    // Guards m_children, m_highestChild, the parent links of the children
    // and the writes of m_snapshot and m_updateList; taken after
    // m_queueMutex when both are held.
    mutable std::mutex m_treeMutex;
    CContext* m_children[kMaxChildren];
    int32_t m_highestChild = -1;
    CContext* m_active[kMaxActive];
    int32_t m_activeTop = -1;
    CContext* m_snapshot[kMaxActive];
    int32_t m_snapshotTop = -1;
    int32_t m_modalLevels[kMaxModalLevels];
    int32_t m_modalTop = -1;
    CContext* m_updateList[kMaxActive];
    int32_t m_updateCount = 0;

    // The queue and the pending start-after may be posted to from the
    // loading thread; everything else is the main thread's.
    mutable std::mutex m_queueMutex;
    ContextCommand* m_queue[kQueueSize];
    uint32_t m_queueCount = 0;
    ContextCommand* m_pending = nullptr;
};
