// Mipmap filtering of the utility library: each level below the source
// level becomes the 2 x 2 (2 x 2 x 2 for volumes) box average of the one
// above it, in memory. Formats of 8-bit channels and the 32-bit float
// formats are filtered; others answer NotAvailable.
#pragma once

#include "platform/d3d9/D3D9Types.h"

class D3D9BaseTexture;

// The value of "default" for the source level and the filter.
constexpr uint32_t kD3DXDefault = 0xFFFFFFFFu;

// palette must be null; sourceLevel kD3DXDefault means 0; any filter is a box filter.
D3D9Result D3DXFilterTexture(D3D9BaseTexture* texture, const void* palette, uint32_t sourceLevel,
                             uint32_t filter);
