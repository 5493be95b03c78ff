// The set-ups and kernels of the engine's built-in vertex modifiers: screen
// and world transforms, skinning with up to four joint influences and
// lighting by the four nearest point lights. A set-up runs once per draw on
// the traversal thread and builds the draw's data block (cached per
// traversal); a kernel runs over element runs on any thread and reads only
// its data block and its streams. Kernels never read or write a byte outside
// the element runs they are given, whatever the count.
#pragma once

#include <cstdint>

#include "engine/animation/modifier/PModifierDefinition.h"

namespace Zaviz {

class PVertexKernels {
public:
    // Skinning data: a 16-byte header whose first word is the joint count
    // n, then n matrices and one zero matrix. Influences naming a joint at
    // or past n use the zero matrix, so they add nothing and never reach
    // outside the block.
    static constexpr uint32_t kSkinHeaderBytes = 16;
    static uint32_t skinDataSize(uint32_t jointCount) { return kSkinHeaderBytes + 64u * (jointCount + 1u); }
    // Light data: L.x, L.y, L.z (one light per component), then four colours.
    static constexpr uint32_t kLightDataSize = 112;

    // --- Set-ups ---------------------------------------------------------------
    // Null with size 0 when the instance has no render node (or, for the
    // camera set-ups, no camera) or memory runs out.
    static void* setUpCameraTransform(uint32_t traversal, PModifierNetworkInstance* instance,
                                      PCameraNode* camera, uint32_t* size);
    static void* setUpWorldMatrix(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                                  uint32_t* size);
    static void* setUpViewProjection(uint32_t traversal, PModifierNetworkInstance* instance,
                                     PCameraNode* camera, uint32_t* size);
    // The render node must be a skin node; joints not linked give the
    // identity.
    static void* setUpWorldSkinning(uint32_t traversal, PModifierNetworkInstance* instance,
                                    PCameraNode* camera, uint32_t* size);
    static void* setUpLocalSkinning(uint32_t traversal, PModifierNetworkInstance* instance,
                                    PCameraNode* camera, uint32_t* size);
    static void* setUpLocalLights(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                                  uint32_t* size);
    static void* setUpWorldLights(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                                  uint32_t* size);
    static void* setUpLocalMaterialLights(uint32_t traversal, PModifierNetworkInstance* instance,
                                          PCameraNode* camera, uint32_t* size);
    static void* setUpWorldMaterialLights(uint32_t traversal, PModifierNetworkInstance* instance,
                                          PCameraNode* camera, uint32_t* size);

    // --- Kernels ---------------------------------------------------------------
    // float4 = M x (p, 1) for float3 (or the xyz of float4) positions.
    static void screenTransform(const void* data, uint32_t count, const void* const* inputs,
                                void* const* outputs, PModifierStreamCall* call);
    static void screenTransform4f(const void* data, uint32_t count, const void* const* inputs,
                                  void* const* outputs, PModifierStreamCall* call);
    // float3 = xyz of M x (n, 0), not normalised.
    static void objectToWorldNormals(const void* data, uint32_t count, const void* const* inputs,
                                     void* const* outputs, PModifierStreamCall* call);
    // Position: the four weighted influences summed in order; normal (and
    // tangent): the first influence alone, unweighted.
    static void skin(const void* data, uint32_t count, const void* const* inputs, void* const* outputs,
                     PModifierStreamCall* call);
    static void skinTangent(const void* data, uint32_t count, const void* const* inputs, void* const* outputs,
                            PModifierStreamCall* call);
    static void skinVertex(const void* data, uint32_t count, const void* const* inputs, void* const* outputs,
                           PModifierStreamCall* call);
    // colour = min(sum of C_k x max(N . L_k, 0), 1) over four lights.
    static void basicLight(const void* data, uint32_t count, const void* const* inputs, void* const* outputs,
                           PModifierStreamCall* call);

    // The skin and light kernels use the widest registers the processor
    // has: 512 bits (AVX-512F and DQ; for skinning, palettes of up to 31
    // joints over runs of 64 elements or more whose outputs share no byte
    // with another stream), 256 bits (AVX) or 128 bits.
    // limitVectorBits keeps them to at most the given width (never past
    // the processor's); the results are the same bit for bit at every
    // width. Not to be changed while kernels run.
    static void limitVectorBits(uint32_t bits);
    static uint32_t vectorBits();
    static uint32_t widestVectorBits();
    // With AVX the skin kernels either put two influences in one 256-bit
    // register or work an element in 128-bit registers with AVX's encoding
    // (skin128), which is quicker where the processor's floating-point
    // units are 128 bits wide (halfWidthUnits, the default for skin128).
    // Same results bit for bit; not to be changed while kernels run.
    static void setSkin128(bool skin128);
    static bool skin128();
    static bool halfWidthUnits();
};

} // namespace Zaviz
