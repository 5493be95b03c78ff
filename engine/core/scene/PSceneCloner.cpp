/*
 * Copies objects so that links among them end at the copies. While objects are cloned, link()
 * either sets a link at once or queues it, and recordClone() maps each source to its copy.
 * finish() then drains the queue, cloning targets that have no copy yet, and runs postClone() on
 * the recorded copies. Queued links stay unset until finish() runs, so it must follow the cloning.
 * The filter() overrides decide which classes are copied.
 */
#include "engine/core/scene/PSceneCloner.h"

#include <new>

#include "engine/core/links/PCloneLinkRequest.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PNode.h"

namespace Zaviz {

struct PDatabaseClone::ClonedObjectRecord : PRedBlackTreeNode {
    const PObject* source = nullptr;
    PObject* clone = nullptr;
};

namespace {

constexpr uint32_t kRecordsPerChunk = 100;

int compareRecords(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b);

int compareKeyToRecord(const void* key, const PRedBlackTreeNode* node);

} // namespace

PDatabaseClone::PDatabaseClone(PDatabase* source, PDatabase* target)
    : m_recordPool(sizeof(ClonedObjectRecord), kRecordsPerChunk, "PClonedObjectRecord"), m_source(source),
      m_target(target)
{
}

// Requests still queued, as after a failed finish(), are freed without setting their links. The
// clones themselves are not deleted here.
PDatabaseClone::~PDatabaseClone()
{
    while (PCloneLinkRequestBase* request = m_pending) {
        PCloneLinkRequestBase::removeFromList(request, &m_pending);
        delete request;
    }
    // The tree node is part of the record, so it leaves the tree before its block goes back to the
    // pool.
    while (PRedBlackTreeNode* node = m_clones.first()) {
        m_clones.erase(node);
        ClonedObjectRecord* record = static_cast<ClonedObjectRecord*>(node);
        record->~ClonedObjectRecord();
        m_recordPool.free(record);
    }
    m_recordPool.releaseChunks();
}

PResult PDatabaseClone::link(PObject* owner, PObject* target, const PLinkProxyBase& proxy)
{
    // Only a target that may get a copy has to wait; a null target, one in another database or one
    // of a refused class is linked directly.
    if (target && target->getDatabase() == m_source && filter(target->getType())) {
        PCloneLinkRequestBase* request = proxy.makeCloneLinkRequest(owner, target);
        if (!request)
            return P_OUT_OF_MEMORY;
        PCloneLinkRequestBase::insertAtHead(request, &m_pending);
        return P_OK;
    }
    return PLinkResolver::setLinkRecorded(proxy, owner, target);
}

// When the insert fails only the record is freed; the clone is left to the caller.
PResult PDatabaseClone::recordClone(PObject* source, PObject* clone)
{
    void* block = m_recordPool.allocate();
    if (!block)
        return P_OUT_OF_MEMORY;
    ClonedObjectRecord* record = new (block) ClonedObjectRecord;
    record->source = source;
    record->clone = clone;
    const PResult result = m_clones.insert(record, compareRecords);
    if (result != P_OK) {
        record->~ClonedObjectRecord();
        m_recordPool.free(record);
    }
    return result;
}

PObject* PDatabaseClone::findClone(const PObject* source) const
{
    const PRedBlackTreeNode* node = m_clones.find(source, compareKeyToRecord);
    return node ? static_cast<const ClonedObjectRecord*>(node)->clone : nullptr;
}

// Two links to one source end at the same copy, since a recorded copy is returned before a new one
// is made; the database argument is then unused.
PObject* PDatabaseClone::cloneObject(PObject* source, PDatabase* database, PResult* result)
{
    if (PObject* clone = findClone(source)) {
        if (result)
            *result = P_OK;
        return clone;
    }
    return PLinkHandler::cloneObject(source, database, result);
}

// Prefers the recorded copy, then a new one if the filter accepts the class, then the original. A
// new copy goes into the link owner's database.
PResult PDatabaseClone::resolveRequest(PCloneLinkRequestBase* request)
{
    PObject* sourceTarget = request->getSourceTarget();
    PObject* target = findClone(sourceTarget);
    if (!target && sourceTarget && filter(sourceTarget->getType())) {
        PResult result = P_OK;
        target = cloneObject(sourceTarget, request->getOwner()->getDatabase(), &result);
        if (!target)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
    }
    if (!target)
        target = sourceTarget;
    return PLinkResolver::setLinkRecorded(request->getProxy(), request->getOwner(), target);
}

PResult PDatabaseClone::finish()
{
    // Cloning a target may add requests at the head; each pass takes the
    // head again, so those are handled in the same loop.
    while (PCloneLinkRequestBase* request = m_pending) {
        PCloneLinkRequestBase::removeFromList(request, &m_pending);
        const PResult result = resolveRequest(request);
        if (result != P_OK) {
            // Left pending: the destructor frees it with the others.
            PCloneLinkRequestBase::insertAtHead(request, &m_pending);
            return result;
        }
        delete request;
    }
    // postClone() waits until the queue is empty, so each copy sees its queued links set; the
    // first failure ends the loop.
    PCloneLinkRequestBase::compactPool();
    for (PRedBlackTreeNode* node = m_clones.first(); node; node = m_clones.successor(node)) {
        const PResult result = static_cast<ClonedObjectRecord*>(node)->clone->postClone();
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

namespace {

uintptr_t addressOf(const void* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

int compareKeyToRecord(const void* key, const PRedBlackTreeNode* node)
{
    const uintptr_t a = addressOf(key);
    const uintptr_t b = addressOf(static_cast<const PDatabaseClone::ClonedObjectRecord*>(node)->source);
    // Compared rather than subtracted, because an address difference may not fit an int:
    // 0x100000000 minus 0 would truncate to 0 and look equal.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareRecords(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    return compareKeyToRecord(static_cast<const PDatabaseClone::ClonedObjectRecord*>(a)->source, b);
}

} // namespace

// With m_deep unset no node is accepted, so links to nodes keep the original targets.
bool PSceneCloner::filter(const PClassDescriptor* type) const
{
    return m_deep && PClassDescriptor::isA(type, PNode::classDescriptor());
}

} // namespace Zaviz

namespace KdUtilsZaviz {

// Accepts these two classes and those derived from them even when m_deep is unset. A name with no
// class found is skipped.
bool KdShaderInstanceCloner::filter(const Zaviz::PClassDescriptor* type) const
{
    if (PSceneCloner::filter(type))
        return true;
    // The render classes live above the engine core: found by element name.
    static const char* const kCopiedElements[] = {"SHADERINSTANCE", "TEXTURE"};
    for (const char* element : kCopiedElements) {
        const Zaviz::PClassDescriptor* copied = Zaviz::PClassDescriptor::findByElementName(element);
        if (copied && Zaviz::PClassDescriptor::isA(type, copied))
            return true;
    }
    return false;
}

} // namespace KdUtilsZaviz
