/*
 * Flattens a node's subtree into an array of records and works through it in a pool job for each
 * deferred visit. compile builds the table; visit stores the context, traversal and entry array in
 * it and queues the job; runJob updates world matrices and writes the entry list. Queued nodes
 * gather in two batches of 32, one being filled while the other runs. A job reads its node's table
 * without a lock, so compile, visit and the destructor call finishCompileJobs first when a job is
 * pending.
 */
#include "engine/render/scene/PCompileNode.h"

#include <new>

#include "engine/core/memory/PBlockPool.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/core/threads/PThreadPoolQueued.h"

namespace Zaviz {

namespace {

constexpr uint32_t kBatchSize = 32;
constexpr uint32_t kJobsPerChunk = 128;
// Record indices are 16 bits wide.
constexpr uint32_t kMaxRecords = 0x10000;

struct Batch {
    PCompileNode* nodes[kBatchSize];
    uint32_t count;
    bool submitted;
};

// Used by the rendering thread only; the jobs touch their own node's table.
PThreadPoolQueued* g_pool = nullptr;
PBlockPool* g_jobBlocks = nullptr;
Batch g_batches[2] = {};
uint32_t g_current = 0;

// Waits for each job before destroying it and returning its block, then clears the node's pointer
// so that its table may change again. Resetting count and flag makes the batch ready to be filled
// anew.
void completeBatch(Batch& batch)
{
    if (!batch.submitted)
        return;
    for (uint32_t i = 0; i < batch.count; ++i) {
        PCompileNode* node = batch.nodes[i];
        PCompileNode::PCompileNodeThreadPoolJob* job = node->getPendingJob();
        if (!job)
            continue;
        g_pool->wait(job);
        job->~PCompileNodeThreadPoolJob();
        g_jobBlocks->free(job);
        node->setPendingJob(nullptr);
    }
    batch.count = 0;
    batch.submitted = false;
}

// Walks depth first without recursion: down to the first child, else up until a node has a next
// sibling. The climb stops at root, so root's own siblings are not counted.
uint32_t countSubtree(const PNode* root)
{
    uint32_t count = 0;
    const PNode* node = root;
    while (node) {
        ++count;
        if (node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        while (node && node != root && !node->getNextSibling())
            node = node->getParent();
        node = node && node != root ? node->getNextSibling() : nullptr;
    }
    return count;
}

} // namespace

PResult PCompileNode::PCompileNodeThreadPoolJob::run(void*, uint32_t)
{
    m_node->runJob();
    return P_OK;
}

PCompileNode::PCompileNode(PDatabase* database, const char* name) : PNode(database, name)
{
}

PCompileNode::~PCompileNode()
{
    // A running job reads the table.
    if (m_pendingJob)
        finishCompileJobs();
    freeTable();
}

PClassDescriptor* PCompileNode::classDescriptor()
{
    return PElementSchema::find("COMPILENODE");
}

const PClassDescriptor* PCompileNode::getType() const
{
    return classDescriptor();
}

PResult PCompileNode::load(PParser* parser)
{
    const PResult result = PNode::load(parser);
    return result == P_OK ? compile() : result;
}

PResult PCompileNode::postClone()
{
    PNode::postClone();
    // The result is not passed on: after a failure there is no table, and visit then lets the walk
    // descend as for a plain node.
    compile();
    return P_OK;
}

void PCompileNode::freeTable()
{
    if (!m_table)
        return;
    delete[] m_table->records;
    delete[] m_table->renderables;
    delete[] m_table->entryOfRecord;
    delete m_table;
    m_table = nullptr;
}

// Writes the whole sibling chain from index next on, then recurses into each node's children, and
// returns the first free index. If the compile node has children A and B, and A has child D, the
// records are 0 the node, 1 A, 2 B, 3 D. A parent thus always has a lower index than its children,
// which runJob relies on.
uint32_t PCompileNode::collectChain(PNode* first, uint32_t parentIndex, uint32_t next)
{
    Record* records = m_table->records;
    const uint32_t start = next;
    for (PNode* node = first; node; node = node->getNextSibling()) {
        const Record& parent = records[parentIndex];
        // The nearest render node above, the compile node itself not counted.
        const uint16_t ancestor = parentIndex != 0 && parent.node->isVisibleRenderNode()
                                      ? uint16_t(parentIndex)
                                      : parent.renderAncestorIndex;
        records[next++] = Record{node, uint16_t(parentIndex), ancestor};
    }
    const uint32_t end = next;
    for (uint32_t i = start; i < end; ++i)
        next = collectChain(records[i].node->getFirstChild(), i, next);
    return next;
}

PResult PCompileNode::compile()
{
    // A table is rebuilt only while no job reads it.
    if (m_pendingJob)
        finishCompileJobs();
    const uint32_t nodeCount = countSubtree(this);
    freeTable();
    if (nodeCount > kMaxRecords)
        return P_INVALID_ARGUMENT;
    Table* table =
        new (std::nothrow) Table{nodeCount, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (!table)
        return P_OUT_OF_MEMORY;
    // Stored before the arrays are made so that freeTable can release whichever of them succeeded.
    m_table = table;
    table->records = new (std::nothrow) Record[nodeCount];
    table->renderables = new (std::nothrow) uint32_t[nodeCount];
    table->entryOfRecord = new (std::nothrow) uint32_t[nodeCount];
    if (!table->records || !table->renderables || !table->entryOfRecord) {
        freeTable();
        return P_OUT_OF_MEMORY;
    }
    table->records[0] = Record{this, 0, 0};
    collectChain(getFirstChild(), 0, 1);
    for (uint32_t i = 1; i < nodeCount; ++i) {
        if (table->records[i].node->isVisibleRenderNode())
            table->renderables[table->renderableCount++] = i;
    }
    return P_OK;
}

void PCompileNode::runJob()
{
    Table* table = m_table;
    if (!table || !table->traversal)
        return;
    const uint32_t stamp = table->traversal->getStamp();
    // Parents precede their children, so a parent's world matrix is ready when a child needs it.
    // Record 0 is left alone: its matrix must be current before the job runs. A node already
    // stamped for this traversal keeps its matrix.
    for (uint32_t i = 1; i < table->nodeCount; ++i) {
        PNode* node = table->records[i].node;
        const PNode* parent = table->records[table->records[i].parentIndex].node;
        if (node->getTraversalStamp() != stamp) {
            node->setInView(false);
            node->setTraversalStamp(stamp);
            node->setWorldMatrix(
                Matrix4::multiplyAffine(parent->getWorldMatrix(), node->getLocalTransform()));
        }
    }
    // Without entries (the traversal's scratch ran out) nothing is recorded.
    PDeferredVisitEntry* entries = table->entries;
    if (!entries)
        return;
    entries[0] = PDeferredVisitEntry{nullptr, 0, table->context};
    uint32_t count = 1;
    table->entryOfRecord[0] = 0;
    // Indices ascend, so an ancestor's entry is known before it is looked up. With render nodes 1,
    // 3 below 1 and 4 below 3, where only 3 is hidden, record 1 gets entry 1, record 3 passes
    // entry 1 on, and record 4 gets entry 2 with ancestor entry 1.
    for (uint32_t k = 0; k < table->renderableCount; ++k) {
        const uint32_t r = table->renderables[k];
        const Record& record = table->records[r];
        const uint32_t ancestorEntry = table->entryOfRecord[record.renderAncestorIndex];
        if (record.node->cullTest(table->context, table->traversal) == 1) {
            entries[count] = PDeferredVisitEntry{record.node, ancestorEntry, nullptr};
            table->entryOfRecord[r] = count++;
        } else {
            // A hidden render node passes its ancestor's entry on.
            table->entryOfRecord[r] = ancestorEntry;
        }
    }
    entries[count] = PDeferredVisitEntry{};
}

PTraversalContext* PCompileNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    if (!g_pool || !getFirstChild() || !m_table || !traversal)
        return context;
    // The table holds the input of one job, so an earlier job must end before context, entries and
    // traversal are replaced.
    if (m_pendingJob)
        finishCompileJobs();
    // Room for the root entry, one entry for each node below and the closing empty entry: 4
    // records need at most 1 + 3 + 1 = 5.
    const uint32_t entryCount = m_table->nodeCount + 1;
    PDeferredVisitTable* record = &m_deferredRecord;
    PDeferredVisitEntry* entries = nullptr;
    if (!record->entries) {
        entries = static_cast<PDeferredVisitEntry*>(
            traversal->getScratch().allocate(entryCount * sizeof(PDeferredVisitEntry)));
    } else {
        // The node's own record waits in this traversal already (seen
        // through another portal): a record of its own, freed after use.
        record = new (std::nothrow) PDeferredVisitTable;
        entries = record ? new (std::nothrow) PDeferredVisitEntry[entryCount] : nullptr;
        if (record && !entries) {
            delete record;
            record = nullptr;
        }
        if (record)
            record->owned = true;
    }
    m_table->entries = entries;
    if (entries) {
        // Already a complete list without visible nodes, so the record can be read even if no job
        // fills it.
        entries[0] = PDeferredVisitEntry{nullptr, 0, context};
        entries[1] = PDeferredVisitEntry{};
        record->entries = entries;
        traversal->addDeferredVisits(record);
    }
    m_table->context = context;
    m_table->traversal = traversal;
    queueCompileJob(this);
    setStopTraversal(true);
    return context;
}

int32_t PCompileNode::cullTest(PTraversalContext*, PVisibleTraversal*)
{
    return 0;
}

void PCompileNode::onSubtreeAttached(PNode* attachingNode, PNode* child)
{
    PNode::onSubtreeAttached(attachingNode, child);
    compile();
}

void PCompileNode::onSubtreeDetached(PNode* detachingNode, PNode* child)
{
    PNode::onSubtreeDetached(detachingNode, child);
    // Records point straight at nodes, so the table must not outlive a change of the subtree.
    compile();
}

// --- Jobs ------------------------------------------------------------------------------------

PResult initCompileNodeJobs()
{
    return initCompileNodeJobsOn(PThreadPoolQueued::getInstance());
}

PResult initCompileNodeJobsOn(PThreadPoolQueued* pool)
{
    shutdownCompileNodeJobs();
    if (!pool)
        return P_OK;
    g_jobBlocks = new PBlockPool(uint32_t(sizeof(PCompileNode::PCompileNodeThreadPoolJob)), kJobsPerChunk,
                                 "compileNodeThreadPoolJobs");
    if (!g_jobBlocks)
        return P_OUT_OF_MEMORY;
    g_pool = pool;
    g_batches[0] = Batch{};
    g_batches[1] = Batch{};
    g_current = 0;
    return P_OK;
}

PResult shutdownCompileNodeJobs()
{
    // Jobs must end while g_pool is still set, as finishCompileJobs does nothing without it, and
    // their blocks must be returned before the block pool is destroyed.
    finishCompileJobs();
    g_pool = nullptr;
    if (g_jobBlocks) {
        g_jobBlocks->destroyAndFree(1);
        g_jobBlocks = nullptr;
    }
    return P_OK;
}

PResult queueCompileJob(PCompileNode* node)
{
    if (!g_pool)
        return P_NOT_INITIALISED;
    PCompileNode::PCompileNodeThreadPoolJob* job =
        new (g_jobBlocks) PCompileNode::PCompileNodeThreadPoolJob(node);
    if (!job)
        return P_OUT_OF_MEMORY;
    node->setPendingJob(job);
    // The 33rd node finds the batch full: the other batch is waited for and emptied, the full one
    // is kicked and marked, and filling goes on in the emptied one. At the 65th node the roles
    // swap again, so the two batches never hold more than 64 jobs.
    if (g_batches[g_current].count == kBatchSize) {
        completeBatch(g_batches[g_current ^ 1]);
        g_pool->kick();
        g_batches[g_current].submitted = true;
        g_current ^= 1;
    }
    Batch& batch = g_batches[g_current];
    batch.nodes[batch.count++] = node;
    const PResult submitted = g_pool->submit(job);
    if (submitted != P_OK) {
        // A job the pool refused never runs: the node goes without one.
        --batch.count;
        job->~PCompileNodeThreadPoolJob();
        g_jobBlocks->free(job);
        node->setPendingJob(nullptr);
    }
    return submitted;
}

PResult finishCompileJobs()
{
    if (!g_pool)
        return P_OK;
    // The other batch, if in use, was kicked earlier and is finished first. The current one may be
    // partly filled and must be marked as submitted before completeBatch will wait for it.
    completeBatch(g_batches[g_current ^ 1]);
    Batch& current = g_batches[g_current];
    if (current.count) {
        g_pool->kick();
        current.submitted = true;
        completeBatch(current);
    }
    return P_OK;
}

} // namespace Zaviz
