// The triangle-culling packet kernels: one packet of an indexed triangle
// mesh in, the triangles that face the camera and touch the view out, with
// only the vertices they use, renumbered in order of first use and rebased
// for the run's output buffer. The set-ups build the per-draw block from the
// camera and the instance's render node.
#pragma once

#include <cstdint>

#include "engine/animation/modifier/PModifierDefinition.h"
#include "engine/core/math/Matrix4.h"

namespace Zaviz {

class PVisibleRenderNode;

// The per-draw data of a culling kernel (eleven four-float vectors).
struct PCullingData {
    // x, y, z of the camera's world translation; w is the facing sign (1).
    Vector4 cameraPosition;
    Matrix4 viewProjection;
    // Takes world space to the space of the vertices: the identity, or the
    // render node's inverse world matrix.
    Matrix4 spaceMatrix;
    // Two opposite corners of the render node's box in vertex space, w = 1.
    Vector4 boxCorners[2];
};

static_assert(sizeof(PCullingData) == 176, "eleven four-float vectors");

namespace PCullingKernels {

// The largest number a packet's vertex can get: 0xffff marks a vertex that
// has none in the remapping table.
constexpr uint32_t kMaxPacketVertices = 0xffff;

// World-space variants: identity space matrix, the node's local box taken
// to a world box (maximum, then minimum).
void fillWorldSpaceData(PCullingData* data, const PCameraNode* camera, const PVisibleRenderNode* node);
// Local-space variants: the node's inverse world matrix and its local box
// (minimum, then maximum).
void fillLocalSpaceData(PCullingData* data, const PCameraNode* camera, const PVisibleRenderNode* node);

// Set-ups: a block from the frame arena filled for the instance's owner
// node and the camera, size 176; null without camera, owner node or block.
void* setUpWorldSpace(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                      uint32_t* size);
void* setUpLocalSpace(uint32_t traversal, PModifierNetworkInstance* instance, PCameraNode* camera,
                      uint32_t* size);

// Kernels by index width and by whether a texture coordinate stream
// travels with positions and normals.
uint64_t cullUShortTextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                            void* const* outputs, PModifierPacketCall* call);
uint64_t cullUIntTextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                          void* const* outputs, PModifierPacketCall* call);
uint64_t cullUShortUntextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                              void* const* outputs, PModifierPacketCall* call);
uint64_t cullUIntUntextured(const void* data, const uint32_t* inputCounts, const void* const* inputs,
                            void* const* outputs, PModifierPacketCall* call);

} // namespace PCullingKernels

} // namespace Zaviz
