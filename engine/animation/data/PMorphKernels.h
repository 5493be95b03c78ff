// The morph modifiers: two to four vertex streams of K floats blended into
// one, each input scaled by its weight. The set-up picks the weights of a
// draw: from the instance's morph weights user data by the render data
// source each input comes from, else from its "weights" parameter, else 1.
#pragma once

#include <cstdint>

#include "engine/animation/modifier/PModifierDefinition.h"

namespace Zaviz {

namespace PMorphKernels {

// The four weights of the entry whose index the size word holds on the way
// in; a 16-byte block from the frame arena, size 16 on the way out. Null
// (size 0) without instance or block.
void* setUp(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera, uint32_t* size);
// The weights alone, as the set-up computes them.
void computeWeights(const PModifierNetworkInstance* instance, uint32_t entry, float* weights);

// out = in0 x w0 + ... + in(N-1) x w(N-1), summed left to right, for N
// inputs of K floats; index = (K - 2) x 3 + (N - 2), the definitions' order.
PModifierStreamKernel getKernel(uint32_t index);

} // namespace PMorphKernels

} // namespace Zaviz
