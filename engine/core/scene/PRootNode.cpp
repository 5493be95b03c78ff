#include "engine/core/scene/PRootNode.h"

#include <atomic>
#include <new>
#include <typeinfo>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/scene/PPreOrderWalk.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

namespace {

// Lights listed by every root of every database: while there is none, a
// root leaving in its pool need not read its list (a line of its own).
std::atomic<uint64_t> g_listedLights{0};

} // namespace

PClassDescriptor* PRootNode::classDescriptor()
{
    // Made and marked once: every later call (each getType of its objects)
    // checks one guard.
    static PClassDescriptor* const made = [] {
        static PClassDescriptor descriptor("ROOTNODE", PObject::createInPool<PRootNode>,
                                           PNode::classDescriptor(), nullptr, 0, 0);
        // Its load touches only the object, its children and its database.
        descriptor.setLoadsApart();
        return &descriptor;
    }();
    return made;
}

const PClassDescriptor* PRootNode::getType() const
{
    return classDescriptor();
}

PResult PRootNode::registerClasses()
{
    return PClassDescriptor::registerWithSize(classDescriptor(), sizeof(PRootNode));
}

void PRootNode::unregisterClasses()
{
    PClassDescriptor::unregister(classDescriptor());
}

PRootNode::PRootNode(PDatabase* database, const char* name) : PNode(database, name)
{
}

PRootNode::PRootNode(PDatabase* database, const PLoadedNode& loaded) : PNode(database, loaded)
{
}

PRootNode* PRootNode::createLoaded(PBlockPool* pool, PDatabase* database, const PLoadedNode& loaded,
                                   bool plainPool)
{
    if (pool && pool->getElementSize() < sizeof(PRootNode) + kPoolHeaderSize)
        pool = nullptr;
    void* memory = pool && plainPool ? poolAllocatePlain(*pool) : poolAllocate(sizeof(PRootNode), pool);
    if (!memory)
        return nullptr;
    PRootNode* root = new (memory) PRootNode(database, loaded);
    if (!root->getName()) {
        delete root;
        return nullptr;
    }
    return root;
}

PRootNode::~PRootNode()
{
    if (m_lights) {
        g_listedLights.fetch_sub(getLightCount(), std::memory_order_relaxed);
        delete m_lights;
    }
    if (!getParent() && getDatabase())
        getDatabase()->removeRootNode(this);
}

uint64_t PRootNode::getListedLightCount()
{
    return g_listedLights.load(std::memory_order_relaxed);
}

bool PRootNode::leavesInItsPool(PStringFreeBatch& strings, bool alone)
{
    // Beside a node's work the destructor leaves the root list (emptied
    // first by a database going whole) and frees the list of lights.
    if (typeid(*this) != typeid(PRootNode) || !leavesAsNode(strings, alone))
        return false;
    if (g_listedLights.load(std::memory_order_relaxed) != 0 && m_lights) {
        while (!m_lights->isEmpty()) {
            m_lights->popBack();
            g_listedLights.fetch_sub(1, std::memory_order_relaxed);
        }
        dropEmptyLights();
    }
    return true;
}

bool PRootNode::leavesInItsPoolOnAnyThread(PStringFreeBatch& strings)
{
    // Its list of lights is looked at only while any root lists one (a list
    // is made with the first light and freed when emptied); a root that
    // lists some leaves on the database's own thread (the list and its
    // nodes go back to shared pools).
    if (typeid(*this) != typeid(PRootNode))
        return false;
    if (g_listedLights.load(std::memory_order_relaxed) != 0 && m_lights && !m_lights->isEmpty())
        return false;
    return leavesAsNode(strings, false);
}

PResult PRootNode::load(PParser* parser)
{
    const PResult result = PNode::load(parser);
    if (result == P_OK)
        addLightsOfSubtree(this);
    return result;
}

bool PRootNode::isLightNode(const PNode* node)
{
    // The schema's classes are made once and never change: one look-up.
    static const PClassDescriptor* const light = PElementSchema::find("LIGHTNODE");
    // A load lists many roots of one class that is not a light: the last
    // such class is kept, so that they need no is-a test. It is kept only
    // once both classes have their primes, when is-a's answer is final.
    static std::atomic<const PClassDescriptor*> lastNonLight{nullptr};
    if (!node || !light)
        return false;
    const PClassDescriptor* type = node->getType();
    if (type && type == lastNonLight.load(std::memory_order_relaxed))
        return false;
    const bool isLight = node->isA(light);
    if (!isLight && type && type->prime != 0 && light->prime != 0)
        lastNonLight.store(type, std::memory_order_relaxed);
    return isLight;
}

const PList& PRootNode::getLights() const
{
    // Never changed: a root without lights hands out this list.
    static const PList* const none = new PList;
    return m_lights ? *m_lights : *none;
}

PListNode* PRootNode::findLight(const PNode* light) const
{
    for (PListIterator it(getLights()); it.isValid(); it.next()) {
        if (it.get() == light)
            return it.getNode();
    }
    return nullptr;
}

uint32_t PRootNode::getLightCount() const
{
    uint32_t count = 0;
    for (PListIterator it(getLights()); it.isValid(); it.next())
        ++count;
    return count;
}

void PRootNode::dropEmptyLights()
{
    if (m_lights && m_lights->isEmpty()) {
        delete m_lights;
        m_lights = nullptr;
    }
}

PResult PRootNode::addLight(PNode* light)
{
    if (!light || findLight(light))
        return P_INVALID_ARGUMENT;
    if (!m_lights)
        m_lights = new (std::nothrow) PList;
    if (!m_lights || !m_lights->append(light)) {
        dropEmptyLights();
        return P_OUT_OF_MEMORY;
    }
    g_listedLights.fetch_add(1, std::memory_order_relaxed);
    return P_OK;
}

PResult PRootNode::removeLight(PNode* light)
{
    PListNode* node = findLight(light);
    if (!node)
        return P_INVALID_ARGUMENT;
    m_lights->removeNode(node);
    dropEmptyLights();
    g_listedLights.fetch_sub(1, std::memory_order_relaxed);
    return P_OK;
}

void PRootNode::addLightsOfSubtree(PNode* top)
{
    // A node without children (most loaded roots) needs no walk.
    if (top && !top->getFirstChild()) {
        if (isLightNode(top))
            addLight(top);
        return;
    }
    for (PPreOrderWalk walk(top); walk.isValid(); walk.next()) {
        if (isLightNode(walk.get()))
            addLight(walk.get());
    }
}

void PRootNode::removeLightsOfSubtree(PNode* top)
{
    for (PPreOrderWalk walk(top); walk.isValid(); walk.next()) {
        if (isLightNode(walk.get()))
            removeLight(walk.get());
    }
}

void PRootNode::onSubtreeAttached(PNode*, PNode* child)
{
    addLightsOfSubtree(child);
}

void PRootNode::onSubtreeDetached(PNode*, PNode* child)
{
    removeLightsOfSubtree(child);
}

PTraversalContext* PRootNode::makeChildContext(PTraversalContext* context, uint32_t flag)
{
    return makeLightContext(context, flag);
}

PTraversalContext* PRootNode::makeLightContext(PTraversalContext* context, uint32_t flag)
{
    if (!context)
        return nullptr;
    PScratchHeap& heap = getEngineScratchHeap();
    PTraversalContext* copy = context->copy(heap);
    if (!copy)
        return nullptr;
    const uint32_t listed = getLightCount();
    copy->lightCount = 0;
    copy->lights = listed > 0 ? static_cast<PNode**>(heap.allocate(sizeof(PNode*) * listed)) : nullptr;
    if (listed > 0 && !copy->lights)
        return nullptr;
    for (PListIterator it(getLights()); it.isValid(); it.next()) {
        PNode* light = static_cast<PNode*>(it.get());
        if (!light->isEnabled())
            continue;
        PTraversal::prepareNodeChain(light, getTraversalStamp(), nullptr, flag);
        copy->lights[copy->lightCount++] = light;
    }
    return copy;
}

} // namespace Zaviz
