// Draws a render interface's immediate draws (positions, colours, texture
// coordinates, one texture) into a memory surface with the software
// rasteriser, for render interfaces without a device. Engine codes of
// primitives, blend factors and depth functions are translated here.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "platform/raster/Rasteriser.h"

struct Matrix4;
struct Vector4;

namespace Zaviz {

class PTexture;

// The render state a software draw is made under, in engine codes.
struct PSoftwareDrawState {
    bool blend = false;
    uint32_t blendSource = 1;      // ONE
    uint32_t blendDestination = 0; // ZERO
    bool depthTest = false;
    uint32_t depthFunction = 2; // LEQUAL
    bool depthWrites = true;
    bool colourMask[4] = {true, true, true, true};
    float pointSize = 1.0f;
    // Pixels, y counted from the bottom edge of the target.
    int32_t viewport[4] = {};
    int32_t scissor[4] = {};
};

// One draw: `count` vertices, or `count` indices into the arrays of
// `vertexCount` vertices (0: `count`) when an index list is given. Positions are clip space, multiplied by
// the matrix when one is given; without colours every vertex takes the one colour (white when that is null
// too); null texture coordinates read (0, 0). A texture is sampled when it holds 8-bit texels of three or
// four channels in memory; any other texture draws the colours alone.
struct PSoftwareDraw {
    uint32_t primitive = 4;
    const Vector4* positions = nullptr;
    const Vector4* colours = nullptr;
    const Vector4* colour = nullptr;
    const float* textureCoordinates = nullptr;
    PTexture* texture = nullptr;
    // Sampled in place of the texture's own texels when set: a render
    // target's surface as the render interface holds it.
    const qorv::raster::Texture* surface = nullptr;
    const uint32_t* indices = nullptr;
    uint32_t count = 0;
    uint32_t vertexCount = 0;
    const Matrix4* transform = nullptr;
};

// Draws into the target: 0, 1 without positions, 5 for a primitive code
// outside the table or an index past the arrays' vertices.
PResult drawSoftware(const qorv::raster::Target& target, const PSoftwareDrawState& state,
                     const PSoftwareDraw& draw);

} // namespace Zaviz
