// Pixel conversions of the memory-backed device: a colour or a depth and
// stencil value written in a surface's own format, and half floats.
#pragma once

#include "platform/d3d9/D3D9Types.h"

// Writes the colour (0xAARRGGBB) as one pixel of the format; false for
// formats without a colour encoding (depth, block and vendor formats).
bool D3D9EncodeColor(D3D9Format format, uint32_t argb, uint8_t* out);
// Writes depth (clamped to 0..1) and/or stencil into one depth pixel,
// keeping the part not written; false for formats that are not depth.
bool D3D9EncodeDepth(D3D9Format format, float depth, uint32_t stencil, bool writeDepth, bool writeStencil,
                     uint8_t* out);
uint16_t D3D9FloatToHalf(float value);
float D3D9HalfToFloat(uint16_t half);
