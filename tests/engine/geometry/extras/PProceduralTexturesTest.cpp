// The procedural textures hold their patterns texel by texel, the noise is
// the same from call to call, and a cube map is refused whole when a face
// does not match the first.
#include "engine/geometry/extras/PProceduralTextures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../GeometryFixtures.h"
#include "engine/core/io/PStream.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/data/PTextureLoader.h"
#include "tests/support/TempDir.h"

// This file's own names, apart from those of the files built with it.
namespace pproceduraltexturestest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

// Copies level 0 as one 32-bit word per texel, so it suits only textures of four bytes a texel.
// The texture must not be null; one without level data gives an empty vector, which then fails the
// caller's comparison instead of being read.
std::vector<uint32_t> texels(PTexture* texture)
{
    const auto* data = static_cast<const uint32_t*>(texture->getLevelData(0));
    if (!data)
        return {};
    return std::vector<uint32_t>(data, data + size_t(texture->getWidth()) * texture->getHeight());
}

// Face files of the tests: width, height and the byte every texel byte
// takes, a texture of format 12.
PObject* loadFace(PStream* stream, PDatabase* database)
{
    uint8_t header[3] = {};
    // A file shorter than three bytes is refused before a texture is made, so this path has
    // nothing to free.
    if (stream->read(header, 3) != 3)
        return nullptr;
    PTexture* texture = createTexture(database, "face", nullptr);
    // One branch serves both failures: the pointer is tested before initialize is called on it,
    // and deleting null does nothing.
    if (!texture || texture->initialize(header[0], header[1], 1, PTexelFormat::kU8x4, 0) != P_OK) {
        delete texture;
        return nullptr;
    }
    auto* bytes = static_cast<uint8_t*>(texture->getLevelData(0));
    // Fills the whole image, 16 bytes for a face of 2 x 2 texels. Without level data the loop ends
    // at once and the texture is returned unfilled.
    for (uint64_t i = 0; bytes && i < texture->getImageSize(); ++i)
        bytes[i] = header[2];
    return texture;
}

} // namespace

TEST(PProceduralTextures, PatternsHoldTheirTexels)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    EXPECT_EQ(Extra::packColor(0x12, 0x34, 0x56, 0x78), 0x12345678u);
    // x lands in the lowest byte and z in the third, under a top byte of FF: 1.0 gives FF, 0.5
    // gives 127.5 cut to 7F, and -2.0 is held at 00.
    EXPECT_EQ(Extra::packColorVector(Vector3::constructXYZ(1.0f, 0.5f, -2.0f)), 0xFF007FFFu);

    // Starts as a failure, so the P_OK expected below has to come from the call.
    PResult result = P_SYSTEM_ERROR;
    PTexture* blank = Extra::createCheckerTexture(db, 1, 1, 0, &result);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_EQ(texels(blank), std::vector<uint32_t>{0u});
    EXPECT_EQ(blank->getTexelFormat(), uint32_t(PTexelFormat::kU8x4));
    EXPECT_EQ(blank->getNumberMipMapLevels(), 0u);
    PTexture* second = Extra::createCheckerTexture(db, 2, 1, 0x11223344u);
    ASSERT_NE(second, nullptr);
    EXPECT_STRNE(second->getName(), blank->getName()) << "a unique name";
    EXPECT_EQ(texels(second), (std::vector<uint32_t>{0x11223344u, 0x11223344u}));

    constexpr uint32_t W = 0xF0FFFFFFu, B = 0xF0000000u;
    PTexture* pattern = Extra::createCheckerPatternTexture(db, 3, 2, 1, 1);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(texels(pattern), (std::vector<uint32_t>{W, B, W, B, W, B}));
    pattern = Extra::createCheckerPatternTexture(db, 5, 3, 2, 2);
    ASSERT_NE(pattern, nullptr);
    // The colour follows the parity of x / 2 + y / 2: texel (2, 2) gives 1 + 1, even, so W, while
    // (0, 2) gives 0 + 1, odd, so B. The width of 5 cuts the last square of each row to one texel.
    EXPECT_EQ(texels(pattern), (std::vector<uint32_t>{W, W, B, B, W, W, W, B, B, W, B, B, W, W, B}));
    EXPECT_EQ(Extra::createCheckerPatternTexture(db, 4, 4, 0, 1, &result), nullptr);
    EXPECT_EQ(result, P_INVALID_ARGUMENT) << "a square of no width";

    // Rows at sin(i pi / 2) = 0, 1, 0, -1: hard stripes take colour 0 only
    // where it is above 0; smooth ones blend half, all, half, none of it.
    const Vector3 red = Vector3::constructXYZ(1, 0, 0);
    const Vector3 blue = Vector3::constructXYZ(0, 0, 1);
    PTexture* hard = Extra::createStripeyTexture(db, 1, 4, 2.0f, red, blue, false);
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(texels(hard), (std::vector<uint32_t>{0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u}));
    PTexture* smooth = Extra::createStripeyTexture(db, 1, 4, 2.0f, red, blue, true);
    ASSERT_NE(smooth, nullptr);
    const std::vector<uint32_t> blended = texels(smooth);
    ASSERT_EQ(blended.size(), 4u);
    // Half of each colour is 127.5, cut to 7F. At sine 1 the smooth pattern holds the second
    // colour, blue, where the hard one holds red. Row 2 is left out: its sine is taken at a
    // rounded pi, which can tip the half either way.
    EXPECT_EQ(blended[0], 0xFF7F007Fu);
    EXPECT_EQ(blended[1], 0xFFFF0000u);
    EXPECT_EQ(blended[3], 0xFF0000FFu);

    // c = 200, 100, 0: quarter 50, 25; three quarters 150, 75.
    PTexture* cel =
        Extra::createCelShadedTexture(db, 4, 1, Vector3::constructXYZ(200.0f / 255, 100.5f / 255, -1));
    ASSERT_NE(cel, nullptr);
    // Texels 0 and 1 take the quarter shade, texel 2 three quarters and texel 3 the full colour.
    // The green of 100.5 keeps float rounding from cutting it to 99, and the blue of -1 is held at
    // 0.
    EXPECT_EQ(texels(cel), (std::vector<uint32_t>{0xF0001932u, 0xF0001932u, 0xF0004B96u, 0xF00064C8u}));
}

TEST(PProceduralTextures, NoiseIsTheSameEveryTime)
{
    ScopedDatabase database;
    PTexture* a = Extra::createNoiseTexture(database.get(), 8, 8);
    PTexture* b = Extra::createNoiseTexture(database.get(), 8, 8);
    ASSERT_TRUE(a && b);
    // Both textures come from consecutive calls, so noise state carried over from the first call
    // would show up here as a difference.
    EXPECT_EQ(texels(a), texels(b));
    // The first texel: state 2531011, bits 16..30 are 38, shifted by 0.
    EXPECT_EQ(texels(a)[0], 38u * 0x01010101u);
    EXPECT_EQ(a->getMinFilter(), 0u);
    EXPECT_EQ(a->getWrapS(), 1u);
    EXPECT_EQ(a->getWrapT(), 1u);
    EXPECT_FALSE(a->getAutomipmap());
}

TEST(PProceduralTextures, CubeMapsTakeSixMatchingFacesOnly)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PTextureLoader loader("TestFaces", &loadFace, 1);
    ASSERT_EQ(PTextureLoader::registerLoader(&loader), P_OK);
    qorvtest::TempDir folder;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i)
        names.push_back(folder.Write("face" + std::to_string(i), std::string{2, 2, char(i + 1)}));
    // Entries 0 to 5 are the matching faces; this one becomes entry 6 and the large one entry 7,
    // the numbers the refusal table uses. The braces make a string of three bytes, not a count and
    // a character.
    names.push_back(folder.Write("small", std::string{1, 2, 9}));
    names.push_back(folder.Write("large", std::string{4, 4, 9}));
    // Lists the six paths with one swapped for names[by]; -1 swaps none. The pointers belong to
    // the strings in names, so a list must not be used after names is changed.
    auto faces = [&](int replaced, size_t by) {
        std::vector<const char*> list;
        for (int i = 0; i < 6; ++i)
            list.push_back(names[i == replaced ? by : size_t(i)].c_str());
        return list;
    };

    PResult result = P_SYSTEM_ERROR;
    PCubeMapTexture* cube = Extra::createCubeMapTexture(db, faces(-1, 0).data(), "cube", &result);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_EQ(cube->getWidth(), 2u);
    EXPECT_EQ(cube->getMinFilter(), 1u);
    for (uint32_t f = 0; f < 6; ++f) {
        const auto* bytes = static_cast<const uint8_t*>(cube->getImageData(f, 0));
        ASSERT_NE(bytes, nullptr);
        // Byte 15 is the last of a 2 x 2 face, and the value f + 1 shows that the faces were
        // stored in the order of the list.
        EXPECT_EQ(bytes[15], f + 1) << "face " << f;
    }

    // An expected P_OK does not mean success here: it marks the row whose answer is the one
    // loadTexture gives for a missing file.
    const struct {
        const char* label;
        int replaced;
        size_t by;
        PResult expected;
        bool mismatch;
    } refusals[] = {
        {"a smaller second face", 1, 6, P_INVALID_ARGUMENT, true},
        {"a larger last face", 5, 7, P_INVALID_ARGUMENT, true},
        {"a face file that is not there", 3, 99, P_OK, false},
    };
    // A missing face gives the loaders' own answer.
    const std::string missing = folder.File("missing");
    PResult notLoaded = P_OK;
    EXPECT_EQ(loadTexture(missing.c_str(), db, &notLoaded), nullptr);
    EXPECT_NE(notLoaded, P_OK);
    // Keeps the eight real paths and fills entries 8 to 99 with the missing one, so that index 99
    // of the table is in range.
    names.resize(100, missing);
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.label);
        CapturePrint print;
        // Reset for each row, so an error left by the row before cannot pass for this one's.
        result = P_OK;
        EXPECT_EQ(Extra::createCubeMapTexture(db, faces(c.replaced, c.by).data(), "refused", &result),
                  nullptr);
        EXPECT_EQ(result, c.expected == P_OK ? notLoaded : c.expected);
        // A refused cube map must leave no object of its name behind in the database.
        EXPECT_EQ(db->findObject("refused"), nullptr);
        EXPECT_EQ(
            print.text.find("Zaviz::Extra::createCubeMapTexture : Either cubemap faces are not the same "
                            "dimensions or texel formats do not match") != std::string::npos,
            c.mismatch)
            << print.text;
    }
    std::vector<const char*> withNull = faces(-1, 0);
    withNull[2] = nullptr;
    EXPECT_EQ(Extra::createCubeMapTexture(db, withNull.data(), "refused", &result), nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);
    EXPECT_EQ(Extra::createCubeMapTexture(db, faces(-1, 0).data(), nullptr, &result), nullptr);
    EXPECT_EQ(result, P_NULL_POINTER);
    // Has to come before the end of the test, as the registry was given the address of a local
    // loader.
    PTextureLoader::unregisterLoader(&loader);
}

} // namespace pproceduraltexturestest
