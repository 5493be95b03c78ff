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
