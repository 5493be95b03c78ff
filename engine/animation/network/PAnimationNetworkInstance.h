// An animation network bound to concrete targets: prepared once (node order,
// buffer plan, node memory, target binding, job record) and evaluated once
// per frame, inline on the calling thread or as one job on the engine's
// batch pool. Every data source writes a slot array into a planned buffer;
// the target blender writes the final array (buffer 0) onto the targets.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/data/PAnimationLayoutChanges.h"
#include "engine/animation/network/PAnimationSlotValue.h"
#include "engine/animation/types/PAnimationNodeRecord.h"
#include "engine/core/containers/PSmallArray.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/threads/PFreelistAllocatedThreadPoolJob.h"

namespace Zaviz {

class PAnimCloneRename;
class PAnimation;
class PAnimationSet;
struct PAnimationSetChannelTable;
struct PAnimationSlot;
class PAnimationTargetBlenderController;
class PTimeController;
class PUserAttributeSemantic;

// What one target name of the set is bound to: the object, and what the name
// adds after a second "#": a number (extra) or a user-attribute semantic.
struct PAnimationTargetRecord {
    PObject* object;
    int32_t extra;
    PUserAttributeSemantic* semantic;
};

// Where an evaluation read and wrote outside the instance and its prepared
// block (objects' fields, tables, key windows, targets), as last seen: a
// hint to fetch ahead of the next evaluation, never read through. An
// address may be stale by then (an object gone meanwhile); fetching it ahead
// is harmless.
struct PAnimationFrameLines {
    static constexpr uint32_t kMaxSlots = 58;
    static constexpr uint32_t kCacheLine = 64;
    // Noted again when an evaluation tells its reads moved (see
    // PAnimationEvalContext), and for what moves untold once in about this
    // many frames (a power of two), drawn by the evaluating thread: a count
    // of frames kept here would write the instance's line every frame.
    static constexpr uint32_t kFramesPerNote = 16;
    // A slot that starts a distance too long for one: the two slots after
    // it hold its low and high halves.
    static constexpr int16_t kFar = INT16_MIN;
    // Slots in use.
    uint16_t count;
    // Each line as its distance in lines from the line before it (the first
    // from the instance's own first line), so that the list the walk reads
    // to fetch ahead takes two cache lines where addresses took five; a line
    // further than 2^31 lines from the one before is not noted.
    int16_t slots[kMaxSlots];
    // The line last noted (only while noting).
    uintptr_t last;

    // The count and the slots are read by a thread fetching ahead while the
    // thread that evaluates the instance may be noting them anew: each is
    // read and written as an atomic of its own (relaxed: a list read while
    // it is noted only fetches some lines in vain).
    static uint16_t loadOf(const uint16_t& value)
    {
        return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(value)).load(std::memory_order_relaxed);
    }
    static int16_t loadOf(const int16_t& value)
    {
        return std::atomic_ref<int16_t>(const_cast<int16_t&>(value)).load(std::memory_order_relaxed);
    }
    template <class T> static void storeOf(T& field, T value)
    {
        std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
    }
    uint16_t getCount() const { return loadOf(count); }
    void clear() { storeOf(count, uint16_t(0)); }
    // Starts noting anew for an instance at `origin`.
    void start(const void* origin)
    {
        clear();
        last = reinterpret_cast<uintptr_t>(origin) / kCacheLine;
    }
    // The line of an address, once when noted twice in a row.
    void add(const void* address)
    {
        const uintptr_t line = reinterpret_cast<uintptr_t>(address) / kCacheLine;
        uint16_t used = getCount();
        if (!address || (used > 0 && line == last))
            return;
        const intptr_t distance = intptr_t(line - last);
        if (distance > INT16_MIN && distance <= INT16_MAX) {
            if (used == kMaxSlots)
                return;
            storeOf(slots[used++], int16_t(distance));
        } else {
            if (distance != intptr_t(int32_t(distance)) || used + 3u > kMaxSlots)
                return;
            storeOf(slots[used++], kFar);
            storeOf(slots[used++], int16_t(uint16_t(uint32_t(distance) & 0xFFFFu)));
            storeOf(slots[used++], int16_t(uint16_t(uint32_t(distance) >> 16)));
        }
        storeOf(count, used);
        last = line;
    }
    // The cache lines of a range, at most `maxLines` of them.
    void addRange(const void* address, uint64_t bytes, uint32_t maxLines);
    // Calls `use` with the start of every line noted, for an instance at
    // `origin`.
    template <class Use> void forEachLine(const void* origin, Use use) const
    {
        uintptr_t line = reinterpret_cast<uintptr_t>(origin) / kCacheLine;
        const uint32_t used = getCount();
        for (uint32_t i = 0; i < used;) {
            intptr_t distance = loadOf(slots[i++]);
            if (distance == kFar) {
                if (i + 2 > used)
                    break;
                distance = int32_t(uint32_t(uint16_t(loadOf(slots[i]))) |
                                   uint32_t(uint16_t(loadOf(slots[i + 1]))) << 16);
                i += 2;
            }
            line += uintptr_t(distance);
            use(reinterpret_cast<const void*>(line * kCacheLine));
        }
    }
};

// One node of the job record, in evaluation order: 56 bytes, so that the
// record, its nodes and their blocks of a small network lie in few lines.
struct PAnimationJobNode {
    uint32_t inputCount;
    uint32_t outputBuffer;
    uint32_t memoryOffset;
    // This frame's job data block and its size (set at each begin).
    uint32_t jobDataSize;
    const void* jobData;
    PAnimationDataSource* node;
    PAnimationEvaluateFunction evaluate;
    // The node's build, called without reading the node's class.
    PAnimationBuildFunction build;
    // Its inputs' buffers (inputCount of them), in the list that follows
    // the record's nodes.
    const uint32_t* inputBuffers;
};

// Everything a job reads: written on the calling thread before the job is
// submitted, read on the worker. 48 bytes: with the node memory of a small
// network in its first line.
struct PAnimationJobRecord {
    int32_t marker;
    uint32_t nodeMemorySize;
    uint8_t* nodeMemory;
    uint32_t bytesPerBuffer;
    uint32_t slotCount;
    uint32_t bufferCount;
    uint32_t nodeCount;
    const PAnimationSlot* slotTable;
    PAnimationJobNode* nodes;
};
static_assert(sizeof(PAnimationJobRecord) == 48, "a job record is 48 bytes");

// What a frame reads of the objects the network's nodes link to, kept where
// the frame reads the instance: the target blender's set with its slot count
// and table, and for one animation controller its animation's channel table
// for that set and whether its time controller is of the plain class (whose
// time is the clock). Taken as it stands while the links a frame reads
// anyway are the ones noted with it and the layout changes counted since
// are none (see PAnimationLayoutChanges.h), so that nothing noted can have
// been freed or changed, nor its address reused.
struct PAnimationFrameView {
    // getAnimationLayoutChanges() as the view was begun.
    uint64_t generation;
    const PAnimationSet* set;
    const PAnimationSlot* slots;
    uint32_t slotCount;
    bool plainTime;
    // The controller the rest is for (null: none yet) and its links then.
    const void* controller;
    const PAnimation* animation;
    const PTimeController* timeController;
    const PAnimationSetChannelTable* table;
};

class PAnimationNetworkInstance : public PObject {
public:
    // The job that evaluates instances of one batch on a worker, one after
    // another in the worker's scratch: an instance joins the batch's open
    // job until the job holds enough work to be worth a hand-over, so that
    // many small networks share one.
    class PANIThreadPoolJob : public PFreelistAllocatedThreadPoolJob {
    public:
        static constexpr uint32_t kMaxMembers = 64;

        explicit PANIThreadPoolJob(uint64_t kick) : m_kick(kick) {}
        PResult run(void* scratch, uint32_t scratchSize) override;

        // Whether the job can still take an instance of this much work
        // before its batch is kicked (`kick` the pool's kick count now).
        bool canTake(uint64_t kick, uint32_t work, uint32_t workPerJob) const
        {
            return kick == m_kick && m_count < kMaxMembers && (m_count == 0 || m_work + work <= workPerJob);
        }
        void add(PAnimationNetworkInstance* instance, uint32_t work)
        {
            m_members[m_count++] = instance;
            ++m_unended;
            m_work += work;
        }
        // Counts a member ended: true for the last, after which the job
        // goes. A member that ends before the job runs leaves it first.
        bool endMember(PAnimationNetworkInstance* member, bool leave);
        uint64_t getWork() const { return m_work; }
        // The pool's kick count while the job's batch was filled.
        uint64_t getFillKick() const { return m_kick; }

    private:
        PAnimationNetworkInstance* m_members[kMaxMembers];
        uint32_t m_count = 0;
        uint32_t m_unended = 0;
        uint64_t m_work = 0;
        uint64_t m_kick;
    };

    PAnimationNetworkInstance(PDatabase* database, const char* name);
    ~PAnimationNetworkInstance() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* renameClass();

    // "target" (required: 6 when missing), the object part, then an
    // optional ANIMCLONERENAME child.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // Rebuilds a target set whose slot table is empty, then prepares.
    PResult postClone() override;

    // Binds names[i] into records[i] for every name: 1 for null arrays;
    // names that cannot be bound are reported and left unbound.
    virtual PResult findTargets(const char* const* names, PAnimationTargetRecord* records, uint32_t count);
    // One name: the base binds nothing (24).
    virtual PResult findTarget(const char* name, PAnimationTargetRecord* record);
    // An event of an event controller of the network, raised while the
    // frame begins; the base does nothing.
    virtual void handleEvent(const PAnimationEventList::Event& event, float previousTime, float currentTime);

    // Walks the network, plans its buffers, lays out node memory, binds the
    // targets when the set changed and builds the job record. 0 without a
    // target or set; 5 for a network whose inputs loop or exceed the 32
    // links of a node; 13 out of memory; else array and binding errors.
    PResult prepare();
    PResult planBuffers();

    // The per-frame protocol (see PAnimationNetworkJobs.h for the batch).
    // 0 joined the batch (inline: already evaluated), 13 open a new batch
    // for it, 17 needs more scratch than exists (skipped this frame).
    PResult beginUpdate();
    PResult endUpdate();
    // The job body: lays the buffers out in the scratch block and evaluates.
    // 17 (nothing evaluated, reported) when the block is too small. A
    // network whose nodes all build on any thread is handed to its job as
    // it stands: the job checks its plan against the set, builds the nodes'
    // blocks in the instance's own block memory and then evaluates, so that
    // the frame's thread only hands it over.
    PResult runJob(void* scratch, uint32_t scratchSize);
    // The whole frame of the instance on the calling thread, in the given
    // scratch (`scratchSlots` slots of 32 bytes): what beginUpdate does
    // inline, with nothing left to end. The threaded walk's workers run
    // the instances of their ranges so.
    PResult updateHere(uint8_t* scratch, uint32_t scratchSlots);
    // What prefetchFrame starts fetching into the caches.
    enum PrefetchPart : uint32_t {
        // The fields handing the instance to a job reads and writes.
        kPrefetchHandOver,
        // Every field an evaluation reads, and the first slots of the frame
        // lines.
        kPrefetchFields,
        // The memory its last evaluation read elsewhere (noted then): read
        // only once the fields have come.
        kPrefetchFrame,
    };
    // Starts fetching a part of what the next frame reads of the instance, a
    // few places ahead of its turn. Only on the thread that evaluates or
    // hands it over, while no job holds it; changes nothing.
    void prefetchFrame(PrefetchPart part) const;
    // Starts fetching where the walk over a database's instances reads an
    // instance and what handing it over reads, given only its address (an
    // instance that may be gone meanwhile: nothing is read there).
    static void prefetchWalkLines(const void* instance);
    // What kPrefetchFrame fetches, a few lines at a time as this thread's
    // next evaluations (updateHere) go on, after starting at once whatever
    // the last such call left; null only finishes that. Only on the thread
    // that evaluates the instance, whose walk ends with a null call: no
    // instance is read past its walk.
    static void fetchFrameLinesInSteps(const PAnimationNetworkInstance* instance);
    // What its last evaluation read elsewhere, as noted (see m_frameLines).
    const PAnimationFrameLines& getFrameLines() const { return m_frameLines; }

    // Clears the bound set when the root changes; links the target.
    PResult setTarget(PAnimationTargetBlenderController* blender);
    PAnimationTargetBlenderController* getTarget() const { return m_target; }
    // Frees the old table and keeps the new one.
    void setRenameTable(PAnimCloneRename* table);
    PAnimCloneRename* takeRenameTable();
    const PAnimCloneRename* getRenameTable() const { return m_renameTable; }

    // Slots of scratch one evaluation needs: slot count x buffer count.
    uint32_t getScratchNeed() const { return m_scratchNeed; }
    uint32_t getBufferCount() const { return m_bufferCount; }
    uint32_t getNodeCount() const { return m_nodeCount; }
    const PAnimationNodeRecord& getNodeRecord(uint32_t index) const { return m_nodes[index]; }
    uint32_t getTimeControllerCount() const { return m_timeControllers.getCount(); }
    PTimeController* getTimeController(uint32_t index) const { return m_timeControllers[index]; }
    uint32_t getTargetCount() const { return m_targets.getCount(); }
    // Null past the count.
    const PAnimationTargetRecord* getTargetRecord(uint32_t index) const
    {
        return index < m_targets.getCount() ? &m_targets[index] : nullptr;
    }
    uint32_t getNodeMemorySize() const { return m_nodeMemorySize; }
    const PAnimationJobRecord* getJobRecord() const { return m_jobRecord; }
    bool hasPendingJob() const { return m_pendingJob != nullptr; }
    // Whether every node's block may be built on a worker (set by prepare).
    bool buildsOnAnyThread() const { return m_buildsOnAnyThread; }
    // The slot count and table of the set the target blender links to now,
    // from the frame view: false when the view does not hold for that set.
    bool slotsFromView(const PAnimationSet* set, uint32_t* slotCount, const PAnimationSlot** slots) const
    {
        if (set != m_view.set || m_view.generation != getAnimationLayoutChanges())
            return false;
        *slotCount = m_view.slotCount;
        *slots = m_view.slots;
        return true;
    }
    // A controller's channel table and whether its time controller is of
    // the plain class, from the frame view: false when the view is not for
    // these links (or anything noted may have changed since).
    bool controllerView(const void* controller, const PAnimation* animation, const PAnimationSet* set,
                        const PTimeController* timeController, const PAnimationSetChannelTable** table,
                        bool* plainTime) const
    {
        if (controller != m_view.controller || animation != m_view.animation || set != m_view.set ||
            timeController != m_view.timeController || m_view.generation != getAnimationLayoutChanges())
            return false;
        *table = m_view.table;
        *plainTime = m_view.plainTime;
        return true;
    }
    // Notes them for the next frames, while the view holds for the set.
    void noteControllerView(const void* controller, const PAnimation* animation, const PAnimationSet* set,
                            const PTimeController* timeController, const PAnimationSetChannelTable* table,
                            bool plainTime);
    // Whether every bound target is a node that is no camera or light, or
    // nothing (found as the set is bound): a frame then writes their
    // transforms without reading their class, the line before a transform.
    bool bindsPlainNodesOnly() const { return m_plainNodeTargets; }

protected:
    // The hash-name rule for "#object", "#object#N" and
    // "#object#attr:Name": 0 bound (or no object of that name), 9 when the
    // attribute is held by no user-attribute list of the object.
    PResult bindHashName(const char* name, PAnimationTargetRecord* record);
    // Forget the bound set, so that the next prepare binds again.
    void clearBoundSet() { m_boundSet = nullptr; }

private:
    PAnimationSet* targetSet() const;
    // The target blender's set, its slot count and its slot table: while the
    // walks fetch ahead, from the frame view while it holds for that set,
    // else read (and the view begun anew); read otherwise. Null without a
    // target or set.
    const PAnimationSet* frameSet(uint32_t* slotCount, const PAnimationSlot** slots);
    void freePrepared();
    // Evaluates the nodes with their buffers in the scratch: the final
    // array (buffer 0, at the scratch's start). `linesMoved` is set when a
    // node's reads moved onto other lines than the last frame's.
    PAnimationSlotValue* evaluateNodes(uint8_t* scratch, bool* linesMoved);
    // Builds every node's block on the calling thread (in evaluation order
    // for a job, else in the network's) in the instance's block memory,
    // grown as needed, and keeps the set's slot table (`slots`) in the job
    // record; false when that memory cannot be had.
    bool buildNodes(const PAnimationSlot* slots, bool forJob);
    // Frees the prepared block (node memory, job record, block memory).
    void freePreparedBlock();
    // Notes what the evaluation just made read outside the instance: when
    // its reads moved (`linesMoved`), or once the lines noted are a few
    // frames old.
    void noteFrameLines(bool linesMoved);
    // Whether an object may have left the database since the targets were
    // bound (or the instance moved to another): their addresses may then
    // be stale. One load of the database's removal count.
    bool targetsMayBeGone() const;
    // Binds the set's target names (prepare, when the set changed).
    PResult bindTargets(PAnimationSet* set);
    // Forgets every bound target and binds them again by name.
    PResult bindTargetsAgain();
    // Notes the databases the bound targets lie in and their counts.
    void noteBindDatabases();

    // What a frame reads of the instance comes first, together: first what
    // handing it to a job reads and writes (up to the node count), then
    // what its evaluation reads (up to the frame lines); each fetched ahead.
    // The node records (one of them held in place) come after: a frame
    // reads only their count, kept beside the hand-over's fields.
    PAnimationTargetBlenderController* m_target = nullptr;
    PAnimationJobRecord* m_jobRecord = nullptr;
    PANIThreadPoolJob* m_pendingJob = nullptr;
    uint32_t m_scratchNeed = 0;
    // Slots times nodes plus one as prepared: the work a job counts.
    uint32_t m_preparedWork = 0;
    bool m_buildsOnAnyThread = false;
    // This frame's pending job builds the blocks.
    bool m_buildInJob = false;
    // The block memory grew out of the prepared block.
    bool m_jobDataGrown = false;
    bool m_plainNodeTargets = false;
    // Some bound target lies in another database than the instance's.
    bool m_bindElsewhere = false;
    // The instance's database as the targets were bound, and its removal
    // count then: read as each frame begins.
    const PDatabase* m_bindDatabase = nullptr;
    uint64_t m_bindRemovals = 0;
    // m_nodes' count, as it stands after every change of it.
    uint32_t m_nodeCount = 0;
    uint32_t m_jobDataCapacity = 0;
    uint8_t* m_nodeMemory = nullptr;
    uint8_t* m_jobDataMemory = nullptr;
    // Written by the thread that evaluates the instance, as it begins.
    PAnimationFrameView m_view = {};
    PSmallArray<PAnimationTargetRecord> m_targets;
    // What the last evaluation read elsewhere (written by the thread that
    // evaluated, read by the threads that fetch ahead of the next frames',
    // meanwhile too).
    PAnimationFrameLines m_frameLines = {0, {}, 0};
    // The node memory, the job record and the memory the nodes' blocks are
    // built in each frame (in place of the frame arena, which only the
    // frame's thread may use), in one allocation (m_nodeMemory and
    // m_jobDataMemory point into it).
    uint8_t* m_preparedBlock = nullptr;
    uint32_t m_nodeMemorySize = 0;
    // Buffers of the plan (buffer 0 the final array).
    uint32_t m_bufferCount = 0;
    PSmallArray<PAnimationNodeRecord> m_nodes;
    PSmallArray<PTimeController*> m_timeControllers;
    PAnimationSet* m_boundSet = nullptr;
    PAnimCloneRename* m_renameTable = nullptr;
    // The one other database bound targets lie in (a hierarchy's root
    // elsewhere), its removal count and the count of destroyed databases as
    // they were bound.
    const PDatabase* m_foreignDatabase = nullptr;
    uint64_t m_foreignRemovals = 0;
    uint64_t m_bindDestroyedDatabases = 0;
    // Bound targets lie in more than one other database: bound again
    // every frame.
    bool m_bindSpansDatabases = false;
};

} // namespace Zaviz
