// Morph weights attached to a modifier network instance as user data
// (element MORPHMODIFIERWEIGHTS): one weight per render data source of the
// instance, read by the morph modifiers' set-up before the instance's own
// "weights" parameter.
#pragma once

#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PMorphModifierWeightsUserDataObject : public PObject {
public:
    PMorphModifierWeightsUserDataObject(PDatabase* database, const char* name);
    ~PMorphModifierWeightsUserDataObject() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* weightsClass();

    // "weightCount" (required), the object part, then WEIGHTS with that
    // many floats when the count is not 0: 6 when either is missing or the
    // count is negative or larger than the file can hold.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    // Keeps the first min(old, new) weights and zeroes new ones; 13 when
    // storage cannot be had (the weights kept).
    PResult setWeightCount(uint32_t count);
    uint32_t getWeightCount() const { return m_weightCount; }
    // 0 for an index at or past the count.
    float getWeight(uint32_t index) const { return index < m_weightCount ? m_weights[index] : 0.0f; }
    // 3 for an index at or past the count.
    PResult setWeight(uint32_t index, float value);

private:
    float* m_weights = nullptr;
    uint32_t m_weightCount = 0;
};

} // namespace Zaviz
