// A node whose subtree is flattened into a table once (on load, after a
// clone, when the subtree changes). A visible traversal that reaches it does
// not descend: a job on the engine thread pool brings the subtree's world
// matrices up to date and tests its render nodes against the view, and the
// traversal visits the visible ones from the job's result at its end.
// Without a thread pool the node is visited like a plain node. A node must
// not lie below two compile nodes.
#pragma once

#include <cstdint>

#include "engine/core/scene/PNode.h"
#include "engine/core/threads/PFreelistAllocatedThreadPoolJob.h"
#include "engine/render/scene/PVisibleTraversal.h"

namespace Zaviz {

class PThreadPoolQueued;

class PCompileNode : public PNode {
public:
    class PCompileNodeThreadPoolJob : public PFreelistAllocatedThreadPoolJob {
    public:
        explicit PCompileNodeThreadPoolJob(PCompileNode* node) : m_node(node) {}
        PResult run(void* scratch, uint32_t scratchSize) override;

    private:
        PCompileNode* m_node;
    };

    // One record of the table, in collection order.
    struct Record {
        PNode* node;
        // Index of the parent among the earlier records.
        uint16_t parentIndex;
        // Index of the nearest render node above (below the compile node);
        // 0 when there is none.
        uint16_t renderAncestorIndex;
    };

    PCompileNode(PDatabase* database, const char* name);
    ~PCompileNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The node's load, then compile.
    PResult load(PParser* parser) override;
    PResult postClone() override;

    // Defers the subtree to a job (see above) and stops the walk below.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    void onSubtreeAttached(PNode* attachingNode, PNode* child) override;
    void onSubtreeDetached(PNode* detachingNode, PNode* child) override;

    // Flattens the subtree: the node first, then each sibling chain in
    // sibling order before the children of its nodes. 13 without storage
    // (no table then); 5 for a subtree past the 16-bit record indices.
    PResult compile();

    uint32_t getRecordCount() const { return m_table ? m_table->nodeCount : 0; }
    const Record* getRecord(uint32_t index) const
    {
        return index < getRecordCount() ? &m_table->records[index] : nullptr;
    }
    uint32_t getRenderableCount() const { return m_table ? m_table->renderableCount : 0; }
    bool hasPendingJob() const { return m_pendingJob != nullptr; }
    PCompileNodeThreadPoolJob* getPendingJob() const { return m_pendingJob; }
    void setPendingJob(PCompileNodeThreadPoolJob* job) { m_pendingJob = job; }

private:
    struct Table {
        uint32_t nodeCount;
        uint32_t renderableCount;
        PTraversalContext* context;
        PDeferredVisitEntry* entries;
        PVisibleTraversal* traversal;
        Record* records;
        uint32_t* renderables;
        // The job's map from record to the visit entry whose context its
        // descendants take.
        uint32_t* entryOfRecord;
    };

    void freeTable();
    void runJob();
    uint32_t collectChain(PNode* first, uint32_t parentIndex, uint32_t next);

    PDeferredVisitTable m_deferredRecord;
    PCompileNodeThreadPoolJob* m_pendingJob = nullptr;
    Table* m_table = nullptr;
};

// Takes the engine thread pool (none: compile nodes act as plain nodes) and
// makes the job blocks: 13 when they cannot be made. initCompileNodeJobsOn
// uses the given pool instead.
PResult initCompileNodeJobs();
PResult initCompileNodeJobsOn(PThreadPoolQueued* pool);
PResult shutdownCompileNodeJobs();
// 21 without a pool, 13 without a job block; the 33rd node of a batch
// kicks the full batch and starts the other.
PResult queueCompileJob(PCompileNode* node);
// Waits for every queued job; nothing without a pool.
PResult finishCompileJobs();

} // namespace Zaviz
