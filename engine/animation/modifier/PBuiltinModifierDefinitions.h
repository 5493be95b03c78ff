// The engine's own modifier definitions: fourteen vertex modifiers, nine
// morphs, thirty-four conversions and eight triangle-culling packet
// modifiers, made on first use and never destroyed (networks and worker
// threads may read them until the program ends).
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PModifierDefinition;
class PModifierConversionDefinition;
struct PModifierPacketSize;

class PBuiltinModifierDefinitions {
public:
    static constexpr uint32_t kVertexCount = 14;
    static constexpr uint32_t kMorphCount = 9;
    static constexpr uint32_t kConversionCount = 34;
    static constexpr uint32_t kCullingCount = 8;
    static constexpr uint32_t kCount = kVertexCount + kMorphCount + kConversionCount + kCullingCount;

    // Registers every built-in in its fixed order (vertex, morph,
    // conversions, culling); the results are not examined, so starting the
    // engine again leaves the registry as it was. 0.
    static PResult registerAll();

    // The built-ins in registration order; null past the count.
    static PModifierDefinition* get(uint32_t index);
    // Heads of the two conversion lists (newest first).
    static PModifierConversionDefinition* getEncoders();
    static PModifierConversionDefinition* getDecoders();

    // Packet sizes of the culling modifiers: the textured form takes the
    // vertex count from inputs 0 to 2 and the indices from input 3, the
    // untextured form from inputs 0, 1 and 2; the scratch holds two 16-bit
    // tables of the vertex count rounded up to 8.
    static PResult cullingPacketSizeTextured(const void* const* inputs, const uint32_t* inputCounts,
                                             PModifierPacketSize* size);
    static PResult cullingPacketSizeUntextured(const void* const* inputs, const uint32_t* inputCounts,
                                               PModifierPacketSize* size);
};

} // namespace Zaviz
