/*
 * Builds the 64-bit sort keys and files each instance in the queue's opaque or sorted list, as its
 * shader group requires. The lists read back in ascending key order, so the keys set the draw
 * order.
 */
#include "engine/render/queue/PRenderQueue.h"

#include <cstring>

#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

namespace Zaviz {

namespace {

// Non-negative floats order like their bit patterns.
uint32_t depthBits(float depth)
{
    // Written as a negation so that NaN becomes 0 too.
    if (!(depth > 0.0f))
        depth = 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &depth, sizeof bits);
    return bits;
}

} // namespace

uint64_t PRenderQueue::opaqueKey(uint32_t renderSortKey, uint32_t streamKey, float depth)
{
    return (uint64_t(renderSortKey | streamKey) << 32) | depthBits(depth);
}

uint64_t PRenderQueue::sortedKey(float depth)
{
    // The flip puts far depths first: 2.0 (0x40000000) gives 0x3FFFFFFF, below 0x407FFFFF for 1.0
    // (0x3F800000).
    return depthBits(depth) ^ 0x7FFFFFFFu;
}

bool PRenderQueue::addToRenderQueue(PRenderInstance* instance)
{
    PShaderInstance* material = instance ? instance->getShaderInstance() : nullptr;
    PShaderGroup* group = material ? material->getShaderGroup() : nullptr;
    if (!group)
        return true;
    const float depth = instance->getSortDepth(m_camera);
    if (group->getInstancesRequireSorting())
        return m_sortedList.insert(instance, sortedKey(depth));
    return m_opaqueList.insert(instance,
                               opaqueKey(material->getRenderSortKey(), instance->getStreamKey(), depth));
}

} // namespace Zaviz
