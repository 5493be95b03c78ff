/*
 * Shares device vertex declarations between users whose elements and stream slots are equal.
 * Acquiring walks a singly linked list for an equal entry and raises its count, or asks the device
 * for a declaration and puts a new entry at the head. Releasing lowers the count and frees the
 * entry with the last user. Each successful acquire therefore needs one release, and none may
 * follow the cache's destruction.
 */
#include "engine/d3d9/PCoreD3DVertexDeclarationCache.h"

#include <cstring>
#include <new>

#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"

namespace Zaviz {

namespace {

bool sameElement(const D3D9VertexElement& a, const D3D9VertexElement& b)
{
    return a.stream == b.stream && a.offset == b.offset && a.type == b.type && a.method == b.method &&
           a.usage == b.usage && a.usageIndex == b.usageIndex;
}

} // namespace

bool PCoreD3DVertexDeclarationEntry::matches(uint32_t count, const D3D9VertexElement* other,
                                             uint32_t otherSlots, const PCoreD3DStreamSlot* slotTable) const
{
    if (count != elementCount || otherSlots != slotCount)
        return false;
    // The bound includes the end marker, so both arrays must hold count + 1 elements: for a count
    // of 3, indices 0 to 3 are compared.
    for (uint32_t i = 0; i <= count; ++i) {
        if (!sameElement(elements[i], other[i]))
            return false;
    }
    for (uint32_t i = 0; i < otherSlots; ++i) {
        if (!(slots[i] == slotTable[i]))
            return false;
    }
    return true;
}

PCoreD3DVertexDeclarationCache::~PCoreD3DVertexDeclarationCache()
{
    // Frees entries whatever their reference count; the head moves on before the delete because
    // next lives in the entry.
    while (PCoreD3DVertexDeclarationEntry* entry = m_head) {
        m_head = entry->next;
        entry->declaration->Release();
        delete entry;
    }
}

PCoreD3DVertexDeclarationEntry* PCoreD3DVertexDeclarationCache::acquire(D3D9Device* device,
                                                                        uint32_t elementCount,
                                                                        const D3D9VertexElement* elements,
                                                                        uint32_t slotCount,
                                                                        const PCoreD3DStreamSlot* slots)
{
    if (!elements || (slotCount != 0 && !slots))
        return nullptr;
    for (PCoreD3DVertexDeclarationEntry* entry = m_head; entry; entry = entry->next) {
        if (entry->matches(elementCount, elements, slotCount, slots)) {
            // A match needs no device, which is why the device is checked only after this search.
            ++entry->references;
            return entry;
        }
    }
    if (!device)
        return nullptr;
    D3D9VertexDeclaration* declaration = nullptr;
    if (device->CreateVertexDeclaration(elements, &declaration) != D3D9Result::Ok || !declaration)
        return nullptr;
    PCoreD3DVertexDeclarationEntry* entry = new (std::nothrow) PCoreD3DVertexDeclarationEntry;
    if (!entry) {
        // No entry exists to own the new declaration yet, so its reference is dropped here.
        declaration->Release();
        return nullptr;
    }
    entry->references = 1;
    entry->elementCount = elementCount;
    entry->slotCount = slotCount;
    entry->declaration = declaration;
    // Copied with the end marker, so the caller's array need not outlive the call and matches can
    // read one past the count.
    entry->elements.assign(elements, elements + elementCount + 1);
    entry->slots.assign(slots, slots + slotCount);
    entry->next = m_head;
    m_head = entry;
    return entry;
}

void PCoreD3DVertexDeclarationCache::release(PCoreD3DVertexDeclarationEntry* entry)
{
    if (!entry)
        return;
    if (entry->references > 1) {
        --entry->references;
        return;
    }
    // Walks the links rather than the entries, so removing the head needs no special case.
    for (PCoreD3DVertexDeclarationEntry** link = &m_head; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            break;
        }
    }
    entry->declaration->Release();
    delete entry;
}

uint32_t PCoreD3DVertexDeclarationCache::size() const
{
    uint32_t count = 0;
    for (const PCoreD3DVertexDeclarationEntry* entry = m_head; entry; entry = entry->next)
        ++count;
    return count;
}

} // namespace Zaviz
