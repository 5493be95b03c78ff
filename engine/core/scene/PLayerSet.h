// The named layers an object belongs to: a 64-bit mask of layer bits, kept
// in scene files as LAYER child elements with the attribute "name" (the
// bits differ from run to run; the names do not).
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PClassDescriptor;
class PLayer;
class PParser;

// The span of values (depths, in practice) the items of one side of a
// partition cover; empty until widened.
struct PLayerRange {
    float minimum = 3.4028235e38f;
    float maximum = -3.4028235e38f;

    bool isEmpty() const { return minimum > maximum; }
    void widen(float low, float high)
    {
        if (low < minimum)
            minimum = low;
        if (high > maximum)
            maximum = high;
    }
};

class PLayerSet {
public:
    // True when every bit of the layer is set, so a layer without bit is
    // contained in every set; false for null.
    bool contains(const PLayer* layer) const;
    // 0; 5 when the set contains the layer already (always for a layer
    // without bit); 1 for null.
    PResult add(const PLayer* layer);

    // Reads the LAYER elements from the one the parser stands on, finding
    // or making each layer by name, and leaves the parser on the element
    // after them: 0; 6 for a LAYER without name or a layer that cannot be
    // made; 5 for a layer listed twice; the parser's error when it stops.
    PResult load(PParser* parser);
    // Writes one LAYER element per layer of the set, in the order of the
    // layer list (newest first); the first failure is returned.
    PResult save(PParser* parser) const;

    uint64_t getMask() const { return uint64_t(m_high) << 32 | m_low; }
    void setMask(uint64_t mask)
    {
        m_low = uint32_t(mask);
        m_high = uint32_t(mask >> 32);
    }

    // Splits a linked list (through `next`) into the items whose layer mask
    // holds every bit of the mask and the others, appending each to the end
    // of the first or the second list in list order and widening that
    // side's range by the item's. The input list is consumed. An item
    // offers `Item* next`, `uint64_t getLayerMask() const` and
    // `void getRange(float* minimum, float* maximum) const`.
    template <class Item>
    static void partition(Item* list, Item** firstOut, Item** secondOut, uint64_t mask,
                          PLayerRange* firstRange, PLayerRange* secondRange)
    {
        Item** firstTail = firstOut;
        while (*firstTail)
            firstTail = &(*firstTail)->next;
        Item** secondTail = secondOut;
        while (*secondTail)
            secondTail = &(*secondTail)->next;
        while (list) {
            Item* item = list;
            list = item->next;
            item->next = nullptr;
            const bool first = (item->getLayerMask() & mask) == mask;
            Item*** tail = first ? &firstTail : &secondTail;
            **tail = item;
            *tail = &item->next;
            PLayerRange* range = first ? firstRange : secondRange;
            if (range) {
                float low = 0.0f;
                float high = 0.0f;
                item->getRange(&low, &high);
                range->widen(low, high);
            }
        }
    }

    // The LAYER element.
    static PClassDescriptor* layerClass();
    static PResult registerClasses();
    static void unregisterClasses();
    static int32_t s_nameAttribute;

private:
    uint32_t m_low = 0;
    uint32_t m_high = 0;
};

} // namespace Zaviz
