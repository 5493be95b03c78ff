/*
 * Keeps child contexts in slots and a separate stack of the active ones, and turns posted commands
 * into changes of that stack. Posting stores a pool record in the queue, or in the single pending
 * place for a start-after. ProcessCommands then copies the stack to the snapshot, runs stops
 * through Pop and starts through Push, and empties the queue; a Pop can release the pending start
 * into that queue. Modal levels are stack positions below which contexts are suspended and not
 * updated. Update copies the stack into a list that Render draws from afterwards.
 */
#include "app/context/CContextNode.h"

#include <algorithm>
#include <iterator>

#include "app/context/CContext.h"
#include "framework/core/KdLog.h"

CContextNode::CContextNode()
{
    std::fill(std::begin(m_children), std::end(m_children), nullptr);
    std::fill(std::begin(m_active), std::end(m_active), nullptr);
    std::fill(std::begin(m_snapshot), std::end(m_snapshot), nullptr);
    // -1 marks an unused level, the same value GetModalLevel gives when no level is set.
    std::fill(std::begin(m_modalLevels), std::end(m_modalLevels), -1);
    std::fill(std::begin(m_updateList), std::end(m_updateList), nullptr);
    std::fill(std::begin(m_queue), std::end(m_queue), nullptr);
}

// Frees the command records but does not delete the children; it only cuts their links to this
// node. ClearQueue takes and releases the queue lock itself, so the lock for m_pending has to come
// after that call.
CContextNode::~CContextNode()
{
    ClearQueue();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    FreeContextCommand(m_pending);
    m_pending = nullptr;
    // Children outlive no parent: they forget this node.
    std::lock_guard<std::mutex> treeLock(m_treeMutex);
    for (int32_t slot = 0; slot <= m_highestChild; ++slot) {
        if (CContext* child = m_children[slot]) {
            child->m_parent = nullptr;
            child->m_childIndex = -1;
            child->m_stackPosition = -1;
        }
    }
}

// ---- tree of children ----

int32_t CContextNode::AddChild(CContext* context)
{
    if (!context)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_treeMutex);
        for (int32_t slot = 0; slot < kMaxChildren; ++slot) {
            if (m_children[slot])
                continue;
            m_children[slot] = context;
            // m_highestChild bounds the scans over the slots, so it has to cover the new slot
            // before the lock is released.
            if (slot > m_highestChild)
                m_highestChild = slot;
            context->m_childIndex = slot;
            context->m_parent = this;
            return slot;
        }
    }
    KdLog::Printf("CContextNode::AddChild: no free slot for \"%s\" (%d children)\n", context->GetName(),
                  kMaxChildren);
    return -1;
}

void CContextNode::RemoveChild(int32_t slot)
{
    CContext* context = GetChild(slot);
    if (!context)
        return;
    // Without notification the context gets no Activate or SetForeground call, and a start-after
    // waiting for this child stays pending. The modal levels are still adjusted by Pop.
    if (context->m_stackPosition >= 0)
        Pop(m_activeTop - context->m_stackPosition, false, false);
    std::lock_guard<std::mutex> lock(m_treeMutex);
    // The lock was free since GetChild read the slot, so the slot is checked again before it is
    // cleared.
    if (m_children[slot] != context)
        return;
    // Entries are set to null rather than closed up, so an Update or Render loop running over the
    // list keeps its indexes and skips the gap.
    for (int32_t i = 0; i < m_updateCount; ++i) {
        if (m_updateList[i] == context)
            m_updateList[i] = nullptr;
    }
    for (int32_t i = 0; i <= m_snapshotTop; ++i) {
        if (m_snapshot[i] == context)
            m_snapshot[i] = nullptr;
    }
    context->m_parent = nullptr;
    context->m_childIndex = -1;
    m_children[slot] = nullptr;
    // Lowers the bound past all free slots at the end: with slots 0 and 5 used, removing 5 brings
    // it to 0, and removing 0 as well brings it to -1.
    while (m_highestChild >= 0 && !m_children[m_highestChild])
        --m_highestChild;
}

// The answer describes the moment of the call; the lock is released on return, so a slot can be
// taken by another thread before it is used.
bool CContextNode::HasRoomFor(bool active) const
{
    std::lock_guard<std::mutex> lock(m_treeMutex);
    bool hasSlot = std::find(std::begin(m_children), std::end(m_children), nullptr) != std::end(m_children);
    return hasSlot && (!active || m_activeTop + 1 < kMaxActive);
}

void CContextNode::MoveChild(CContext* context, CContextNode* target)
{
    // A context that is not a child here gives -1, and so does null, which makes both harmless to
    // pass.
    int32_t slot = FindChildIndex(context);
    if (slot < 0 || !target || target == this)
        return;
    // Remembered now because Pop resets m_stackPosition to -1. The room check also comes before
    // the first change, so a refused move leaves both nodes as they were.
    bool wasActive = context->m_stackPosition >= 0;
    if (!target->HasRoomFor(wasActive)) {
        KdLog::Printf("CContextNode::MoveChild: no room for \"%s\" in the target node\n", context->GetName());
        return;
    }
    // Neither this Pop nor the PushTop below notifies, so the move does not deactivate and
    // reactivate the context. Its former depth is lost: it lands on top of the target's stack.
    if (wasActive)
        Pop(m_activeTop - context->m_stackPosition, false, false);
    RemoveChild(slot);
    int32_t newSlot = target->AddChild(context);
    if (wasActive)
        target->PushTop(newSlot, false);
}

CContext* CContextNode::GetChild(int32_t slot) const
{
    if (slot < 0 || slot >= kMaxChildren)
        return nullptr;
    // The lock covers the read of the slot, not the later use of the returned context.
    std::lock_guard<std::mutex> lock(m_treeMutex);
    return m_children[slot];
}

int32_t CContextNode::GetHighestChild() const
{
    std::lock_guard<std::mutex> lock(m_treeMutex);
    return m_highestChild;
}

int32_t CContextNode::FindChildIndex(const CContext* context) const
{
    if (!context)
        return -1;
    std::lock_guard<std::mutex> lock(m_treeMutex);
    for (int32_t slot = 0; slot <= m_highestChild; ++slot) {
        if (m_children[slot] == context)
            return slot;
    }
    return -1;
}

// ---- active stack ----

bool CContextNode::Push(int32_t slot, int32_t depth, bool notify)
{
    CContext* context = GetChild(slot);
    if (!context) {
        KdLog::Printf("CContextNode::Push: no child in slot %d\n", slot);
        return false;
    }
    if (context->m_stackPosition >= 0) {
        KdLog::Printf("CContextNode::Push: \"%s\" is already active\n", context->GetName());
        return false;
    }
    if (m_activeTop + 1 >= kMaxActive) {
        KdLog::Printf("CContextNode::Push: the active stack is full (%d), \"%s\" not started\n", kMaxActive,
                      context->GetName());
        return false;
    }
    // The depth is limited to the number of entries now on the stack, so a too large value inserts
    // at the bottom and a negative one on top.
    depth = std::clamp(depth, 0, m_activeTop + 1);
    ++m_activeTop;
    // Moves the top entries up one place, from the top down so that none is overwritten. With
    // three entries and depth 1, m_activeTop becomes 3, the entry at 2 moves to 3, and the new
    // context goes to 2.
    for (int32_t position = m_activeTop; position > m_activeTop - depth; --position) {
        m_active[position] = m_active[position - 1];
        m_active[position]->m_stackPosition = position;
    }
    int32_t position = m_activeTop - depth;
    m_active[position] = context;
    context->m_stackPosition = position;
    // The old top loses the foreground before the new context is activated. A context inserted
    // lower leaves the foreground where it is and is told that it does not have it.
    if (notify) {
        if (depth == 0 && m_activeTop >= 1)
            m_active[m_activeTop - 1]->SetForeground(false);
        context->Activate(true);
        context->SetForeground(depth == 0);
    }
    return true;
}

void CContextNode::Pop(int32_t depth, bool notify, bool releasePending)
{
    if (depth < 0 || depth > m_activeTop)
        return;
    int32_t position = m_activeTop - depth;
    CContext* context = m_active[position];
    // Saved for RunPendingStartAfter, which matches the waiting start by slot number after the
    // context has left the stack.
    int32_t removedChild = context->m_childIndex;
    // The notifications come while the context still has its stack position, in the reverse order
    // of Push: foreground first, then activation.
    if (notify) {
        if (depth == 0)
            context->SetForeground(false);
        context->Activate(false);
    }
    // Read after the notification: an owner that drops its own level on deactivation has done so.
    int32_t levelBefore = GetModalLevel();
    context->m_stackPosition = -1;
    // Closes the gap and keeps m_stackPosition equal to the index of each entry moved, which the
    // depth calculations of the callers rely on.
    for (int32_t i = position; i < m_activeTop; ++i) {
        m_active[i] = m_active[i + 1];
        m_active[i]->m_stackPosition = i;
    }
    m_active[m_activeTop] = nullptr;
    --m_activeTop;
    ForgetModalPosition(context, position, levelBefore);
    // The new top is told last, when the stack and the modal levels already agree. Removing a
    // lower entry does not change the foreground.
    if (notify && depth == 0 && m_activeTop >= 0)
        m_active[m_activeTop]->SetForeground(true);
    // Must follow the removal: a context that waits for its own stop would otherwise still count
    // as active, and its start would be refused.
    if (releasePending)
        RunPendingStartAfter(removedChild);
}

CContext* CContextNode::GetActive(int32_t position) const
{
    return position >= 0 && position <= m_activeTop ? m_active[position] : nullptr;
}

int32_t CContextNode::FindActivePosition(const CContext* context) const
{
    for (int32_t position = 0; position <= m_activeTop; ++position) {
        if (m_active[position] == context)
            return position;
    }
    return -1;
}

// The result starts at kStateReady, so that is both the answer for an empty range and the upper
// limit of any answer. A position of -1 looks at the whole stack.
int32_t CContextNode::LowestStateAbove(int32_t position) const
{
    int32_t lowest = CContext::kStateReady;
    for (int32_t i = std::max(position + 1, 0); i <= m_activeTop; ++i)
        lowest = std::min(lowest, m_active[i]->GetState());
    return lowest;
}

// A context is uncovered when the lowest state above it is ready, or inactive if strict is off,
// and it is itself running. acceptAnyState drops only the demand on its own state. For the top
// entry nothing lies above, so its own state decides.
bool CContextNode::IsUncovered(int32_t position, bool acceptAnyState, bool strict) const
{
    CContext* context = GetActive(position);
    if (!context)
        return false;
    int32_t lowest = LowestStateAbove(position);
    bool clearAbove = lowest == CContext::kStateReady || (lowest == CContext::kStateInactive && !strict);
    return clearAbove && (context->GetState() == CContext::kStateRunning || acceptAnyState);
}

int32_t CContextNode::FindBelowAccepting(int32_t kind, int32_t startPosition) const
{
    if (startPosition == -1 || startPosition > m_activeTop)
        startPosition = m_activeTop;
    for (int32_t position = startPosition; position >= 0; --position) {
        if (m_active[position]->AcceptsRequest(kind))
            return position;
    }
    return -1;
}

// The loop ends before the snapshot's top, so i + 1 stays inside the copied stack. The result can
// also be null when the context above was removed from the node since the snapshot.
CContext* CContextNode::FindAboveInSnapshot(const CContext* context) const
{
    if (!context)
        return nullptr;
    for (int32_t i = 0; i < m_snapshotTop; ++i) {
        if (m_snapshot[i] == context)
            return m_snapshot[i + 1];
    }
    return nullptr;
}

bool CContextNode::AnyActiveLoading() const
{
    for (int32_t position = 0; position <= m_activeTop; ++position) {
        if (m_active[position]->IsLoading())
            return true;
    }
    return false;
}

bool CContextNode::IsIdleNoPending() const
{
    if (HasPending())
        return false;
    for (int32_t position = 0; position <= m_activeTop; ++position) {
        if (!m_active[position]->IsIdle())
            return false;
    }
    return true;
}

// ---- bulk setters ----

void CContextNode::SetFinishedWantedFrom(int32_t position, bool flag)
{
    for (int32_t i = std::max(position, 0); i <= m_activeTop; ++i)
        m_active[i]->m_finishedWanted = flag;
}

void CContextNode::SetExitWantedFrom(int32_t position, bool flag)
{
    for (int32_t i = std::max(position, 0); i <= m_activeTop; ++i)
        m_active[i]->m_exitWanted = flag;
}

void CContextNode::SetCloseWantedFrom(int32_t position, bool flag)
{
    for (int32_t i = std::max(position, 0); i <= m_activeTop; ++i)
        m_active[i]->m_closeWanted = flag;
}

void CContextNode::SetTransitionFlagFrom(int32_t position, int32_t which, bool value)
{
    for (int32_t i = std::max(position, 0); i <= m_activeTop; ++i)
        m_active[i]->SetTransitionFlag(which, value);
}

void CContextNode::SetImmediateFinishWantedFrom(int32_t position, bool flag)
{
    for (int32_t i = std::max(position, 0); i <= m_activeTop; ++i) {
        CContext* context = m_active[i];
        // The field is written first, so it already holds the new value when the context's own
        // setter runs.
        context->m_immediateFinishWanted = flag;
        context->SetImmediateFinishWanted(flag);
    }
}

// A range without contexts answers true.
bool CContextNode::AllCanFinishFrom(int32_t position) const
{
    for (int32_t i = std::max(position, 0); i <= m_activeTop; ++i) {
        if (!m_active[i]->CanFinish())
            return false;
    }
    return true;
}

// ---- commands ----

bool CContextNode::IsStartQueuedLocked(int32_t child) const
{
    for (uint32_t i = 0; i < m_queueCount; ++i) {
        const ContextCommand* record = m_queue[i];
        if (record && record->kind == ContextCommand::kStart && record->child == child)
            return true;
    }
    return false;
}

bool CContextNode::IsStartRefusedLocked(int32_t child, const char* operation) const
{
    // GetChild takes the tree lock while the queue lock is held. Code that holds the tree lock
    // must therefore not ask for the queue lock, or two threads could block each other.
    CContext* context = GetChild(child);
    if (!context) {
        KdLog::Printf("%s: no child in slot %d\n", operation, child);
        return true;
    }
    if (context->m_stackPosition >= 0 || IsStartQueuedLocked(child)) {
        KdLog::Printf("%s: \"%s\" is already active or queued\n", operation, context->GetName());
        return true;
    }
    return false;
}

bool CContextNode::PostStart(int32_t child, int32_t layer)
{
    return PostCommand(ContextCommand::Start(child, layer));
}

bool CContextNode::PostStop(int32_t child)
{
    return PostCommand(ContextCommand::Stop(child));
}

// Names the child as the one to wait for as well. An active child is accepted here, unlike in
// PostStartAfter, since its stop is what releases the start.
bool CContextNode::PostStartAfterOwnStop(int32_t child, int32_t layer)
{
    ContextCommand command = ContextCommand::StartAfter(child, child, layer);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!GetChild(child) || IsStartQueuedLocked(child)) {
            KdLog::Printf(
                "CContextNode::PostStartAfterOwnStop: no child in slot %d, or its start is queued\n", child);
            return false;
        }
    }
    // Called with the queue unlocked, so an override may use the query methods that lock it.
    FilterStartAfter(command);
    return PostCommand(command);
}

bool CContextNode::PostStartAfter(int32_t child, int32_t after, int32_t layer)
{
    ContextCommand command = ContextCommand::StartAfter(child, after, layer);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (IsStartRefusedLocked(child, "CContextNode::PostStartAfter"))
            return false;
    }
    FilterStartAfter(command);
    if (after != -1)
        return PostCommand(command);
    // Nothing to wait for: the filtered flags go to the child now and a plain start follows.
    ContextCommand start = ContextCommand::Start(child, layer);
    {
        // The lock was released for FilterStartAfter, so the conditions are tested again. This
        // happens before the flags are set, so that a start refused here leaves the child's
        // transition flags alone.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (IsStartRefusedLocked(child, "CContextNode::PostStartAfter"))
            return false;
        if (m_queueCount >= kQueueSize) {
            KdLog::Printf("CContextNode::PostStartAfter: the command queue is full (%u)\n", kQueueSize);
            return false;
        }
    }
    CContext* context = GetChild(child);
    context->SetTransitionFlag(0, command.transitionFlags[0]);
    context->SetTransitionFlag(1, command.transitionFlags[1]);
    return PostCommand(start);
}

// Stops are not checked against the stack here; ProcessStops does that when they run. A
// start-after skips the full-queue test because it goes to m_pending and uses no queue entry.
bool CContextNode::PostCommand(const ContextCommand& command)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (command.kind == ContextCommand::kStart &&
        IsStartRefusedLocked(command.child, "CContextNode::PostCommand"))
        return false;
    if (command.kind != ContextCommand::kStartAfter && m_queueCount >= kQueueSize) {
        KdLog::Printf(
            "CContextNode::PostCommand: the command queue is full (%u), command for slot %d dropped\n",
            kQueueSize, command.child);
        return false;
    }
    ContextCommand* record = AllocateContextCommand(command);
    if (!record) {
        KdLog::Printf("CContextNode::PostCommand: no command record free, command for slot %d dropped\n",
                      command.child);
        return false;
    }
    if (record->kind == ContextCommand::kStartAfter) {
        // A newer start-after replaces the pending one.
        FreeContextCommand(m_pending);
        m_pending = record;
        return true;
    }
    // Runs under the queue lock and before the record is stored, so an override must not call
    // methods that lock the queue, and m_queueCount does not yet include the command.
    OnCommandQueued(record);
    m_queue[m_queueCount++] = record;
    return true;
}

// Does nothing unless the pending command waits for exactly this child. The record is copied and
// freed under the lock, and the start is posted after the lock is released because PostCommand
// takes it again.
void CContextNode::RunPendingStartAfter(int32_t removedChild)
{
    ContextCommand released;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_pending || m_pending->after != removedChild)
            return;
        released = *m_pending;
        FreeContextCommand(m_pending);
        m_pending = nullptr;
    }
    if (CContext* context = GetChild(released.child)) {
        // The flags are set before the start is queued, so they are in place when the child is
        // activated.
        context->SetTransitionFlag(0, released.transitionFlags[0]);
        context->SetTransitionFlag(1, released.transitionFlags[1]);
    }
    PostStart(released.child, released.layer);
}

// Passes ownership of the record to the caller, who must free it. The entry becomes null and the
// others keep their indexes, so loops over the queue can go on. A negative layer matches any
// layer.
ContextCommand* CContextNode::TakeQueued(uint32_t index, int32_t kind, int32_t layer)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (index >= m_queueCount)
        return nullptr;
    ContextCommand* record = m_queue[index];
    if (!record || record->kind != kind || (layer >= 0 && record->layer != layer))
        return nullptr;
    m_queue[index] = nullptr;
    return record;
}

void CContextNode::ProcessStops()
{
    // The count is read anew on each pass because Pop can append a released start to the queue
    // while this loop runs.
    for (uint32_t index = 0; index < GetQueueCount(); ++index) {
        ContextCommand* record = TakeQueued(index, ContextCommand::kStop, -1);
        if (!record)
            continue;
        int32_t child = record->child;
        FreeContextCommand(record);
        // The stop removes the child it names, wherever it stands.
        CContext* context = GetChild(child);
        // The target may have left the stack since the stop was posted, for example through an
        // earlier stop for the same child.
        if (!context || context->m_stackPosition < 0) {
            KdLog::Printf("CContextNode::ProcessStops: slot %d is not active, stop dropped\n", child);
            continue;
        }
        Pop(m_activeTop - context->m_stackPosition, true, true);
    }
}

// Takes at most one start per layer, the first one queued, going up from layer 0. With starts
// queued for layers 1, 0 and 1, the layer 0 child is pushed first, then the first of layer 1 on
// top of it. The remaining one is discarded by ClearQueue.
void CContextNode::ProcessStarts()
{
    int32_t layerCount = GetStartLayerCount();
    for (int32_t layer = 0; layer < layerCount && GetQueueCount() != 0; ++layer) {
        for (uint32_t index = 0; index < GetQueueCount(); ++index) {
            ContextCommand* record = TakeQueued(index, ContextCommand::kStart, layer);
            if (!record)
                continue;
            int32_t child = record->child;
            FreeContextCommand(record);
            PushTop(child, true);
            break;
        }
    }
}

void CContextNode::ClearQueue()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Goes over the whole array, including entries already set to null by TakeQueued.
    for (uint32_t i = 0; i < kQueueSize; ++i) {
        FreeContextCommand(m_queue[i]);
        m_queue[i] = nullptr;
    }
    m_queueCount = 0;
}

void CContextNode::ProcessCommands()
{
    {
        std::lock_guard<std::mutex> lock(m_treeMutex);
        // Copied before any command or hook runs, so FindAboveInSnapshot can still answer about
        // contexts that this pass takes off the stack. The tree lock keeps RemoveChild on another
        // thread from scanning a half-written copy.
        std::copy(std::begin(m_active), std::end(m_active), std::begin(m_snapshot));
        m_snapshotTop = m_activeTop;
    }
    OnProcessCommandsBegin();
    // Stops come first so that a start-after they release is in the queue when ProcessStarts
    // looks, and can begin in the same pass.
    ProcessStops();
    ProcessStarts();
    OnProcessCommandsEnd();
    ClearQueue();
}

// Looks at queued starts only; a pending start-after is not counted until its stop has released
// it.
int32_t CContextNode::HighestQueuedStartLayer() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    int32_t highest = -1;
    for (uint32_t i = 0; i < m_queueCount; ++i) {
        const ContextCommand* record = m_queue[i];
        if (record && record->kind == ContextCommand::kStart)
            highest = std::max(highest, record->layer);
    }
    return highest;
}

bool CContextNode::IsStartQueued(int32_t child) const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return IsStartQueuedLocked(child);
}

bool CContextNode::HasQueuedStartOrPending() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_pending)
        return true;
    for (uint32_t i = 0; i < m_queueCount; ++i) {
        if (m_queue[i] && m_queue[i]->kind == ContextCommand::kStart)
            return true;
    }
    return false;
}

bool CContextNode::HasPending() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_pending != nullptr;
}

bool CContextNode::GetPending(ContextCommand& out) const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (!m_pending)
        return false;
    out = *m_pending;
    // The copy must not carry a link into the command pool, so its pool pointer is cleared.
    out.m_poolNext = nullptr;
    return true;
}

int32_t CContextNode::FindQueuedCommand(const ContextCommand& pattern) const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    for (uint32_t i = 0; i < m_queueCount; ++i) {
        const ContextCommand* record = m_queue[i];
        if (!record || record->kind != pattern.kind)
            continue;
        if ((pattern.child == -1 || record->child == pattern.child) &&
            (pattern.after == -1 || record->after == pattern.after) &&
            (pattern.layer == -1 || record->layer == pattern.layer))
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Includes entries already taken out during processing, since the count returns to 0 only in
// ClearQueue. That makes it usable as an index bound, not as the number of commands left.
uint32_t CContextNode::GetQueueCount() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queueCount;
}

// ---- modal levels ----

bool CContextNode::PushModalLevel(int32_t position)
{
    if (m_modalTop + 1 >= kMaxModalLevels) {
        KdLog::Printf("CContextNode::PushModalLevel: no room for a modal level above %d\n", kMaxModalLevels);
        return false;
    }
    // Positions below the old level are suspended already, so only those from the old level up to
    // the new one are. Going from level 1 to level 3 suspends positions 1 and 2, and PopModalLevel
    // resumes the same two.
    int32_t old = GetModalLevel();
    m_modalLevels[++m_modalTop] = position;
    SuspendRange(true, old, position);
    return true;
}

void CContextNode::PopModalLevel()
{
    if (m_modalTop < 0)
        return;
    int32_t old = GetModalLevel();
    // The level is removed before the contexts are resumed, so GetModalLevel already gives the
    // level that remains, which is where the range to resume begins.
    m_modalLevels[m_modalTop--] = -1;
    SuspendRange(false, GetModalLevel(), old);
}

int32_t CContextNode::GetModalLevel() const
{
    return m_modalTop >= 0 ? m_modalLevels[m_modalTop] : -1;
}

void CContextNode::ForgetModalPosition(CContext* removed, int32_t position, int32_t levelBefore)
{
    // Levels are stack positions: those above the removed one move down with their owners, a level the
    // removed context held goes with it, and the suspend level (above every position) stays.
    int32_t kept = -1;
    // Compacts the levels in place. If position 0 leaves while the level is 2, the level becomes 1
    // and still marks the same context; if position 2 itself leaves, its level is dropped.
    for (int32_t i = 0; i <= m_modalTop; ++i) {
        int32_t level = m_modalLevels[i];
        if (level == position)
            continue;
        if (level > position && level != kSuspendLevel)
            --level;
        m_modalLevels[++kept] = level;
    }
    for (int32_t i = kept + 1; i <= m_modalTop; ++i)
        m_modalLevels[i] = -1;
    m_modalTop = kept;

    // A context leaves the stack running; those that stay are suspended as the top level now says.
    if (position < levelBefore)
        removed->Suspend(false);
    int32_t levelAfter = GetModalLevel();
    for (int32_t now = 0; now <= m_activeTop; ++now) {
        // Maps each remaining context back to its index before the removal, as those at or above
        // the gap have moved down by one. Comparing old and new suspension this way calls Suspend
        // only on a change. In the example with position 0 leaving, the context now at 0 was at 1,
        // below level 2, and is still below level 1, so no call is made.
        int32_t before = now < position ? now : now + 1;
        bool wasSuspended = before < levelBefore;
        bool isSuspended = now < levelAfter;
        if (wasSuspended != isSuspended)
            m_active[now]->Suspend(isSuspended);
    }
}

void CContextNode::SuspendRange(bool flag, int32_t from, int32_t to)
{
    // The upper end is excluded and also limited by the top of the stack, so kSuspendLevel as an
    // end reaches all contexts from the start position up.
    for (int32_t position = std::max(from, 0); position < to && position <= m_activeTop; ++position)
        m_active[position]->Suspend(flag);
}

// ---- per frame ----

void CContextNode::RefreshUpdateList()
{
    std::lock_guard<std::mutex> lock(m_treeMutex);
    std::copy(std::begin(m_active), std::end(m_active), std::begin(m_updateList));
    // The count is the number of active entries, one more than the top index, and 0 for an empty
    // stack.
    m_updateCount = m_activeTop + 1;
}

void CContextNode::Update()
{
    RefreshUpdateList();
    // Read once, so a level changed by a context during the loop takes effect at the next Update.
    // Without a level it is -1 and all entries pass; at kSuspendLevel none does.
    int32_t level = GetModalLevel();
    for (int32_t i = 0; i < m_updateCount; ++i) {
        // Works on the copied list, so contexts may start or stop others from here. One pushed
        // during the loop waits for the next Update, and one removed from the node has become
        // null.
        if (i >= level && m_updateList[i])
            m_updateList[i]->Update();
    }
}

void CContextNode::Render()
{
    for (int32_t i = 0; i < m_updateCount; ++i) {
        CContext* context = m_updateList[i];
        // The modal level is not consulted, so frozen contexts are still drawn. The stack position
        // is checked because a context may have been popped after the list was made without
        // leaving the node.
        if (context && context->m_stackPosition != -1)
            context->Render();
    }
}
