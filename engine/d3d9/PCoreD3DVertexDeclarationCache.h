// The vertex declarations of render instances, shared: passes whose inputs
// are laid out alike (the same elements and stream slots) use one device
// declaration. The entry counts the passes using it itself: the device adds
// references of its own while the declaration is bound, so the
// declaration's count cannot tell when the last pass let go.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/D3D9States.h"

class D3D9Device;
class D3D9VertexDeclaration;

namespace Zaviz {

// One device stream feeding a declaration: the stride of its elements and
// the first input read from it.
struct PCoreD3DStreamSlot {
    uint32_t stride = 0;
    uint32_t firstInput = 0;

    bool operator==(const PCoreD3DStreamSlot&) const = default;
};

class PCoreD3DVertexDeclarationEntry {
public:
    // Equal element count, slot count, elements and slots.
    bool matches(uint32_t elementCount, const D3D9VertexElement* elements, uint32_t slotCount,
                 const PCoreD3DStreamSlot* slots) const;

    PCoreD3DVertexDeclarationEntry* next = nullptr;
    // The inputs of the program, without the end marker.
    uint32_t elementCount = 0;
    uint32_t slotCount = 0;
    // Passes using the entry.
    uint32_t references = 0;
    // One reference held by the entry.
    D3D9VertexDeclaration* declaration = nullptr;
    // elementCount elements and the end marker.
    std::vector<D3D9VertexElement> elements;
    std::vector<PCoreD3DStreamSlot> slots;
};

class PCoreD3DVertexDeclarationCache {
public:
    PCoreD3DVertexDeclarationCache() = default;
    // Entries still referenced are freed with their declarations.
    ~PCoreD3DVertexDeclarationCache();
    PCoreD3DVertexDeclarationCache(const PCoreD3DVertexDeclarationCache&) = delete;
    PCoreD3DVertexDeclarationCache& operator=(const PCoreD3DVertexDeclarationCache&) = delete;

    // The entry for elementCount elements (the end marker follows them in
    // the array) and the slots: an equal entry gains a reference, else a new
    // one is made at the head with a declaration from the device. Null when
    // the device makes none.
    PCoreD3DVertexDeclarationEntry* acquire(D3D9Device* device, uint32_t elementCount,
                                            const D3D9VertexElement* elements, uint32_t slotCount,
                                            const PCoreD3DStreamSlot* slots);
    // Drops one reference; the last one frees the entry. Null is ignored.
    void release(PCoreD3DVertexDeclarationEntry* entry);

    const PCoreD3DVertexDeclarationEntry* front() const { return m_head; }
    uint32_t size() const;

private:
    PCoreD3DVertexDeclarationEntry* m_head = nullptr;
};

} // namespace Zaviz
