/*
 * Keeps a linked list of named callbacks that turn the incoming light list into the list of a new
 * context. Each built-in callback takes an array from giveArray, sized for the largest possible
 * result, and raises lightCount with each light it writes. The built-in behaviours live inside the
 * registry singleton; registered ones are only pointed to and must stay alive while they are
 * listed.
 */
#include "engine/render/scene/PLightInfluenceBehaviour.h"

#include <cstring>

#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/scene/PLightInfluenceNode.h"
#include "engine/render/scene/PLightNode.h"

namespace Zaviz {

namespace {

// A light's world matrix brought up to date for the pass the node is in.
PNode* prepared(PNode* light, const PLightInfluenceNode* node)
{
    PTraversal::prepareNodeChain(light, node->getTraversalStamp(), nullptr, 0);
    return light;
}

bool usable(const PLightNode* light)
{
    return light && light->isEnabled();
}

bool listed(const PTraversalContext* context, const PNode* light)
{
    for (uint32_t i = 0; i < context->lightCount; ++i) {
        if (context->lights[i] == light)
            return true;
    }
    return false;
}

// An array from the frame's scratch heap; on failure the list is empty.
bool giveArray(PTraversalContext* made, uint32_t size)
{
    // Cleared first, since the node hands in a copy of the incoming context.
    made->lightCount = 0;
    made->lights = nullptr;
    if (size == 0)
        return true;
    made->lights = static_cast<PNode**>(getEngineScratchHeap().allocate(sizeof(PNode*) * size));
    return made->lights != nullptr;
}

void replaceLights(PTraversalContext* made, const PTraversalContext*, PLightInfluenceNode* node)
{
    if (!giveArray(made, node->getInfluenceCount()))
        return;
    for (const PLightInfluenceNode::Influence* entry = node->getInfluences(); entry; entry = entry->next) {
        if (usable(entry->light))
            made->lights[made->lightCount++] = prepared(entry->light, node);
    }
}

void addLights(PTraversalContext* made, const PTraversalContext* incoming, PLightInfluenceNode* node)
{
    const uint32_t count = incoming->lightCount;
    // Room for both lists; disabled and already listed lights leave slots unused. With 2 incoming
    // lights and 3 enabled influences, one of them incoming too, the array has 5 slots and
    // lightCount ends at 4.
    if (!giveArray(made, node->getInfluenceCount() + count))
        return;
    for (uint32_t i = 0; i < count; ++i)
        made->lights[made->lightCount++] = incoming->lights[i];
    for (const PLightInfluenceNode::Influence* entry = node->getInfluences(); entry; entry = entry->next) {
        if (usable(entry->light) && !listed(incoming, entry->light))
            made->lights[made->lightCount++] = prepared(entry->light, node);
    }
}

// Whether a light is enabled does not matter here: an incoming light that the node lists is
// dropped either way.
void subtractLights(PTraversalContext* made, const PTraversalContext* incoming, PLightInfluenceNode* node)
{
    const uint32_t count = incoming->lightCount;
    if (!giveArray(made, count))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        if (!node->hasInfluence(incoming->lights[i]))
            made->lights[made->lightCount++] = incoming->lights[i];
    }
}

} // namespace

// Built on the first call of instance. The member behaviours are constructed before the
// constructor body links them.
class PLightInfluenceRegistry {
public:
    static PLightInfluenceRegistry& instance()
    {
        static PLightInfluenceRegistry registry;
        return registry;
    }

    PLightInfluenceBehaviour* head = nullptr;

private:
    PLightInfluenceRegistry()
    {
        // Built in, in this order.
        link(&m_replace);
        link(&m_add);
        link(&m_subtract);
    }
    void link(PLightInfluenceBehaviour* behaviour)
    {
        PLightInfluenceBehaviour** tail = &head;
        while (*tail)
            tail = &(*tail)->m_next;
        *tail = behaviour;
    }

    PLightInfluenceBehaviour m_replace{"Replace", replaceLights};
    PLightInfluenceBehaviour m_add{"Add", addLights};
    PLightInfluenceBehaviour m_subtract{"Subtract", subtractLights};

    friend class PLightInfluenceBehaviour;
};

PResult PLightInfluenceBehaviour::registerBehaviour(PLightInfluenceBehaviour* behaviour)
{
    if (!behaviour)
        return P_NULL_POINTER;
    if (!behaviour->m_name || !behaviour->m_callback)
        return P_INSUFFICIENT_DATA;
    // Also refuses a second registration of the same object, for which clearing m_next below would
    // cut off the rest of the list.
    if (find(behaviour->m_name))
        return P_DUPLICATE_NAME;
    behaviour->m_next = nullptr;
    PLightInfluenceRegistry::instance().link(behaviour);
    return P_OK;
}

PResult PLightInfluenceBehaviour::unregisterBehaviour(PLightInfluenceBehaviour* behaviour)
{
    // Walks the links rather than the entries, so removing the first behaviour needs no special
    // case. Null matches nothing and gives P_NOT_FOUND.
    for (PLightInfluenceBehaviour** link = &PLightInfluenceRegistry::instance().head; *link;
         link = &(*link)->m_next) {
        if (*link == behaviour) {
            *link = behaviour->m_next;
            behaviour->m_next = nullptr;
            return P_OK;
        }
    }
    return P_NOT_FOUND;
}

const PLightInfluenceBehaviour* PLightInfluenceBehaviour::find(const char* name)
{
    if (!name)
        return nullptr;
    for (const PLightInfluenceBehaviour* b = PLightInfluenceRegistry::instance().head; b; b = b->m_next) {
        if (std::strcmp(b->m_name, name) == 0)
            return b;
    }
    return nullptr;
}

const PLightInfluenceBehaviour* PLightInfluenceBehaviour::replace()
{
    // Taken from the registry member, not looked up by name, so it is valid even after "Replace"
    // was unregistered.
    return &PLightInfluenceRegistry::instance().m_replace;
}

} // namespace Zaviz
