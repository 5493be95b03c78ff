/*
 * Makes small textures by writing their texels in memory and assembles a cube map from six loaded
 * images. The in-memory makers share makeTexture, which names, creates and sizes the texture and
 * hands back a pointer to its texels; each maker then fills them row by row, or skips the filling
 * when that pointer is null. The cube map maker goes its own way: it creates the cube first, then
 * loads, compares, copies and deletes one face at a time. A failure reaches the caller as a null
 * return plus a code put through store.
 */
#include "engine/geometry/extras/PProceduralTextures.h"

#include <cmath>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/data/PTextureLoader.h"

namespace Zaviz {
namespace Extra {

namespace {

// Lets callers pass no result pointer, so that the makers can report without a null check of their
// own.
void store(PResult* out, PResult result)
{
    if (out)
        *out = result;
}

// A component 0..1 as a byte; anything not above 0 (NaN too) is 0.
uint32_t toByte(float component)
{
    const float scaled = component * 255.0f;
    // The range is tested before the conversion because casting a float that does not fit uint32_t
    // is undefined. 0.5 gives 127.5 and so 127; infinity gives 255.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : uint32_t(scaled);
}

// The negated comparison sends NaN to 0 as well, so the result times 255 can be cast to an integer
// without leaving 0..255.
float clampUnit(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// A 2D texture of format 12 without mip levels under a unique name made from
// the base; its texels (null when the local copy cannot be reached: the
// texture is then returned unfilled).
PTexture* makeTexture(PDatabase* database, const char* baseName, uint32_t width, uint32_t height,
                      uint32_t** texels, PResult* result)
{
    *texels = nullptr;
    if (!database) {
        store(result, P_NULL_POINTER);
        return nullptr;
    }
    PUniqueObjectName name(database, PLiteralName{}, baseName);
    // This stays the reported code when no unique name could be made, since createTexture is then
    // not called.
    PResult code = P_OUT_OF_MEMORY;
    PTexture* texture = name.getName() ? createTexture(database, name.getName(), &code) : nullptr;
    if (!texture) {
        store(result, code);
        return nullptr;
    }
    code = texture->initialize(width, height, 1, PTexelFormat::kU8x4, 0);
    // A width or height of 0 is refused here even if initialize accepts it; a failure of
    // initialize keeps its own code.
    if (code == P_OK && (width == 0 || height == 0))
        code = P_INVALID_ARGUMENT;
    if (code != P_OK) {
        delete texture;
        store(result, code);
        return nullptr;
    }
    *texels = static_cast<uint32_t*>(texture->getLevelData(0));
    store(result, P_OK);
    return texture;
}

} // namespace

Vector3 lerpVector3(const Vector3& a, const Vector3& b, float t)
{
    // t is not clamped: values outside 0..1 continue the line beyond a or b.
    return Vector3::add(a, Vector3::scale(Vector3::sub(b, a), t));
}

uint32_t packColorVector(const Vector3& colour)
{
    // Colour (1, 0.5, 0) gives the bytes 255, 127 and 0 and so the texel 0xFF007FFF.
    return packColor(255, toByte(colour.z), toByte(colour.y), toByte(colour.x));
}

PTexture* createCheckerTexture(PDatabase* database, uint32_t width, uint32_t height, uint32_t value,
                               PResult* result)
{
    uint32_t* texels = nullptr;
    PTexture* texture = makeTexture(database, "checker", width, height, &texels, result);
    // Null texels end the loop at once, which covers both a failed and an unfilled texture. The
    // index is widened to size_t before the product, so a large image does not wrap it in 32 bits.
    for (uint32_t i = 0; texels && i < height; ++i)
        for (uint32_t j = 0; j < width; ++j)
            texels[size_t(i) * width + j] = value;
    return texture;
}

PTexture* createCheckerPatternTexture(PDatabase* database, uint32_t width, uint32_t height,
                                      uint32_t squareWidth, uint32_t squareHeight, PResult* result)
{
    // A square side of 0 would divide by zero.
    if (squareWidth == 0 || squareHeight == 0) {
        store(result, P_INVALID_ARGUMENT);
        return nullptr;
    }
    uint32_t* texels = nullptr;
    PTexture* texture = makeTexture(database, "checker", width, height, &texels, result);
    // The periods are 64-bit because doubling a side of 0x80000000 in 32 bits would give 0, and
    // the remainder below would divide by it.
    const uint64_t periodX = uint64_t(squareWidth) * 2;
    const uint64_t periodY = uint64_t(squareHeight) * 2;
    for (uint32_t i = 0; texels && i < height; ++i) {
        const bool lowRow = i % periodY < squareHeight;
        for (uint32_t j = 0; j < width; ++j) {
            const bool lowColumn = j % periodX < squareWidth;
            // With squares of 4 texels, column 5 of row 0 has 5 % 8 = 5, so lowColumn is false
            // while lowRow is true and the texel is 0xF0000000. At column 5 of row 5 both are
            // false and it is 0xF0FFFFFF.
            texels[size_t(i) * width + j] = lowColumn != lowRow ? 0xF0000000u : 0xF0FFFFFFu;
        }
    }
    return texture;
}

PTexture* createStripeyTexture(PDatabase* database, uint32_t width, uint32_t height, float period,
                               const Vector3& colour0, const Vector3& colour1, bool smooth, PResult* result)
{
    uint32_t* texels = nullptr;
    PTexture* texture = makeTexture(database, "stripey", width, height, &texels, result);
    const uint32_t hard0 = packColorVector(colour0);
    const uint32_t hard1 = packColorVector(colour1);
    for (uint32_t i = 0; texels && i < height; ++i) {
        // One half wave spans period rows. With period 8, row 4 has s = 1: the smooth blend
        // reaches colour1 there, while the hard choice takes colour0. Row 0 has s = 0, which is
        // the middle of the blend or hard colour1.
        const float s = std::sin(float(i) * 3.14159265358979f / period);
        const uint32_t value = smooth ? packColorVector(lerpVector3(colour0, colour1, (s + 1.0f) * 0.5f))
                                      : (s > 0.0f ? hard0 : hard1);
        for (uint32_t j = 0; j < width; ++j)
            texels[size_t(i) * width + j] = value;
    }
    return texture;
}

PTexture* createCelShadedTexture(PDatabase* database, uint32_t width, uint32_t height, const Vector3& colour,
                                 PResult* result)
{
    uint32_t* texels = nullptr;
    PTexture* texture = makeTexture(database, "celshaded", width, height, &texels, result);
    const uint32_t x = uint32_t(clampUnit(colour.x) * 255.0f);
    const uint32_t y = uint32_t(clampUnit(colour.y) * 255.0f);
    const uint32_t z = uint32_t(clampUnit(colour.z) * 255.0f);
    // The channels are divided before packing, so no bits of one spill into its neighbour. A
    // channel of 255 gives 63 for the quarter and, by whole-number division, 63 + 127 = 190 for
    // three quarters.
    const uint32_t quarter = packColor(0xF0, z / 4, y / 4, x / 4);
    const uint32_t threeQuarter = packColor(0xF0, z / 4 + z / 2, y / 4 + y / 2, x / 4 + x / 2);
    const uint32_t full = packColor(0xF0, z, y, x);
    // The bounds are cut to whole columns: width 10 gives 5 and 7, so columns 0 to 4 are the
    // darkest, 5 and 6 the middle tone and 7 to 9 the full colour.
    const uint32_t half = uint32_t(float(width) * 0.5f);
    const uint32_t threeQuarters = uint32_t(float(width) * 0.75f);
    for (uint32_t i = 0; texels && i < height; ++i) {
        for (uint32_t j = 0; j < width; ++j)
            texels[size_t(i) * width + j] = j < half ? quarter : j < threeQuarters ? threeQuarter : full;
    }
    return texture;
}

PTexture* createNoiseTexture(PDatabase* database, uint32_t width, uint32_t height, PResult* result)
{
    uint32_t* texels = nullptr;
    PTexture* texture = makeTexture(database, "noiseTexture", width, height, &texels, result);
    // The setters below need a texture, so a failed creation leaves here; makeTexture has stored
    // its code already.
    if (!texture)
        return nullptr;
    texture->setAutomipmap(false);
    texture->setMinFilter(0);
    texture->setMagFilter(0);
    texture->setWrapS(1);
    texture->setWrapT(1);
    uint32_t state = 0;
    for (uint32_t i = 0; texels && i < height; ++i) {
        for (uint32_t j = 0; j < width; ++j) {
            // The unsigned arithmetic wraps modulo 2^32 by design. Each texel continues from the
            // state of the one before, so the row-by-row order is part of the image.
            state = state * 214013u + 2531011u;
            // The shift varies along the diagonals from 0 to 6 bits. The first state is 2531011,
            // whose upper half is 38, so texel (0, 0) has the value 38.
            const uint32_t value = (((state >> 16) & 0x7FFFu) >> ((i + j) % 7)) % 256;
            // Copies the byte into the four channels, the top one included; as value is below 256
            // nothing carries over. 38 becomes 0x26262626.
            texels[size_t(i) * width + j] = value * 0x01010101u;
        }
    }
    return texture;
}

PCubeMapTexture* createCubeMapTexture(PDatabase* database, const char* const* faces, const char* name,
                                      PResult* result)
{
    bool named = faces && name && database;
    for (uint32_t i = 0; named && i < 6; ++i)
        named = faces[i] != nullptr;
    if (!named) {
        store(result, P_NULL_POINTER);
        return nullptr;
    }
    PResult code = P_OK;
    // The name is used as given, unlike the made textures' names. From here on a failure has to
    // delete the cube as well.
    PCubeMapTexture* cube = createAndAddObject<PCubeMapTexture>(database, name, &code);
    if (!cube) {
        store(result, code);
        return nullptr;
    }
    cube->setMinFilter(1);
    for (uint32_t i = 0; code == P_OK && i < 6; ++i) {
        PObject* object = loadTexture(faces[i], database, &code);
        PTexture* face = asTexture(object);
        if (!face) {
            // Something may have loaded that is not a texture: it is freed, and P_WRONG_TYPE
            // stands in for the loader's success. A failed load keeps the loader's code.
            delete object;
            if (code == P_OK)
                code = P_WRONG_TYPE;
            break;
        }
        if (i == 0) {
            // The first face fixes the size and format that the other five are measured against.
            code = cube->initialize(face->getWidth(), face->getHeight(), 1, face->getTexelFormat(), 0);
        } else if (face->getWidth() != cube->getWidth() || face->getHeight() != cube->getHeight() ||
                   face->getTexelFormat() != cube->getTexelFormat()) {
            // A face of another size or format would not fit the cube's
            // face: the assembly ends here.
            printMessage("Zaviz::Extra::createCubeMapTexture : Either cubemap faces are not the same "
                         "dimensions or texel formats do not match");
            code = P_INVALID_ARGUMENT;
        }
        if (code == P_OK) {
            // Equal sizes and formats: the face's level 0 fills the cube's.
            const void* source = face->getImageData(0, 0);
            code = source ? cube->setImageData(i, source, 0) : P_NOT_INITIALISED;
        }
        // The loaded face serves just as a source for this round, so it goes whether or not its
        // copy succeeded.
        delete face;
    }
    if (code != P_OK) {
        delete cube;
        store(result, code);
        return nullptr;
    }
    store(result, P_OK);
    return cube;
}

} // namespace Extra
} // namespace Zaviz
