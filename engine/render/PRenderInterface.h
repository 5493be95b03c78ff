// The engine's render interface: the operations a frame draws through. Each
// back end implements them; callers hold an interface and never a device.
// Only the operations in use so far are declared.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

struct Matrix4;
struct Vector4;

namespace Zaviz {

class PRenderInterface {
public:
    // clear flags
    static constexpr uint32_t kClearColour = 1;
    static constexpr uint32_t kClearDepth = 2;
    static constexpr uint32_t kClearStencil = 8;
    // blend factors (engine codes)
    static constexpr uint32_t kBlendSourceAlpha = 6;
    static constexpr uint32_t kBlendOneMinusSourceAlpha = 7;
    // primitive codes
    static constexpr uint32_t kPrimitiveQuads = 7;

    virtual ~PRenderInterface();

    // Clears the current targets with the stored clear values.
    virtual bool clear(uint32_t flags) = 0;
    // Switches alpha blending with one factor pair.
    virtual PResult setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor) = 0;
    // Draws a debug primitive from per-vertex positions and colours; count is
    // of indices when an index list is given, else of vertices. The matrix, when
    // given, transforms the positions.
    virtual PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                     const uint32_t* indices, uint32_t count, const Matrix4* transform) = 0;
};

}  // namespace Zaviz
