#include "engine/animation/network/PAnimationNetworkInstance.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimCloneRename.h"
#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PAnimationTargetBlenderController.h"
#include "engine/animation/network/PNetworkOptimizeNetwork.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/animation/types/PAnimationHierarchyCountNodes.h"
#include "engine/animation/types/PAnimationHierarchyDetectLoops.h"
#include "engine/animation/types/PAnimationHierarchyPopulateArrays.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"

namespace Zaviz {

namespace {

constexpr uint32_t kSlotBytes = uint32_t(sizeof(PAnimationSlotValue));
constexpr uint32_t kNodeMemoryAlignment = 128;
// Bytes from an instance's start that the walk and the hand-over read.
constexpr uint32_t kWalkBytes = 128;
// Slots of the frame lines fetched with the instance's fields.
constexpr uint32_t kFieldsFetchSlots = 24;

// Into the first-level cache: what is fetched a few instances ahead (a
// few kilobytes) stays there until its turn, and each read of it then
// waits for no other level.
inline void prefetchLine(const void* address)
{
    __builtin_prefetch(address, 0, 3);
}

int32_t instanceAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationNetworkInstance::classDescriptor(), name);
}

// Where an evaluation tells its reads moved: only while the walks fetch
// ahead, for which alone the lines are noted.
bool* linesMovedFlag(bool* flag)
{
    return animationNetworksFetchedAhead() ? flag : nullptr;
}

uint32_t roundUp16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

// Bytes of the frame blocks each thread builds the blocks of the networks it
// evaluates right away in.
constexpr uint32_t kFrameBlockBytes = 4096;

uint8_t* frameBlocks()
{
    alignas(64) thread_local uint8_t blocks[kFrameBlockBytes];
    return blocks;
}

bool inFrameBlocks(const void* address)
{
    const uint8_t* blocks = frameBlocks();
    const uint8_t* at = static_cast<const uint8_t*>(address);
    return at >= blocks && at < blocks + kFrameBlockBytes;
}

// Whether an evaluation whose reads did not tell they moved notes its lines
// anyway: once in about kFramesPerNote, from the calling thread's own
// sequence (a xorshift), so that no count is written in the instance.
bool noteDrawn()
{
    thread_local uint32_t state = 0x9E3779B9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state & (PAnimationFrameLines::kFramesPerNote - 1)) == 0;
}

// The frame lines of an instance a few places ahead, fetched a step at a
// time while this thread evaluates the instances before it: each step
// starts an eighth of the list (at least one line), so that a network of
// two nodes, with its five steps (its turn, its build, each node, its
// targets), starts most of the list while its evaluation runs and the rest
// at the next instance's turn. A processor keeps only so many fetches
// under way: the fetches of a whole list started at once hold the frame up
// until most of them are back, where a few at a time come back while the
// evaluation goes on (with the walk's memory on large pages: see the
// walks' noteLargePageRegions; on small pages each fetch first waits for its
// page's translation, and either way is about as slow).
constexpr uint32_t kFrameLineSteps = 8;
struct FrameLineFetch {
    // The list being fetched (null: none), the line last fetched, the
    // list's next slot and its count, and the lines a step starts.
    const PAnimationFrameLines* lines = nullptr;
    uintptr_t line = 0;
    uint32_t next = 0;
    uint32_t count = 0;
    uint32_t perStep = 0;
};
thread_local FrameLineFetch t_frameLineFetch;

// Starts fetching up to `lines` more lines of the list; forgets the list
// once all of it is started.
void fetchFrameLines(FrameLineFetch& fetch, uint32_t lines)
{
    const PAnimationFrameLines* list = fetch.lines;
    for (; lines > 0 && fetch.next < fetch.count; --lines) {
        intptr_t distance = PAnimationFrameLines::loadOf(list->slots[fetch.next++]);
        if (distance == PAnimationFrameLines::kFar) {
            if (fetch.next + 2 > fetch.count) {
                fetch.next = fetch.count;
                break;
            }
            distance =
                int32_t(uint32_t(uint16_t(PAnimationFrameLines::loadOf(list->slots[fetch.next]))) |
                        uint32_t(uint16_t(PAnimationFrameLines::loadOf(list->slots[fetch.next + 1]))) << 16);
            fetch.next += 2;
        }
        fetch.line += uintptr_t(distance);
        prefetchLine(reinterpret_cast<const void*>(fetch.line * PAnimationFrameLines::kCacheLine));
    }
    if (fetch.next >= fetch.count)
        fetch.lines = nullptr;
}

// A step of the frame-line fetch this thread has under way, if any.
inline void stepFrameLineFetch()
{
    FrameLineFetch& fetch = t_frameLineFetch;
    if (fetch.lines)
        fetchFrameLines(fetch, fetch.perStep);
}

} // namespace

void PAnimationFrameLines::addRange(const void* address, uint64_t bytes, uint32_t maxLines)
{
    if (!address || bytes == 0)
        return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(kCacheLine - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(address) + (bytes - 1)) & ~uintptr_t(kCacheLine - 1);
    for (uintptr_t line = first; line <= last && maxLines > 0; line += kCacheLine, --maxLines)
        add(reinterpret_cast<const void*>(line));
}

PResult PAnimationNetworkInstance::PANIThreadPoolJob::run(void* scratch, uint32_t scratchSize)
{
    PResult result = P_OK;
    // The members are fetched ahead as they are evaluated (when the frame's
    // walk does): the instance's fields a few ahead, what its frame reads
    // nearer. Only this worker touches the members while the job runs.
    const bool fetch = animationNetworksFetchedAhead();
    const uint32_t fieldsAhead = fetch ? 4 : 0;
    const uint32_t frameAhead = fetch ? 2 : 0;
    for (uint32_t i = 0; i < fieldsAhead && i < m_count; ++i)
        m_members[i]->prefetchFrame(kPrefetchFields);
    for (uint32_t i = 0; i < frameAhead && i < m_count; ++i)
        m_members[i]->prefetchFrame(kPrefetchFrame);
    for (uint32_t i = 0; i < m_count; ++i) {
        if (fetch && i + fieldsAhead < m_count)
            m_members[i + fieldsAhead]->prefetchFrame(kPrefetchFields);
        if (fetch && i + frameAhead < m_count)
            m_members[i + frameAhead]->prefetchFrame(kPrefetchFrame);
        const PResult evaluated = m_members[i]->runJob(scratch, scratchSize);
        if (result == P_OK)
            result = evaluated;
    }
    return result;
}

bool PAnimationNetworkInstance::PANIThreadPoolJob::endMember(PAnimationNetworkInstance* member, bool leave)
{
    if (leave) {
        for (uint32_t i = 0; i < m_count; ++i) {
            if (m_members[i] == member) {
                m_members[i] = m_members[--m_count];
                break;
            }
        }
    }
    return --m_unended == 0;
}

PAnimationNetworkInstance::PAnimationNetworkInstance(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

PAnimationNetworkInstance::~PAnimationNetworkInstance()
{
    endUpdate();
    unlinkField(this, &m_target);
    freePrepared();
    delete m_renameTable;
    m_renameTable = nullptr;
    m_boundSet = nullptr;
}

PClassDescriptor* PAnimationNetworkInstance::classDescriptor()
{
    return PElementSchema::find("ANIMATIONNETWORKINSTANCE");
}

PClassDescriptor* PAnimationNetworkInstance::renameClass()
{
    return PElementSchema::find("ANIMCLONERENAME");
}

const PClassDescriptor* PAnimationNetworkInstance::getType() const
{
    return classDescriptor();
}

void PAnimationNetworkInstance::freePreparedBlock()
{
    noteAnimationNetworkPlanChanged();
    if (m_jobDataGrown)
        alignedFree(m_jobDataMemory);
    m_jobDataGrown = false;
    alignedFree(m_preparedBlock);
    m_preparedBlock = nullptr;
    m_nodeMemory = nullptr;
    m_jobRecord = nullptr;
    m_jobDataMemory = nullptr;
    m_jobDataCapacity = 0;
    m_buildsOnAnyThread = false;
    m_preparedWork = 0;
    m_frameLines.clear();
}

void PAnimationNetworkInstance::freePrepared()
{
    freePreparedBlock();
    m_nodeMemorySize = 0;
}

PAnimationSet* PAnimationNetworkInstance::targetSet() const
{
    return m_target ? m_target->getAnimationSet() : nullptr;
}

// --- The frame view ----------------------------------------------------------------

[[gnu::always_inline]] inline const PAnimationSet*
PAnimationNetworkInstance::frameSet(uint32_t* slotCount, const PAnimationSlot** slots)
{
    const PAnimationSet* set = targetSet();
    if (!set) {
        *slotCount = 0;
        *slots = nullptr;
        return nullptr;
    }
    // Walks too short to fetch ahead find the set's line in the caches.
    if (!animationNetworksFetchedAhead()) {
        *slotCount = set->getSlotCount();
        *slots = set->getSlots();
        return set;
    }
    const uint64_t generation = getAnimationLayoutChanges();
    if (set != m_view.set || generation != m_view.generation) {
        // Begun anew: the controller's part was noted under another
        // generation or set.
        m_view = PAnimationFrameView{
            generation, set, set->getSlots(), set->getSlotCount(), false, nullptr, nullptr, nullptr, nullptr};
    }
    *slotCount = m_view.slotCount;
    *slots = m_view.slots;
    return set;
}

void PAnimationNetworkInstance::noteControllerView(const void* controller, const PAnimation* animation,
                                                   const PAnimationSet* set,
                                                   const PTimeController* timeController,
                                                   const PAnimationSetChannelTable* table, bool plainTime)
{
    // For one controller of the network: the first to note it keeps it.
    if (!table || !set || set != m_view.set || (m_view.controller && m_view.controller != controller) ||
        m_view.generation != getAnimationLayoutChanges())
        return;
    m_view.controller = controller;
    m_view.animation = animation;
    m_view.timeController = timeController;
    m_view.table = table;
    m_view.plainTime = plainTime;
}

// --- Files and clones --------------------------------------------------------

PResult PAnimationNetworkInstance::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* target = nullptr;
    if (!parser->getStringAttribute(instanceAttribute("target"), &target) || !target)
        return P_CORRUPT_DATA;
    PResult result = requestFieldLink(this, target, &m_target);
    if (result == P_OK)
        result = PObject::load(parser);
    if (result != P_OK || !parser->isCurrentElement(renameClass()))
        return result;
    PAnimCloneRename* table = new PAnimCloneRename();
    if (!table)
        return P_OUT_OF_MEMORY;
    result = table->load(parser);
    if (result != P_OK) {
        delete table;
        return result;
    }
    setRenameTable(table);
    return P_OK;
}

PResult PAnimationNetworkInstance::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = parser->writeLinkAttribute(instanceAttribute("target"), P_ATTRIBUTE_LINK, &m_target);
    if (result == P_OK)
        result = PObject::save(parser);
    if (result == P_OK && m_renameTable)
        result = m_renameTable->save(parser);
    return result;
}

PResult PAnimationNetworkInstance::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationNetworkInstance* copy = static_cast<PAnimationNetworkInstance*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_target)
        result = linker->linkField(copy, m_target, &copy->m_target);
    if (result == P_OK && m_renameTable) {
        PAnimCloneRename* table = new PAnimCloneRename();
        if (!table)
            return P_OUT_OF_MEMORY;
        result = table->copyFrom(*m_renameTable);
        if (result == P_OK)
            copy->setRenameTable(table);
        else
            delete table;
    }
    return result;
}

PResult PAnimationNetworkInstance::releaseLinks()
{
    unlinkField(this, &m_target);
    return PObject::releaseLinks();
}

PResult PAnimationNetworkInstance::postClone()
{
    PAnimationSet* set = targetSet();
    if (set && set->getSlotCount() == 0) {
        const PResult result = set->rebuild();
        if (result != P_OK)
            return result;
    }
    return prepare();
}

// --- Setters -------------------------------------------------------------------

PResult PAnimationNetworkInstance::setTarget(PAnimationTargetBlenderController* blender)
{
    if (!blender) {
        unlinkField(this, &m_target);
        return P_OK;
    }
    return PLinkHandlerLinkResolver::instance()->linkField(this, blender, &m_target);
}

void PAnimationNetworkInstance::setRenameTable(PAnimCloneRename* table)
{
    if (table == m_renameTable)
        return;
    delete m_renameTable;
    m_renameTable = table;
}

PAnimCloneRename* PAnimationNetworkInstance::takeRenameTable()
{
    PAnimCloneRename* table = m_renameTable;
    m_renameTable = nullptr;
    return table;
}

// --- Target binding ----------------------------------------------------------

void PAnimationNetworkInstance::handleEvent(const PAnimationEventList::Event&, float, float)
{
}

PResult PAnimationNetworkInstance::findTarget(const char*, PAnimationTargetRecord*)
{
    return P_UNSUPPORTED;
}

PResult PAnimationNetworkInstance::findTargets(const char* const* names, PAnimationTargetRecord* records,
                                               uint32_t count)
{
    if (!names || !records)
        return P_NULL_POINTER;
    for (uint32_t i = 0; i < count; ++i)
        records[i] = PAnimationTargetRecord{nullptr, 0, nullptr};
    for (uint32_t i = 0; i < count; ++i) {
        if (findTarget(names[i], &records[i]) != P_OK)
            Zaviz::printf(
                "Failed to find target node for %s in Zaviz::PAnimationNetworkInstance::findTargets\n",
                names[i] ? names[i] : "(null)");
    }
    return P_OK;
}

PResult PAnimationNetworkInstance::bindHashName(const char* name, PAnimationTargetRecord* record)
{
    const char* objectStart = name + 1;
    const char* suffix = std::strchr(objectStart, '#');
    const size_t length = suffix ? size_t(suffix - objectStart) : std::strlen(objectStart);
    char local[256];
    char* objectName = length < sizeof local ? local : static_cast<char*>(alignedAllocate(length + 1, 16));
    if (!objectName)
        return P_OUT_OF_MEMORY;
    std::memcpy(objectName, objectStart, length);
    objectName[length] = 0;
    const char* lookedUp = m_renameTable ? m_renameTable->lookup(objectName) : objectName;
    PDatabase* database = getDatabase();
    record->object = database ? database->findObject(lookedUp) : nullptr;
    if (objectName != local)
        alignedFree(objectName);
    if (!suffix)
        return P_OK;
    ++suffix;
    if (std::strncmp(suffix, "attr:", 5) != 0) {
        record->extra = std::atoi(suffix);
        return P_OK;
    }
    PUserAttributeSemantic* semantic = PUserAttributeSemantic::find(suffix + 5);
    record->semantic = semantic;
    if (!record->object)
        return P_SYSTEM_ERROR;
    PObject* owner = record->object;
    record->object = nullptr;
    if (!semantic)
        return P_SYSTEM_ERROR;
    for (PObject* data = owner->getFirstUserData(); data; data = owner->getNextUserData(data)) {
        PUserAttributeList* list = PUserAttributeList::asUserAttributeList(data);
        if (list && list->findAttribute(semantic)) {
            record->object = list;
            return P_OK;
        }
    }
    return P_SYSTEM_ERROR;
}

// --- Preparation -------------------------------------------------------------

PResult PAnimationNetworkInstance::bindTargets(PAnimationSet* set)
{
    m_boundSet = set;
    m_plainNodeTargets = false;
    const uint32_t count = set->getTargetNameCount();
    PResult result = m_targets.resizeZeroed(count);
    const char** names = nullptr;
    if (result == P_OK && count > 0) {
        names = static_cast<const char**>(alignedAllocate(sizeof(const char*) * count, 16));
        if (!names)
            result = P_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; names && i < count; ++i)
        names[i] = set->getTargetName(i);
    if (result == P_OK && count > 0)
        result = findTargets(names, m_targets.data(), count);
    alignedFree(names);
    // The addresses found hold while no object leaves the databases
    // they lie in.
    noteBindDatabases();
    if (result != P_OK) {
        m_boundSet = nullptr;
        return result;
    }
    // A node that is no camera or light takes only its transform.
    static const PClassDescriptor* const cameraClass = PCameraNode::classDescriptor();
    static const PClassDescriptor* const lightClass = PLightNode::classDescriptor();
    bool plainNodes = true;
    for (uint32_t i = 0; i < count && plainNodes; ++i) {
        PObject* object = m_targets[i].object;
        const PNode* node = object ? PNode::asNode(object) : nullptr;
        plainNodes = !object || (node && !node->isA(cameraClass) && !node->isA(lightClass));
    }
    m_plainNodeTargets = plainNodes;
    return P_OK;
}

PResult PAnimationNetworkInstance::prepare()
{
    noteAnimationNetworkPlanChanged();
    PAnimationSet* set = targetSet();
    if (!set)
        return P_OK;
    PAnimationDataSource* root = m_target->getDataSource();
    if (root) {
        // Graphs come from files: a loop would make the walks below endless,
        // and too many paths through shared nodes would make them run on
        // for ages.
        PAnimationHierarchyDetectLoops loops;
        root->visit(&loops, nullptr);
        if (loops.foundLoop() || loops.isTooLarge()) {
            Zaviz::printf("PAnimationNetworkInstance::prepare: the network of %s %s, refused\n",
                          getName() ? getName() : "(unnamed)",
                          loops.foundLoop() ? "loops" : "has too many paths");
            return P_INVALID_ARGUMENT;
        }
        PAnimationHierarchyCountNodes counts;
        root->visit(&counts, nullptr);
        PResult result = m_timeControllers.resizeZeroed(counts.getTimeControllerCount());
        if (result == P_OK)
            result = m_nodes.resizeZeroed(counts.getDataSourceCount());
        m_nodeCount = m_nodes.getCount();
        if (result != P_OK)
            return result;
        freePrepared();
        PAnimationHierarchyPopulateArrays populate(m_timeControllers.data(), m_timeControllers.getCount(),
                                                   m_nodes.data(), m_nodes.getCount());
        root->visit(&populate, nullptr);
        result = m_timeControllers.resize(populate.getTimeControllerCount());
        if (result == P_OK)
            result = m_nodes.resize(populate.getNodeCount());
        m_nodeCount = m_nodes.getCount();
        if (result == P_OK)
            result = planBuffers();
        if (result != P_OK)
            return result;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < m_nodes.getCount(); ++i) {
            m_nodes[i].memoryOffset = offset;
            const uint64_t next = uint64_t(offset) + m_nodes[i].node->getInstanceMemorySize();
            if (next > UINT32_MAX - 16u)
                return P_OUT_OF_MEMORY;
            offset = roundUp16(uint32_t(next));
        }
        m_nodeMemorySize = offset;
    } else {
        freePrepared();
        m_timeControllers.resizeZeroed(0);
        m_nodes.resizeZeroed(0);
        m_nodeCount = m_nodes.getCount();
        m_bufferCount = 0;
    }
    if (set != m_boundSet) {
        const PResult bound = bindTargets(set);
        if (bound != P_OK)
            return bound;
    }
    const uint32_t slotCount = set->getSlotCount();
    const uint64_t need = uint64_t(slotCount) * m_bufferCount;
    if (need > UINT32_MAX / kSlotBytes)
        return P_OUT_OF_MEMORY;
    m_scratchNeed = uint32_t(need);

    // One block holds what a frame touches of the instance beside its
    // object: the node memory, the job record and the memory the nodes
    // build their blocks in (sized from their plans; a build that needs more
    // grows it apart).
    freePreparedBlock();
    const uint32_t nodeCount = m_nodes.getCount();
    bool anyThread = nodeCount > 0;
    uint64_t dataBytes = 0;
    uint32_t inputCount = 0;
    for (uint32_t i = 0; i < nodeCount; ++i) {
        anyThread = anyThread && m_nodes[i].node->buildsJobDataOnAnyThread();
        dataBytes += roundUp16(m_nodes[i].node->getJobDataSize());
        inputCount += m_nodes[i].inputCount;
    }
    // The record, its nodes and their input lists, then the blocks.
    const uint64_t recordOffset = roundUp16(m_nodeMemorySize);
    const uint64_t dataOffset = recordOffset + roundUp16(uint32_t(sizeof(PAnimationJobRecord) +
                                                                  sizeof(PAnimationJobNode) * nodeCount +
                                                                  sizeof(uint32_t) * inputCount));
    if (dataBytes > UINT32_MAX / 2 || dataOffset + dataBytes > UINT32_MAX)
        return P_OUT_OF_MEMORY;
    m_preparedBlock =
        static_cast<uint8_t*>(alignedAllocate(size_t(dataOffset + dataBytes), kNodeMemoryAlignment));
    if (!m_preparedBlock)
        return P_OUT_OF_MEMORY;
    std::memset(m_preparedBlock, 0, size_t(recordOffset));
    m_nodeMemory = m_nodeMemorySize > 0 ? m_preparedBlock : nullptr;
    m_jobRecord = reinterpret_cast<PAnimationJobRecord*>(m_preparedBlock + recordOffset);
    m_jobDataMemory = m_preparedBlock + dataOffset;
    m_jobDataCapacity = uint32_t(dataBytes);
    PAnimationJobNode* jobNodes = reinterpret_cast<PAnimationJobNode*>(m_jobRecord + 1);
    uint32_t* inputList = reinterpret_cast<uint32_t*>(jobNodes + nodeCount);
    *m_jobRecord = PAnimationJobRecord{-1,        m_nodeMemorySize, m_nodeMemory, slotCount * kSlotBytes,
                                       slotCount, m_bufferCount,    nodeCount,    nullptr,
                                       jobNodes};
    for (uint32_t k = 0; k < nodeCount; ++k) {
        const PAnimationNodeRecord& record = m_nodes[nodeCount - 1 - k];
        PAnimationJobNode& entry = jobNodes[k];
        std::memset(static_cast<void*>(&entry), 0, sizeof entry);
        entry.inputCount = record.inputCount;
        std::memcpy(inputList, record.inputBuffers, sizeof(uint32_t) * record.inputCount);
        entry.inputBuffers = inputList;
        inputList += record.inputCount;
        entry.outputBuffer = record.outputBuffer;
        entry.memoryOffset = record.memoryOffset;
        entry.node = record.node;
        entry.evaluate = record.node->getEvaluateFunction();
        entry.build = record.node->getBuildFunction();
    }
    const uint64_t work = uint64_t(slotCount) * (nodeCount + 1);
    m_preparedWork = work > UINT32_MAX ? UINT32_MAX : uint32_t(work);
    m_buildsOnAnyThread = anyThread;
    return P_OK;
}

PResult PAnimationNetworkInstance::planBuffers()
{
    const uint32_t count = m_nodes.getCount();
    PNetworkOptimizeNetwork planner;
    PResult result = planner.create(count);
    for (uint32_t i = 0; result == P_OK && i < count; ++i) {
        PAnimationDataSource* node = m_nodes[i].node;
        PNetworkOptimizeNetwork::Input inputs[PNetworkOptimizeNetwork::kMaxLinks];
        uint32_t inputCount = 0;
        for (uint32_t k = 0; k < node->getInputCount(); ++k) {
            if (node->getInputType(k) != PAnimationHierarchyNode::P_CONNECTION_SLOT_ARRAY)
                continue;
            PAnimationDataSource* input = asAnimationDataSource(node->getInput(k));
            if (!input)
                continue;
            int32_t producer = -1;
            for (uint32_t j = 0; j < count && producer < 0; ++j) {
                if (m_nodes[j].node == input)
                    producer = int32_t(j);
            }
            if (producer < 0)
                continue;
            // A node record holds 32 input buffers: dropping inputs would
            // blend wrongly, so such a network is refused.
            if (inputCount == PNetworkOptimizeNetwork::kMaxLinks)
                return P_INVALID_ARGUMENT;
            inputs[inputCount++] = PNetworkOptimizeNetwork::Input{producer, 0};
        }
        result = planner.defineNode(i, node->getName(), inputs, inputCount, 1, nullptr);
        if (result == P_RESOURCE_UNAVAILABLE)
            return P_INVALID_ARGUMENT;
    }
    if (result == P_OK)
        result = planner.plan(0);
    if (result != P_OK)
        return result;
    int32_t largest = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t buffer = planner.getNode(i).outputs[0].buffer;
        largest = buffer > largest ? buffer : largest;
    }
    m_bufferCount = uint32_t(largest + 1);
    if (count == 0)
        return P_OK;
    const int32_t rootBuffer = planner.outputBufferAtOrder(count - 1, 0);
    auto remap = [rootBuffer](int32_t buffer) -> uint32_t {
        if (buffer == rootBuffer)
            return 0;
        return buffer == 0 ? uint32_t(rootBuffer) : uint32_t(buffer);
    };
    PSmallArray<PAnimationNodeRecord> ordered;
    result = ordered.resizeZeroed(count);
    if (result != P_OK)
        return result;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = uint32_t(planner.nodeAtOrder(k));
        PAnimationNodeRecord& record = ordered[count - 1 - k];
        record.node = m_nodes[index].node;
        record.outputBuffer = remap(planner.getNode(index).outputs[0].buffer);
        record.inputCount = planner.getNode(index).inputCount;
        for (uint32_t m = 0; m < record.inputCount; ++m)
            record.inputBuffers[m] = remap(planner.inputBufferAtOrder(k, m));
    }
    std::memcpy(static_cast<void*>(m_nodes.data()), ordered.data(), sizeof(PAnimationNodeRecord) * count);
    return P_OK;
}

// --- Evaluation ----------------------------------------------------------------

PAnimationSlotValue* PAnimationNetworkInstance::evaluateNodes(uint8_t* scratch, bool* linesMoved)
{
    const uint32_t slotCount = m_jobRecord->slotCount;
    // The buffers lie one after another in the scratch, each of the slot
    // count: found from their index, kept nowhere.
    const size_t bufferBytes = size_t(slotCount) * kSlotBytes;
    auto buffer = [scratch, bufferBytes](uint32_t index) {
        return reinterpret_cast<PAnimationSlotValue*>(scratch + index * bufferBytes);
    };
    const PAnimationEvalContext context{m_jobRecord->slotTable, slotCount, {0, 0}, linesMoved};
    PAnimationSlotValue* inputs[PAnimationNodeRecord::kMaxInputs];
    for (uint32_t k = 0; k < m_jobRecord->nodeCount; ++k) {
        const PAnimationJobNode& entry = m_jobRecord->nodes[k];
        for (uint32_t m = 0; m < entry.inputCount; ++m)
            inputs[m] = buffer(entry.inputBuffers[m]);
        PAnimationSlotValue* output = buffer(entry.outputBuffer);
        std::memset(static_cast<void*>(output), 0, size_t(slotCount) * kSlotBytes);
        if (entry.evaluate)
            entry.evaluate(output, inputs, entry.inputCount, entry.jobData, m_nodeMemory + entry.memoryOffset,
                           &context);
        stepFrameLineFetch();
    }
    return buffer(0);
}

bool PAnimationNetworkInstance::buildNodes(const PAnimationSlot* slots, bool forJob)
{
    const uint32_t nodeCount = m_jobRecord->nodeCount;
    PAnimationJobNode* jobNodes = m_jobRecord->nodes;
    // Blocks evaluated right away on this thread (all but a job's) are cut
    // from the thread's frame blocks, which every network built here
    // reuses: they stay in this processor's nearest cache, where blocks
    // written in the instance's memory every frame would each cost a line
    // fetched and one written back. A job's blocks, read on a worker, and
    // blocks larger than the frame blocks are cut from the instance's
    // memory.
    bool inFrameBlocks = !forJob && m_jobDataCapacity <= kFrameBlockBytes;
    PAnimationJobDataBuffer buffer =
        inFrameBlocks ? PAnimationJobDataBuffer{frameBlocks(), kFrameBlockBytes, 0, false}
                      : PAnimationJobDataBuffer{m_jobDataMemory, m_jobDataCapacity, 0, false};
    PAnimationJobDataBuffer* previous = setAnimationJobDataBuffer(&buffer);
    bool built = true;
    for (;;) {
        // Inline, the nodes build in the network's order; for a job, in
        // the order they are evaluated in.
        for (uint32_t i = 0; i < nodeCount; ++i) {
            const uint32_t k = forJob ? i : nodeCount - 1 - i;
            // The job record holds each node's own and its memory's offset,
            // as its node record does.
            PAnimationJobNode& entry = jobNodes[k];
            uint32_t size = 0;
            const void* data = entry.build(entry.node, this, &size, m_nodeMemory + entry.memoryOffset);
            // Stored only when they changed: a block is built in the same
            // place frame after frame, and a line left unwritten need not
            // go back to memory.
            if (entry.jobData != data)
                entry.jobData = data;
            if (entry.jobDataSize != size)
                entry.jobDataSize = size;
        }
        if (!buffer.exhausted)
            break;
        if (inFrameBlocks) {
            // More than the frame blocks hold: built again in the
            // instance's memory, grown below as it needs.
            inFrameBlocks = false;
            buffer = PAnimationJobDataBuffer{m_jobDataMemory, m_jobDataCapacity, 0, false};
            continue;
        }
        // A block larger than planned (its animation changed since): the
        // memory grows and every node builds again, as it would the first
        // time.
        const uint64_t capacity = std::max<uint64_t>(uint64_t(m_jobDataCapacity) * 2, 256);
        if (m_jobDataGrown)
            alignedFree(m_jobDataMemory);
        m_jobDataGrown = true;
        m_jobDataCapacity = 0;
        m_jobDataMemory = capacity <= UINT32_MAX / 2
                              ? static_cast<uint8_t*>(alignedAllocate(size_t(capacity), 16))
                              : nullptr;
        if (!m_jobDataMemory) {
            built = false;
            break;
        }
        m_jobDataCapacity = uint32_t(capacity);
        buffer = PAnimationJobDataBuffer{m_jobDataMemory, m_jobDataCapacity, 0, false};
    }
    setAnimationJobDataBuffer(previous);
    // As the blocks: stored only when changed.
    if (m_jobRecord->slotTable != slots)
        m_jobRecord->slotTable = slots;
    if (m_jobRecord->marker != -1)
        m_jobRecord->marker = -1;
    return built;
}

bool PAnimationNetworkInstance::targetsMayBeGone() const
{
    const PDatabase* database = getDatabase();
    if (database != m_bindDatabase || (database && database->getObjectRemovals() != m_bindRemovals))
        return true;
    if (!m_bindElsewhere)
        return false;
    return m_bindSpansDatabases || PDatabase::getDestroyedDatabases() != m_bindDestroyedDatabases ||
           m_foreignDatabase->getObjectRemovals() != m_foreignRemovals;
}

void PAnimationNetworkInstance::noteBindDatabases()
{
    // The destroyed count first: a database seen below is there while it
    // stands.
    m_bindDestroyedDatabases = PDatabase::getDestroyedDatabases();
    m_bindDatabase = getDatabase();
    m_bindRemovals = m_bindDatabase ? m_bindDatabase->getObjectRemovals() : 0;
    m_foreignDatabase = nullptr;
    m_foreignRemovals = 0;
    m_bindSpansDatabases = false;
    for (uint32_t i = 0; i < m_targets.getCount(); ++i) {
        const PObject* object = m_targets[i].object;
        const PDatabase* database = object ? object->getDatabase() : nullptr;
        if (!database || database == m_bindDatabase || database == m_foreignDatabase)
            continue;
        if (m_foreignDatabase) {
            m_bindSpansDatabases = true;
            continue;
        }
        m_foreignDatabase = database;
        m_foreignRemovals = database->getObjectRemovals();
    }
    m_bindElsewhere = m_foreignDatabase != nullptr;
}

PResult PAnimationNetworkInstance::bindTargetsAgain()
{
    // Nothing bound is written until the names are found again: a target
    // that is gone stays unbound, a node made since under its name is bound.
    for (uint32_t i = 0; i < m_targets.getCount(); ++i)
        m_targets[i] = PAnimationTargetRecord{nullptr, 0, nullptr};
    m_plainNodeTargets = false;
    m_boundSet = nullptr;
    // Tried once for each count: a binding that fails is not tried again
    // every frame.
    noteBindDatabases();
    // The plan stays: it is the network's, whatever the targets are.
    PAnimationSet* set = targetSet();
    return set ? bindTargets(set) : P_OK;
}

PResult PAnimationNetworkInstance::beginUpdate()
{
    if (!m_jobRecord || m_nodeCount == 0)
        return P_OK;
    // Checked before the instance is evaluated or handed to a job, on the
    // thread that begins its frame.
    if (targetsMayBeGone()) {
        // Bound anew or not at all: nothing evaluates this frame when the
        // binding failed (it was reported; the targets stay unbound).
        if (bindTargetsAgain() != P_OK || !m_jobRecord || m_nodeCount == 0)
            return P_OK;
    }
    const PAnimationNetworkScratch& scratch = getAnimationNetworkScratch();
    PThreadPoolQueued* pool = getAnimationNetworkJobPool();
    // A network whose nodes all build on any thread goes to a job as it
    // stands: the frame's thread reads nothing but the instance.
    if (pool && m_buildsOnAnyThread && m_preparedWork >= getAnimationNetworkInlineWork() &&
        !animationNetworkBatchesRunInline()) {
        if (scratch.capacity < m_scratchNeed)
            return P_INSUFFICIENT_DATA;
        if (scratch.capacity < scratch.useCount + m_scratchNeed)
            return P_OUT_OF_MEMORY;
        PANIThreadPoolJob* job = joinAnimationNetworkJob(m_preparedWork, true);
        if (!job)
            return P_OUT_OF_MEMORY;
        m_buildInJob = true;
        job->add(this, m_preparedWork);
        m_pendingJob = job;
        noteAnimationNetworkJobMember(true);
        return P_OK;
    }
    uint32_t slotCount = 0;
    const PAnimationSlot* slots = nullptr;
    frameSet(&slotCount, &slots);
    // An instance that was never prepared, or whose set changed since, has
    // no plan for these slots: it is not evaluated.
    if (slotCount == 0 || m_jobRecord->slotCount != slotCount)
        return P_OK;
    if (scratch.capacity < m_scratchNeed)
        return P_INSUFFICIENT_DATA;
    if (scratch.capacity < scratch.useCount + m_scratchNeed)
        return P_OUT_OF_MEMORY;
    const uint32_t nodeCount = m_nodeCount;
    // A build that may call out sees the networks begun before it evaluated,
    // as it would inline.
    if (pool && !m_buildsOnAnyThread)
        runBegunAnimationNetworkJobs();
    // Small evaluations stay on this thread: a worker would take longer to
    // be handed them and to hand them back than they take here.
    const uint64_t work = uint64_t(slotCount) * (nodeCount + 1);
    const uint32_t jobWork = work > UINT32_MAX ? UINT32_MAX : uint32_t(work);
    if (!pool || work < getAnimationNetworkInlineWork() || animationNetworkBatchRunsInline(jobWork)) {
        // Blocks that could not grow are gone: the nodes' data would point
        // into freed memory, so nothing is evaluated this frame.
        if (!buildNodes(slots, false))
            return P_OUT_OF_MEMORY;
        bool linesMoved = false;
        m_target->applyFrame(this, evaluateNodes(scratch.base + size_t(scratch.useCount) * kSlotBytes,
                                                 linesMovedFlag(&linesMoved)));
        noteFrameLines(linesMoved);
        return P_OK;
    }
    // The instance joins a job of the batch before its data is built:
    // queued jobs run only once the batch is kicked, and an instance the pool
    // refuses is begun again in the next batch, which must not raise its
    // events twice or move its controllers' key caches twice.
    PANIThreadPoolJob* job = joinAnimationNetworkJob(jobWork, false);
    if (!job)
        return P_OUT_OF_MEMORY;
    // A build that fails leaves no blocks; the job then skips the instance.
    buildNodes(slots, true);
    m_buildInJob = false;
    job->add(this, jobWork);
    m_pendingJob = job;
    noteAnimationNetworkJobMember(true);
    return P_OK;
}

PResult PAnimationNetworkInstance::endUpdate()
{
    if (!m_pendingJob)
        return P_OK;
    PANIThreadPoolJob* job = m_pendingJob;
    m_pendingJob = nullptr;
    endAnimationNetworkJobMember(job, this);
    noteAnimationNetworkJobMember(false);
    return P_OK;
}

PResult PAnimationNetworkInstance::runJob(void* scratch, uint32_t scratchSize)
{
    if (!m_jobRecord || !m_target)
        return P_OK;
    const PAnimationSlot* slots = nullptr;
    if (m_buildInJob) {
        // As beginUpdate does inline: no plan for the set's slots, no
        // evaluation.
        uint32_t slotCount = 0;
        frameSet(&slotCount, &slots);
        if (slotCount == 0 || m_jobRecord->slotCount != slotCount)
            return P_OK;
    }
    // The worker's block must hold every buffer of the plan.
    if (!scratch || uint64_t(m_scratchNeed) * kSlotBytes > scratchSize) {
        Zaviz::printf(
            "PAnimationNetworkInstance::runJob: %s needs %u bytes of worker scratch, has %u; skipped\n",
            getName() ? getName() : "(unnamed)", m_scratchNeed * kSlotBytes, scratchSize);
        return P_INSUFFICIENT_DATA;
    }
    if (m_buildInJob ? !buildNodes(slots, true) : !m_jobDataMemory) {
        Zaviz::printf("PAnimationNetworkInstance::runJob: no memory for the blocks of %s; skipped\n",
                      getName() ? getName() : "(unnamed)");
        return P_OUT_OF_MEMORY;
    }
    bool linesMoved = false;
    const PResult result = m_target->applyFrame(
        this, evaluateNodes(static_cast<uint8_t*>(scratch), linesMovedFlag(&linesMoved)));
    noteFrameLines(linesMoved);
    return result;
}

PResult PAnimationNetworkInstance::updateHere(uint8_t* scratch, uint32_t scratchSlots)
{
    // As beginUpdate evaluates inline, step for step.
    if (!m_jobRecord || m_nodeCount == 0)
        return P_OK;
    if (targetsMayBeGone()) {
        // Bound anew or not at all: nothing evaluates this frame when the
        // binding failed (it was reported; the targets stay unbound).
        if (bindTargetsAgain() != P_OK || !m_jobRecord || m_nodeCount == 0)
            return P_OK;
    }
    uint32_t slotCount = 0;
    const PAnimationSlot* slots = nullptr;
    frameSet(&slotCount, &slots);
    if (slotCount == 0 || m_jobRecord->slotCount != slotCount)
        return P_OK;
    if (!scratch || scratchSlots < m_scratchNeed)
        return P_INSUFFICIENT_DATA;
    if (!buildNodes(slots, false))
        return P_OUT_OF_MEMORY;
    stepFrameLineFetch();
    bool linesMoved = false;
    m_target->applyFrame(this, evaluateNodes(scratch, linesMovedFlag(&linesMoved)));
    stepFrameLineFetch();
    noteFrameLines(linesMoved);
    return P_OK;
}

void PAnimationNetworkInstance::noteFrameLines(bool linesMoved)
{
    PAnimationFrameLines& lines = m_frameLines;
    // Noted again when the evaluation's reads moved, or every few frames
    // for what moves untold: noting costs about a fifth of a frame, and a
    // frame's reads move seldom (keys a line holds cover several frames).
    // Not at all while the walks are too short to fetch ahead.
    if (!animationNetworksFetchedAhead() || (lines.getCount() > 0 && !linesMoved && !noteDrawn()))
        return;
    lines.start(this);
    if (!m_jobRecord)
        return;
    // The prepared block's parts a frame reads: node memory, the record, the
    // nodes' entries up to their inputs, their blocks.
    const PAnimationJobRecord& record = *m_jobRecord;
    // The target blender's set first: the frame's first read past the
    // instance, which every later read waits on (a blender of its own class
    // is applied without reading its class).
    if (m_target)
        lines.add(m_target->getAnimationSetField());
    lines.addRange(m_nodeMemory, m_nodeMemorySize, 4);
    lines.addRange(&record, sizeof record, 1);
    for (uint32_t k = 0; k < record.nodeCount; ++k) {
        const PAnimationJobNode& entry = record.nodes[k];
        lines.addRange(&entry, sizeof entry, 2);
        lines.addRange(entry.inputBuffers, sizeof(uint32_t) * entry.inputCount, 1);
        // Blocks in this thread's frame blocks are in its cache already.
        if (!inFrameBlocks(entry.jobData))
            lines.addRange(entry.jobData, entry.jobDataSize, 4);
    }
    if (!m_targets.isInline())
        lines.addRange(m_targets.data(), sizeof(PAnimationTargetRecord) * m_targets.getCount(), 2);
    if (const PAnimationSet* set = targetSet()) {
        // The set's fields only when the frame view did not hold them.
        uint32_t slotCount = set->getSlotCount();
        const PAnimationSlot* slots = set->getSlots();
        if (!slotsFromView(set, &slotCount, &slots))
            lines.add(set->getSlotsField());
        lines.addRange(slots, sizeof(PAnimationSlot) * uint64_t(slotCount), 2);
    }
    for (uint32_t k = 0; k < record.nodeCount; ++k) {
        const PAnimationJobNode& entry = record.nodes[k];
        if (entry.node)
            entry.node->noteFrameLines(&lines, entry.jobData, m_nodeMemory + entry.memoryOffset);
    }
    // The targets written: the class of any but a plain node (which a frame
    // does not read) and, for nodes, the transform.
    for (uint32_t i = 0; i < m_targets.getCount() && lines.getCount() < PAnimationFrameLines::kMaxSlots;
         ++i) {
        PObject* object = m_targets[i].object;
        if (!object)
            continue;
        const bool plainNode = m_plainNodeTargets;
        if (!plainNode)
            lines.add(object);
        if (const PNode* node = plainNode ? static_cast<const PNode*>(object) : PNode::asNode(object))
            lines.addRange(&node->getLocalTransform(), sizeof(Matrix4), 2);
    }
}

void PAnimationNetworkInstance::prefetchWalkLines(const void* instance)
{
    // The object's class-chain link and the hand-over's fields (right after
    // the object's own) lie in its first 128 bytes, whatever its alignment.
    const char* begin = static_cast<const char*>(instance);
    prefetchLine(begin);
    prefetchLine(begin + PAnimationFrameLines::kCacheLine);
    prefetchLine(begin + kWalkBytes - 1);
}

void PAnimationNetworkInstance::fetchFrameLinesInSteps(const PAnimationNetworkInstance* instance)
{
    FrameLineFetch& fetch = t_frameLineFetch;
    if (fetch.lines)
        fetchFrameLines(fetch, UINT32_MAX);
    if (!instance)
        return;
    fetch.lines = &instance->m_frameLines;
    fetch.line = reinterpret_cast<uintptr_t>(instance) / PAnimationFrameLines::kCacheLine;
    fetch.next = 0;
    fetch.count = instance->m_frameLines.getCount();
    fetch.perStep = std::max<uint32_t>(1, (fetch.count + kFrameLineSteps - 1) / kFrameLineSteps);
    fetchFrameLines(fetch, fetch.perStep);
}

void PAnimationNetworkInstance::prefetchFrame(PrefetchPart part) const
{
    const char* begin = reinterpret_cast<const char*>(this);
    if (part == kPrefetchHandOver) {
        // Written by the hand-over: fetched to be written.
        const char* end = reinterpret_cast<const char*>(&m_nodeCount + 1);
        for (const char* line = begin; line < end; line += PAnimationFrameLines::kCacheLine)
            __builtin_prefetch(line, 1, 2);
        __builtin_prefetch(end - 1, 1, 2);
        return;
    }
    if (part == kPrefetchFields) {
        // Up to the first slots of the frame lines, which hold a small
        // network's whole list: the rest of a longer list is read (and
        // fetched) only as the frame's lines are, nearer its turn.
        const char* end = reinterpret_cast<const char*>(&m_frameLines.slots[kFieldsFetchSlots]);
        for (const char* line = begin; line < end; line += PAnimationFrameLines::kCacheLine)
            prefetchLine(line);
        prefetchLine(end - 1);
        return;
    }
    // A loop of fetches alone has no effect the compiler must keep: the
    // empty statement taking each address keeps it.
    m_frameLines.forEachLine(this, [](const void* line) {
        prefetchLine(line);
        asm volatile("" : : "r"(line));
    });
}

} // namespace Zaviz
