/*
 * Keeps a scene node's render instances in a linked list threaded through the instances
 * themselves, and hands the head of that list to a traversal for drawing at most once per
 * traversal stamp. Loading and cloning both fill the list through addRenderInstance, while saving
 * and link release walk it after the node's own part. A traversal can reach a node through visit,
 * which refreshes the inverse matrix and queues in one step, or through cullTest and
 * visitUnculled, which split those two jobs. The derived node puts a view test of its bounds in
 * front of this and remembers a positive answer in its in-view flag.
 */
#include "engine/render/scene/PRenderNode.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PVisibleTraversal.h"

namespace Zaviz {

// Starting from the current stamp makes a new node count as already queued for it. If the stamp is
// 5 at construction, the node is first queued once its stamp differs, say 6.
PVisibleRenderNode::PVisibleRenderNode(PDatabase* database, const char* name)
    : PNode(database, name), m_lastQueuedStamp(getTraversalStamp())
{
}

PVisibleRenderNode::~PVisibleRenderNode()
{
    // This has to happen while the node is still whole, because each instance's destructor edits
    // the node's list.
    deleteRenderInstances();
}

PClassDescriptor* PVisibleRenderNode::classDescriptor()
{
    return PElementSchema::find("VISIBLERENDERNODE");
}

const PClassDescriptor* PVisibleRenderNode::getType() const
{
    return classDescriptor();
}

uint32_t PVisibleRenderNode::getRenderInstanceCount() const
{
    uint32_t count = 0;
    for (const PRenderInstance* instance = m_firstRenderInstance; instance;
         instance = instance->getNextInstance())
        ++count;
    return count;
}

void PVisibleRenderNode::refreshInverseWorldMatrix()
{
    // The inverse is a stored copy, so it goes stale when the world matrix changes and is rebuilt
    // by visit and cullTest. The affine form relies on the world matrix having no projective part.
    m_inverseWorldMatrix = affineInverse(getWorldMatrix());
}

// Pushes at the head, so adding A, B and C gives the list C, B, A. An instance that belongs to
// another owner is refused and has to be removed there first.
PResult PVisibleRenderNode::addRenderInstance(PRenderInstance* instance)
{
    if (!instance)
        return P_NULL_POINTER;
    if (instance->getOwner() && instance->getOwner() != this)
        return P_INVALID_ARGUMENT;
    // Ownership is taken before the list is touched, so a refusal leaves the list as it was.
    const PResult result = instance->setOwner(this);
    if (result != P_OK)
        return result;
    instance->setOwnerNode(this);
    instance->setNextInstance(m_firstRenderInstance);
    m_firstRenderInstance = instance;
    return P_OK;
}

// The walk keeps the predecessor because the list is singly linked; without one, the head itself
// has to move on. The instance is already out of the list when its owner is cleared, so an error
// from that last step does not mean it is still listed.
PResult PVisibleRenderNode::removeRenderInstance(PRenderInstance* instance)
{
    PRenderInstance* previous = nullptr;
    PRenderInstance* current = m_firstRenderInstance;
    while (current && current != instance) {
        previous = current;
        current = current->getNextInstance();
    }
    if (!current)
        return P_NOT_FOUND;
    if (previous)
        previous->setNextInstance(current->getNextInstance());
    else
        m_firstRenderInstance = current->getNextInstance();
    current->setNextInstance(nullptr);
    current->setOwnerNode(nullptr);
    return current->setOwner(nullptr);
}

PResult PVisibleRenderNode::detachRenderInstances()
{
    while (PRenderInstance* instance = m_firstRenderInstance) {
        // The owner is cleared before unhooking, so on failure this instance is still the head and
        // the rest of the list stays intact behind it.
        const PResult result = instance->setOwner(nullptr);
        if (result != P_OK)
            return result;
        m_firstRenderInstance = instance->getNextInstance();
        instance->setNextInstance(nullptr);
        instance->setOwnerNode(nullptr);
    }
    return P_OK;
}

void PVisibleRenderNode::deleteRenderInstances()
{
    // Each instance's destructor takes it out of the list.
    while (PRenderInstance* instance = m_firstRenderInstance) {
        instance->releaseLinks();
        delete instance;
    }
}

void PVisibleRenderNode::moveRenderInstancesTo(PVisibleRenderNode* other)
{
    // Nothing moves, and no error is reported, unless both nodes have databases with the same ID.
    if (!other || other == this || !getDatabase() || !other->getDatabase() ||
        getDatabase()->getID() != other->getDatabase()->getID() || !m_firstRenderInstance)
        return;
    PRenderInstance* last = nullptr;
    for (PRenderInstance* instance = m_firstRenderInstance; instance;
         instance = instance->getNextInstance()) {
        instance->setOwnerNode(other);
        last = instance;
    }
    // The whole chain is spliced in front of the other node's list: moving A, B to a node holding
    // C gives A, B, C. The loop above ran at least once because an empty list returned early, so
    // last is not null.
    last->setNextInstance(other->m_firstRenderInstance);
    other->setFirstRenderInstance(m_firstRenderInstance);
    m_firstRenderInstance = nullptr;
}

PResult PVisibleRenderNode::loadRenderInstanceList(PParser* parser)
{
    const PClassDescriptor* instanceClass = PRenderInstance::classDescriptor();
    while (parser->isCurrentElementA(instanceClass)) {
        PObject* object = nullptr;
        PResult result = getDatabase()->loadObject(parser, &object);
        if (result != P_OK)
            return result;
        if (PRenderInstance* instance = asRenderInstance(object)) {
            addRenderInstance(instance);
        } else if (object) {
            Zaviz::printf(
                "PVisibleRenderNode::loadRenderInstanceList : Expected PRenderInstance, found %s whilst "
                "loading render instances\n",
                object->getType()->elementName ? object->getType()->elementName : "");
        } else {
            // A render instance of a class that cannot be made here: its
            // element is passed over with everything in it.
            uint32_t depth = 1;
            // Depth counts open elements: an end marker closes one and anything else opens one.
            // For an element with a single child it runs 1, 2, 1, 0, which leaves the parser on
            // the skipped element's own end marker.
            while (depth > 0) {
                result = PRenderFile::advance(parser);
                if (result != P_OK)
                    return result;
                depth = parser->isCurrentElement(PObject::endOfChildrenClass()) ? depth - 1 : depth + 1;
            }
        }
        // Steps past the end of the element just handled, so that the loop condition sees the next
        // sibling.
        result = PRenderFile::advance(parser);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// Stops at the first copy that fails; copies made before it stay in the clone's list. A null
// handler falls back to the default link resolver.
PResult PVisibleRenderNode::cloneRenderInstancesInto(PVisibleRenderNode* clone, PLinkHandler* handler)
{
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    for (PRenderInstance* instance = m_firstRenderInstance; instance;
         instance = instance->getNextInstance()) {
        PResult result = P_OK;
        PObject* copy = linker->cloneObject(instance, clone->getDatabase(), &result);
        if (result != P_OK)
            return result;
        if (PRenderInstance* copied = asRenderInstance(copy))
            clone->addRenderInstance(copied);
    }
    return P_OK;
}

const PClassDescriptor* PVisibleRenderNode::trailingElementClass() const
{
    // Must name the same class that loadRenderInstanceList loops on, since those elements follow
    // the node's own data.
    return PRenderInstance::classDescriptor();
}

PResult PVisibleRenderNode::load(PParser* parser)
{
    PResult result = PNode::load(parser);
    if (result == P_OK)
        result = loadRenderInstanceList(parser);
    // Only the end of the node's element may follow its render instances.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult PVisibleRenderNode::save(PParser* parser)
{
    // Instances are written after the node's part because load reads them in that order.
    PResult result = PNode::save(parser);
    for (PRenderInstance* instance = m_firstRenderInstance; result == P_OK && instance;
         instance = instance->getNextInstance())
        result = instance->saveElement(parser);
    return result;
}

PResult PVisibleRenderNode::cloneInto(PObject* clone, PLinkHandler* handler)
{
    const PResult result = PNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The check guards the static cast below. The PNode part has already been copied by then, even
    // when the type turns out wrong.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    return cloneRenderInstancesInto(static_cast<PVisibleRenderNode*>(clone), handler);
}

PResult PVisibleRenderNode::releaseLinks()
{
    PResult result = PNode::releaseLinks();
    for (PRenderInstance* instance = m_firstRenderInstance; instance;
         instance = instance->getNextInstance()) {
        // A failure does not stop the walk, so every instance gets its release call; the first
        // error is the one returned.
        const PResult released = instance->releaseLinks();
        if (result == P_OK)
            result = released;
    }
    return result;
}

// --- Visits -----------------------------------------------------------------------------------

void PVisibleRenderNode::queueOnce(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // The traversal stamped the node before this visit: one queueing per
    // traversal however often the node is reached.
    if (m_lastQueuedStamp == getTraversalStamp())
        return;
    // The stamp is recorded even without a traversal, so a later call under the same stamp queues
    // nothing.
    m_lastQueuedStamp = getTraversalStamp();
    // A null context keeps the one stored earlier.
    if (context)
        m_traversalContext = context;
    if (traversal)
        traversal->queueRenderList(m_firstRenderInstance);
}

PTraversalContext* PVisibleRenderNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    if (!isEnabled())
        return context;
    refreshInverseWorldMatrix();
    queueOnce(context, traversal);
    return context;
}

int32_t PVisibleRenderNode::cullTest(PTraversalContext*, PVisibleTraversal*)
{
    if (!isEnabled())
        return 0;
    // Only the matrix is prepared here; queueing is left to visitUnculled, which does not refresh
    // it.
    refreshInverseWorldMatrix();
    return 1;
}

PTraversalContext* PVisibleRenderNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    if (isEnabled())
        queueOnce(context, traversal);
    return context;
}

// --- PRenderNode ------------------------------------------------------------------------------

bool PRenderNode::testInView(PVisibleTraversal* traversal)
{
    // The bounds are tested only while the flag is false, so once a node is in view further calls
    // skip the test. Without a traversal the flag is returned as it stands.
    if (!isInView() && traversal)
        setInView(PVisibleTraversal::boundsOutsideView(traversal->getViewProjection(), getWorldMatrix(),
                                                       getBoundsMin(), getBoundsMax()) == 0);
    return isInView();
}

PTraversalContext* PRenderNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // Out of view, the context passes through unchanged, with no matrix refresh and no queueing.
    return testInView(traversal) ? PVisibleRenderNode::visit(context, traversal) : context;
}

int32_t PRenderNode::cullTest(PTraversalContext* context, PVisibleTraversal* traversal)
{
    return testInView(traversal) ? PVisibleRenderNode::cullTest(context, traversal) : 0;
}

PTraversalContext* PRenderNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    // Sets the flag without testing the bounds, and does so even for a disabled node, which is
    // then not queued.
    setInView(true);
    return PVisibleRenderNode::visitUnculled(context, traversal);
}

PRenderNode::PRenderNode(PDatabase* database, const char* name) : PVisibleRenderNode(database, name)
{
}

PClassDescriptor* PRenderNode::classDescriptor()
{
    return PElementSchema::find("RENDERNODE");
}

const PClassDescriptor* PRenderNode::getType() const
{
    return classDescriptor();
}

} // namespace Zaviz
