// Rasterised strings moved into textures: a text's own "u8x4" texture and a
// styled text's borrowed 8-bit texture, cut at its edges.
#include "engine/render/text/PTextTexture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "RenderFixtures.h"
#include "TextFixtures.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/text/PUtilityText.h"

// This file's own names, apart from those of the files built with it.
namespace ptexttexturetest {

using namespace Zaviz;
using namespace qorvtest;

// Checks the two ways a rasterised string leaves the font's buffer. In both, rasterize must run
// first, because the copying functions read whatever the font's buffer holds. fillTextTexture
// gives the texture the string's own size and writes white texels with the coverage as alpha.
// copyTextIntoTexture keeps the size of an 8-bit texture, clears and fills it, and reports how far
// the string reaches as texture coordinates. The buffer has a fixed row length, so its rows are
// stepped differently from the texture's.
TEST(TextTexture, OwnTextureTakesTheStringSizeWithCoverageAsAlpha)
{
    ScopedDatabase database("TextTextureOwn");
    PFont* font = makeSansFont(database.get(), 28);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->rasterize("Quad"), P_OK);
    auto* texture = make<PTexture>(database.get(), "texture");
    ASSERT_TRUE(texture);
    ASSERT_EQ(fillTextTexture(texture, font), P_OK);
    EXPECT_EQ(texture->getTexelFormat(), PTexelFormat::kU8x4);
    ASSERT_EQ(texture->getWidth(), uint32_t(font->getWidth()));
    ASSERT_EQ(texture->getHeight(), uint32_t(font->getHeight()));
    EXPECT_EQ(texture->getNumberMipMapLevels(), 0u);
    const auto* texels = static_cast<const uint8_t*>(texture->getLevelData(0));
    ASSERT_TRUE(texels);
    uint32_t covered = 0;
    for (uint32_t y = 0; y < texture->getHeight(); ++y) {
        for (uint32_t x = 0; x < texture->getWidth(); ++x) {
            // Texture rows are packed at width * 4 bytes, while the font's buffer keeps
            // kBufferWidth bytes a row whatever the string's width is.
            const uint8_t* texel = texels + (y * texture->getWidth() + x) * 4;
            // The AND is 255 only if red, green and blue are all 255, so the glyph shape lives in
            // alpha alone.
            ASSERT_EQ(texel[0] & texel[1] & texel[2], 255);
            ASSERT_EQ(texel[3], font->getBuffer()[y * PUtilityText::kBufferWidth + x]);
            covered += texel[3] != 0;
        }
    }
    // Without this, a blank buffer copied into a blank texture would pass the comparison above.
    EXPECT_GT(covered, 50u);
    EXPECT_GT(computeTextAspect(font), 1.0f);
}

// Covers both sides of the size rule with one expected-value formula: inside the string the
// buffer's byte, beyond it zero.
TEST(TextTexture, BorrowedTextureIsClearedFilledAndCutAtItsEdges)
{
    ScopedDatabase database("TextTextureBorrowed");
    PFont* font = makeSansFont(database.get(), 24);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->rasterize("Wide enough"), P_OK);
    const uint32_t width = uint32_t(font->getWidth());
    const uint32_t height = uint32_t(font->getHeight());
    struct Case {
        const char* label;
        uint32_t textureWidth;
        uint32_t textureHeight;
    };
    const Case cases[] = {
        {"larger than the string", width * 2, height * 2},
        {"narrower and lower than the string", width / 4, height / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The label is also the object's name, which lets the last part of the test find the small
        // texture again.
        auto* texture = make<PTexture>(database.get(), c.label);
        ASSERT_TRUE(texture);
        texture->setAutomipmap(false);
        ASSERT_EQ(texture->initialize2D(c.textureWidth, c.textureHeight, PTexelFormat::kU8, 0), P_OK);
        auto* image = static_cast<uint8_t*>(texture->getLevelData(0));
        ASSERT_TRUE(image);
        // Filled with a value other than zero, so that texels beyond the string are seen to be
        // cleared and not just left alone.
        std::memset(image, 0x77, size_t(c.textureWidth) * c.textureHeight);
        float u = 0.0f;
        float v = 0.0f;
        ASSERT_EQ(copyTextIntoTexture(texture, font, &u, &v), P_OK);
        // The used width is a fraction of the string's width. Multiplied by that width it gives
        // texels, and the division rescales them to the texture: a texture twice as wide halves
        // the fraction.
        EXPECT_FLOAT_EQ(u, font->getUsedWidth() * float(width) / float(c.textureWidth));
        EXPECT_FLOAT_EQ(v, font->getUsedHeight() * float(height) / float(c.textureHeight));
        for (uint32_t y = 0; y < c.textureHeight; ++y) {
            for (uint32_t x = 0; x < c.textureWidth; ++x) {
                const uint8_t expected =
                    x < width && y < height ? font->getBuffer()[y * PUtilityText::kBufferWidth + x] : 0;
                ASSERT_EQ(image[y * c.textureWidth + x], expected) << x << "," << y;
            }
        }
    }
    // Cut: the text reaches past the texture in both directions.
    float u = 0.0f;
    float v = 0.0f;
    auto* small = static_cast<PTexture*>(database->findObject(cases[1].label));
    ASSERT_EQ(copyTextIntoTexture(small, font, &u, &v), P_OK);
    // The texture is a quarter of the string's width and half its height, so u is about four times
    // the used width and v twice the used height.
    EXPECT_GT(u, 1.0f);
    EXPECT_GT(v, 1.0f);
}

// Each refusal has its own result code, and the coordinates must stay as the caller left them.
TEST(TextTexture, BorrowedTextureWithoutImageOrOfWiderTexelsIsRefused)
{
    ScopedDatabase database("TextTextureRefused");
    PFont* font = makeSansFont(database.get(), 12);
    ASSERT_TRUE(font);
    ASSERT_EQ(font->rasterize("x"), P_OK);
    // No successful copy yields -1, so the value shows whether a refused call wrote to its
    // outputs.
    float u = -1.0f;
    float v = -1.0f;

    auto* deviceOnly = make<PTexture>(database.get(), "deviceOnly");
    ASSERT_EQ(deviceOnly->initialize2D(64, 16, PTexelFormat::kU8, 0), P_OK);
    // Drops the image while the texture object remains, so there is nothing to write into.
    deviceOnly->releaseLocalData();
    ASSERT_EQ(deviceOnly->getLevelData(0), nullptr);
    EXPECT_EQ(copyTextIntoTexture(deviceOnly, font, &u, &v), P_NOT_INITIALISED);

    auto* colour = make<PTexture>(database.get(), "colour");
    ASSERT_EQ(colour->initialize2D(64, 16, PTexelFormat::kU8x4, 0), P_OK);
    // Coverage is one byte a texel and cannot be laid into texels of four bytes.
    EXPECT_EQ(copyTextIntoTexture(colour, font, &u, &v), P_INVALID_ARGUMENT);
    EXPECT_EQ(u, -1.0f);
    EXPECT_EQ(copyTextIntoTexture(nullptr, font, &u, &v), P_NULL_POINTER);
}

} // namespace ptexttexturetest
