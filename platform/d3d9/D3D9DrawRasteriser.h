// Turns a checked draw of the memory-backed device into pixels of its
// render target 0 (and depth surface) through the software rasteriser.
// No shader program runs; the draw is read the way the usual programs of
// this kind behave:
// - Vertices are read by the declaration from the bound streams (offsets,
//   strides; streams marked as instance data advance once per instance, and
//   an indexed draw with stream 0 set to IndexedData | n draws n instances).
// - A POSITIONT position is in pixels of the target (x, y, z, 1/w) and is
//   drawn as given. A POSITION is multiplied by the world-view-projection
//   matrix of the bound vertex shader: the top-level float matrix whose
//   semantic is WORLDVIEWPROJECTION, WORLDVIEWPROJ, WVP or
//   MODELVIEWPROJECTION, else one named (case aside, a leading '$' of
//   entry-function uniforms dropped) worldViewProj, worldViewProjection,
//   wvp, modelViewProj, modelViewProjection or mvp. Its registers are read
//   in the mul(position, matrix) form: column-major registers hold the
//   matrix's columns (out.j = dot(position, register j)), row-major ones its
//   rows (out = sum of position.i * register i); registers a 4x3 or
//   3-register matrix lacks leave that component as it was. Without a
//   shader or such a constant the position is taken as clip space.
// - Positions follow the device's pixel rule: pixel centres lie on whole
//   screen coordinates, so a draw lands where it would on the real device.
// - Colour is the first COLOR element (COLOR0 before others; white
//   without one). TEXCOORD0 samples level 0 of the 2D texture on sampler
//   0 (point, or linear when the magnification filter is linear or
//   anisotropic; addresses repeat), unless the bound pixel shader's
//   constant table lists samplers and none on register 0. The 32- and
//   16-bit colour formats, A8, A8L8 and DXT1/3/5 are sampled; a texture of
//   another format leaves the vertex colour alone.
// - A pixel shader with a colour constant tints the draw: the vertex colour
//   is multiplied by it. Its colour constant is a top-level float4 vector
//   whose semantic is COLOR or COLOR0, else one named (case aside, a
//   leading '$' dropped) color or colour, or ending in textcolor or
//   textcolour (a text program's colTextColor). An alpha-only (A8) texture
//   sampled under such a shader gives coverage, as a text program's colour
//   times its glyphs' alpha does: its texels read as white with their alpha.
// - A pixel shader with a texel-size constant blurs what it samples, as a
//   blur program's nine taps along that step do: texture coordinate 0
//   samples the texture blurred by the taps at -4..4 steps, weighted 1 8 28
//   56 70 56 28 8 1 out of 256 (the edge texels standing for those past the
//   border). Its texel-size constant is a top-level float4 vector whose
//   semantic is TEXELSIZE, else one named (case aside, a leading '$'
//   dropped) texelsize; its x and y are the step in texture coordinates.
// - A pixel shader with a glow-scale constant composes a glow: texture
//   coordinate 0 samples the texture of sampler 0 (the scene) with the
//   texture of sampler 1 (its glow, of any size; nearest or linear by
//   sampler 1's magnification filter, its edge texels standing for those
//   past the border) laid over it at each of the scene's texel centres:
//   scene x (1 - dim) + saturate(glow x (1 + tint)) x scale per colour
//   channel, saturated, the scene's alpha kept. The glow scale is a
//   top-level float scalar whose semantic is GLOWSCALE, else one named
//   glowscale (its x); the tint a float4 vector GLOWTINT or glowtint (its
//   x, y, z for red, green, blue) and the dimming a float scalar SCENEDIM or
//   scenedim, each zero when the shader has none. The shader must sample
//   register 1.
// - Alpha blending (add; the blend factor and saturated source alpha read
//   as one, the inverted blend factor as zero), the colour write mask, the depth test and write, cull
//   mode, scissor and point size follow the render states. Stencil, alpha
//   test, fog, fill mode and the other blend operations are not drawn.
// Targets of the 32-bit colour formats are drawn into; others (and the
// memoryless target) are left as they are. Depth surfaces of every depth
// format are read before and written back after the draw.
#pragma once

#include "platform/d3d9/D3D9Recorder.h"
#include "platform/d3d9/D3D9States.h"
#include "platform/d3d9/D3D9Types.h"

#include <array>
#include <cstdint>

class D3D9Surface;

struct D3D9DrawInput {
    const D3D9DrawRecord* draw = nullptr;
    const uint32_t* renderStates = nullptr; // kD3D9RenderStateLimit values
    // kD3D9SamplerCount x kD3D9SamplerStateLimit values, sampler by sampler.
    const uint32_t* samplerStates = nullptr;
    const std::array<float, 4>* vertexConstants = nullptr; // kD3D9ConstantRegisterCount registers
    const std::array<float, 4>* pixelConstants = nullptr;  // kD3D9ConstantRegisterCount registers
    D3D9Rect scissor;
    D3D9Surface* target = nullptr;
    D3D9Surface* depth = nullptr;
};

class D3D9DrawRasteriser {
public:
    // Draws the (already checked) draw; returns the pixels written.
    static uint32_t Draw(const D3D9DrawInput& input);
};
