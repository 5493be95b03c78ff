// Texture makers of the convenience layer: a cube map assembled from six
// image files, and small textures made in memory (one value, a checker
// pattern, stripes, a cel-shading ramp and grey noise). Each answers the new
// texture or null, with the result through the optional out-parameter, and
// deletes what it made on failure. The made textures are 2D, four 8-bit
// channels in one 32-bit texel (format 12), without mip levels, each under a
// name no object of the database has yet.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/math/Vector3.h"

namespace Zaviz {

class PCubeMapTexture;
class PDatabase;
class PTexture;

namespace Extra {

// a in the top byte, d in the lowest.
constexpr uint32_t packColor(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) + ((b & 0xFF) << 16) + ((c & 0xFF) << 8) + (d & 0xFF);
}
// a + (b - a) t.
Vector3 lerpVector3(const Vector3& a, const Vector3& b, float t);
// A colour of components 0..1 as a texel: 0xFF in the top byte, z, y, then
// x in the lowest byte, each component x 255 clamped to 0..255.
uint32_t packColorVector(const Vector3& colour);

// "checker": every texel the value.
PTexture* createCheckerTexture(PDatabase* database, uint32_t width, uint32_t height, uint32_t value,
                               PResult* result = nullptr);
// "checker": squares of squareWidth x squareHeight texels, 0xF0FFFFFF at
// (0, 0) and 0xF0000000 on the squares beside it. 5 for a square side of 0.
PTexture* createCheckerPatternTexture(PDatabase* database, uint32_t width, uint32_t height,
                                      uint32_t squareWidth, uint32_t squareHeight, PResult* result = nullptr);
// "stripey": rows following s = sin(row x pi / period); smooth blends the
// two colours by (s + 1) / 2, else colour 0 where s > 0 and colour 1
// elsewhere.
PTexture* createStripeyTexture(PDatabase* database, uint32_t width, uint32_t height, float period,
                               const Vector3& colour0, const Vector3& colour1, bool smooth,
                               PResult* result = nullptr);
// "celshaded": the left half a quarter of the colour, up to three quarters
// of the width three quarters of it, the rest the colour (top byte 0xF0).
PTexture* createCelShadedTexture(PDatabase* database, uint32_t width, uint32_t height, const Vector3& colour,
                                 PResult* result = nullptr);
// "noiseTexture": grey noise from a linear congruential generator starting
// at 0 (the same image every time), point sampled and repeating.
PTexture* createNoiseTexture(PDatabase* database, uint32_t width, uint32_t height, PResult* result = nullptr);
// A cube map under the name from six face files (+X, -X, +Y, -Y, +Z, -Z)
// read by the texture loaders. 1 for a missing name, the loaders' result
// for a face that does not load (10 no file), 5 for a face whose size or
// texel format differs from the first face's (said through the engine's
// print, nothing of it copied), 21 for a face without image.
PCubeMapTexture* createCubeMapTexture(PDatabase* database, const char* const* faces, const char* name,
                                      PResult* result = nullptr);

} // namespace Extra
} // namespace Zaviz
