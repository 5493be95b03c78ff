#include "engine/core/scene/PLayer.h"

#include <cstring>
#include <mutex>

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

struct LayerList {
    std::mutex guard;
    PLayer* first = nullptr;
    // The bit of the next layer: 1, 2, 4, ... and 0 after bit 63.
    uint64_t nextBit = 1;
};

// Never destroyed: layers may be looked up until the very end.
LayerList& layerList()
{
    static LayerList* const list = new LayerList;
    return *list;
}

PLayer* findLocked(const LayerList& list, const char* name)
{
    for (PLayer* layer = list.first; layer; layer = layer->getNext()) {
        if (std::strcmp(layer->getName(), name) == 0)
            return layer;
    }
    return nullptr;
}

uint64_t takeBit(LayerList& list)
{
    const uint64_t bit = list.nextBit;
    list.nextBit <<= 1;
    return bit;
}

} // namespace

PLayer::PLayer(const char* staticName) : m_name(staticName)
{
}

PLayer* PLayer::find(const char* name)
{
    if (!name)
        return nullptr;
    LayerList& list = layerList();
    std::lock_guard<std::mutex> lock(list.guard);
    return findLocked(list, name);
}

PLayer* PLayer::findOrCreate(const char* name, bool create, PResult* result)
{
    PResult code = P_OK;
    PLayer* layer = nullptr;
    if (!name) {
        code = P_NULL_POINTER;
    } else {
        LayerList& list = layerList();
        // Finding and making happen under one lock, so two threads asking
        // for the same new name get the same layer and bits stay unique.
        std::lock_guard<std::mutex> lock(list.guard);
        layer = findLocked(list, name);
        if (!layer && !create) {
            code = P_NOT_FOUND;
        } else if (!layer) {
            // The name is the layer's own block: the list lives as long as the
            // process and a name in the string heap would be left in freed
            // pages by the next start of that heap (the engine's own start
            // makes it afresh), to be read by the next look-up.
            const size_t size = std::strlen(name) + 1;
            char* copy = static_cast<char*>(alignedAllocate(size, 8));
            layer = copy ? new PLayer : nullptr;
            if (!layer) {
                alignedFree(copy);
                code = P_OUT_OF_MEMORY;
            } else {
                std::memcpy(copy, name, size);
                layer->m_name = copy;
                layer->m_madeAtRunTime = 1;
                layer->m_bit = takeBit(list);
                layer->m_next = list.first;
                list.first = layer;
            }
        }
    }
    if (result)
        *result = code;
    return layer;
}

PResult PLayer::registerStatic(PLayer* layer)
{
    if (!layer || !layer->m_name)
        return P_NULL_POINTER;
    LayerList& list = layerList();
    std::lock_guard<std::mutex> lock(list.guard);
    for (const PLayer* listed = list.first; listed; listed = listed->m_next) {
        if (listed == layer || std::strcmp(listed->m_name, layer->m_name) == 0)
            return P_INVALID_ARGUMENT;
    }
    layer->m_madeAtRunTime = 0;
    layer->m_bit = takeBit(list);
    layer->m_next = list.first;
    list.first = layer;
    return P_OK;
}

PLayer* PLayer::getFirst()
{
    LayerList& list = layerList();
    std::lock_guard<std::mutex> lock(list.guard);
    return list.first;
}

void PLayer::releaseAll()
{
    LayerList& list = layerList();
    std::lock_guard<std::mutex> lock(list.guard);
    PLayer** link = &list.first;
    while (PLayer* layer = *link) {
        if (!layer->m_madeAtRunTime) {
            link = &layer->m_next;
            continue;
        }
        *link = layer->m_next;
        alignedFree(const_cast<char*>(layer->m_name));
        delete layer;
    }
}

} // namespace Zaviz
