// Custom shader parameter sources: named entries whose producing object
// computes a parameter's value when a shader is bound. The render interface
// registers its entries when it starts; a custom parameter value stores the
// entry it was given by name.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// The object that produces a custom value. The meaning of the arguments
// belongs to the render interface that registered the entry.
class PShaderParameterSource {
public:
    virtual ~PShaderParameterSource() = default;
    virtual PResult prepareValue(void* context, void* value) = 0;
    virtual PResult produceValue(void* context, void* value) = 0;
};

// One registered source. The registry links entries through `next`; the
// render interface keeps its own fields in `interfaceData`.
struct PShaderParameterSourceEntry {
    const char* name = nullptr;
    PShaderParameterSourceEntry* next = nullptr;
    PShaderParameterSource* source = nullptr;
    void* interfaceData = nullptr;
};

// Adds the entry at the head of the list: 1 null, 17 without a name, 18 when
// an entry of that name is registered, else 0.
PResult registerShaderParameterSource(PShaderParameterSourceEntry* entry);
// Unlinks the entry (nothing when it is not listed): 0.
PResult unregisterShaderParameterSource(PShaderParameterSourceEntry* entry);
// The entry of exactly that name (case-sensitive), or null.
PShaderParameterSourceEntry* findShaderParameterSource(const char* name);
// Run the producing object's two operations; 0 without producing object.
PResult prepareShaderParameterSource(PShaderParameterSourceEntry* entry, void* context, void* value);
PResult produceShaderParameterSource(PShaderParameterSourceEntry* entry, void* context, void* value);

} // namespace Zaviz
