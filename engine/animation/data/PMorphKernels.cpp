/*
 * Supplies the blend loops for morphing and the weights they use. setUp takes a block from the
 * frame arena and has computeWeights fill it with four floats, the layout the kernels from
 * getKernel read through their data argument. The weights come from a user data object if the
 * instance has one, otherwise from a parameter or a default.
 */
#include "engine/animation/data/PMorphKernels.h"

#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/core/io/PCrc32.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/render/shader/PShaderParameterValue.h"

namespace Zaviz {

namespace {

constexpr uint32_t kMaxInputs = 4;
constexpr uint32_t kWeightBytes = kMaxInputs * sizeof(float);

// Treats the streams as flat float arrays: morph<2, 3> with a count of 10 runs over 30 floats.
// Inputs 4 and 8 with weights 0.25 and 0.75 give 1 + 6 = 7. Weights past kInputs are not read.
template <uint32_t kInputs, uint32_t kComponents>
void morph(const void* data, uint32_t count, const void* const* inputs, void* const* outputs,
           PModifierStreamCall*)
{
    const float* weights = static_cast<const float*>(data);
    float* out = static_cast<float*>(outputs[0]);
    const uint32_t floats = count * kComponents;
    for (uint32_t j = 0; j < floats; ++j) {
        float sum = static_cast<const float*>(inputs[0])[j] * weights[0];
        for (uint32_t i = 1; i < kInputs; ++i)
            sum = sum + static_cast<const float*>(inputs[i])[j] * weights[i];
        out[j] = sum;
    }
}

// The input count varies fastest, so morph<4, 3> sits at (3 - 2) x 3 + (4 - 2) = 5. Reordering the
// entries would hand callers a kernel of the wrong shape.
const PModifierStreamKernel kKernels[9] = {
    morph<2, 2>, morph<3, 2>, morph<4, 2>, morph<2, 3>, morph<3, 3>,
    morph<4, 3>, morph<2, 4>, morph<3, 4>, morph<4, 4>,
};

// Weights by the render data source that feeds each input of the entry:
// inputs fed by other entries weigh 1.
void weightsFromUserData(const PModifierNetworkInstance* instance,
                         const PMorphModifierWeightsUserDataObject* user, uint32_t entry, float* weights)
{
    const PModifierNetwork* network = instance->getModifierNetwork();
    const PModifierDefinition* definition = network ? network->getEntryDefinition(entry) : nullptr;
    // Without a network or definition the count is 0, so the loop never touches a null network.
    // The clamp keeps writes inside the four weights.
    uint32_t inputs = definition ? definition->getInputCount() : 0;
    inputs = inputs < kMaxInputs ? inputs : kMaxInputs;
    for (uint32_t b = inputs; b-- > 0;) {
        float weight = 1.0f;
        int32_t sourceEntry = 0;
        int32_t sourceOutput = 0;
        // A source entry of -1 marks a stream that comes from the instance's own inputs;
        // sourceOutput is then the index of that input.
        if (network->getEntryInput(entry, b, &sourceEntry, &sourceOutput) == P_OK && sourceEntry == -1 &&
            sourceOutput >= 0) {
            const PModifierNetworkInstance::ModifierInput* input =
                instance->getModifierInput(uint32_t(sourceOutput));
            // A negative source silences the input with weight 0, while a missing input record
            // leaves the weight at 1.
            if (input)
                weight = input->source >= 0 ? user->getWeight(uint32_t(input->source)) : 0.0f;
        }
        weights[b] = weight;
    }
}

} // namespace

namespace PMorphKernels {

void computeWeights(const PModifierNetworkInstance* instance, uint32_t entry, float* weights)
{
    const PObject* user =
        instance->findUserDataOfType(PMorphModifierWeightsUserDataObject::classDescriptor());
    if (user) {
        // The call below writes one weight per input of the entry, so for a two-input entry the
        // last two stay 0.
        for (uint32_t i = 0; i < kMaxInputs; ++i)
            weights[i] = 0.0f;
        weightsFromUserData(instance, static_cast<const PMorphModifierWeightsUserDataObject*>(user), entry,
                            weights);
        return;
    }
    static const uint32_t kWeightsHash = crc32LowerCase("weights", -1);
    const int32_t index = instance->findParameterByHash(kWeightsHash, 0);
    const PShaderParameterValue* value = index >= 0 ? instance->getParameterValue(uint32_t(index)) : nullptr;
    // Without the parameter all four weights are 1, which makes the kernel a plain sum of its
    // inputs.
    for (uint32_t i = 0; i < kMaxInputs; ++i)
        weights[i] = value ? value->payload.f[i] : 1.0f;
}

void* setUp(uint32_t, PModifierNetworkInstance* instance, PCameraNode*, uint32_t* size)
{
    // Read before the word is cleared, as it carries the entry index in and the byte count out.
    // Clearing it early makes both failure returns report size 0.
    const uint32_t entry = size ? *size : 0;
    if (size)
        *size = 0;
    if (!instance)
        return nullptr;
    float* weights = static_cast<float*>(PArenaAllocator::allocate(kWeightBytes));
    if (!weights)
        return nullptr;
    computeWeights(instance, entry, weights);
    if (size)
        *size = kWeightBytes;
    return weights;
}

PModifierStreamKernel getKernel(uint32_t index)
{
    return index < 9 ? kKernels[index] : nullptr;
}

} // namespace PMorphKernels

} // namespace Zaviz
