// The render queue of one camera walk: the opaque list, sorted by material
// key and then front to back, and the sorted list of groups that need
// sorting, drawn back to front. A visible walk that renders owns one and
// hands it each instance it accepts.
#pragma once

#include <cstdint>

#include "engine/render/queue/PRenderList.h"

namespace Zaviz {

class PCameraNode;
class PRenderInstance;

class PRenderQueue {
public:
    // The camera gives the sort depths; the stamp is handed to each shader
    // the flush begins.
    PRenderQueue(PCameraNode* camera, uint32_t traversalStamp) : m_camera(camera), m_stamp(traversalStamp) {}

    // Nothing unless the instance has a shader instance with a group.
    // Opaque key: (sort key | stream key) above the depth's bits; sorted key:
    // the depth's bits XOR 0x7FFFFFFF. Negative depths count as 0. False
    // only when the list could get no node.
    bool addToRenderQueue(PRenderInstance* instance);

    static uint64_t opaqueKey(uint32_t renderSortKey, uint32_t streamKey, float depth);
    static uint64_t sortedKey(float depth);

    PRenderList& getOpaqueList() { return m_opaqueList; }
    PRenderList& getSortedList() { return m_sortedList; }
    PCameraNode* getCamera() const { return m_camera; }
    uint32_t getStamp() const { return m_stamp; }

private:
    PCameraNode* m_camera;
    uint32_t m_stamp;
    PRenderList m_opaqueList;
    PRenderList m_sortedList;
};

} // namespace Zaviz
