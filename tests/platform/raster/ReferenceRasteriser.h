// A plain per-pixel rasteriser with the same conventions as the fast one:
// every pixel it draws is the picture the fast paths must reproduce bit for
// bit.
#pragma once

#include "platform/raster/Rasteriser.h"

namespace qorv::raster::reference {

uint32_t draw(const Target& target, const State& state, Primitive primitive, const Vertex* vertices,
              uint32_t vertexCount, const uint32_t* indices, uint32_t count);

void clear(const Target& target, const float colour[4], float depth);

} // namespace qorv::raster::reference
