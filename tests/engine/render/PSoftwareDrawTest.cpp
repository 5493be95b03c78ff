#include "engine/render/PSoftwareDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/PApplicationRenderHooks.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"

// This file's own names, apart from those of the files built with it.
namespace psoftwaredrawtest {

using Zaviz::PRecordingRenderInterface;
using Zaviz::PRenderInterface;

namespace {

Vector4 V(float x, float y, float z = 0.0f, float w = 1.0f)
{
    return Vector4::constructXYZW(x, y, z, w);
}

// The framebuffer as readFramebuffer gives it (bottom row first), turned
// into a picture with the top row first: one character a pixel, 'R' red,
// 'W' white, 'c' the clear colour, '?' anything else.
std::string Picture(PRecordingRenderInterface& device)
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    EXPECT_EQ(device.getFramebufferReadSize(width, height, pitch), Zaviz::P_OK);
    std::vector<uint8_t> pixels(size_t(pitch) * height);
    EXPECT_EQ(device.readFramebuffer(pixels.data()), Zaviz::P_OK);
    const uint32_t clear = device.GetClearColourWord();
    std::string picture;
    for (uint32_t row = height; row-- > 0;) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &pixels[size_t(row) * pitch + x * 3];
            const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            if (rgb == 0xFF0000)
                picture += 'R';
            else if (rgb == 0xFFFFFF)
                picture += 'W';
            else if (rgb == (clear & 0xFFFFFF))
                picture += 'c';
            else
                picture += '?';
        }
        picture += '\n';
    }
    return picture;
}

} // namespace

TEST(PSoftwareDraw, DebugDrawsReachTheFramebufferInsideViewportAndScissor)
{
    PRecordingRenderInterface device(4, 4);
    device.initialize(nullptr);
    ASSERT_TRUE(device.clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth));
    const Vector4 red = V(1.0f, 0.0f, 0.0f, 1.0f);
    const Vector4 colours[4] = {red, red, red, red};

    // The left half of the view as a quad.
    const Vector4 leftHalf[4] = {V(-1, -1), V(0, -1), V(0, 1), V(-1, 1)};
    EXPECT_EQ(
        device.debugDrawColored(PRenderInterface::kPrimitiveQuads, leftHalf, colours, nullptr, 4, nullptr),
        Zaviz::P_OK);
    EXPECT_EQ(Picture(device), "RRcc\nRRcc\nRRcc\nRRcc\n");

    // The scissor counts rows from the bottom edge: the lower half only.
    device.clear(PRenderInterface::kClearColour);
    device.setScissor(0, 0, 4, 2);
    const Vector4 whole[4] = {V(-1, -1), V(1, -1), V(1, 1), V(-1, 1)};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    device.debugDraw(PRenderInterface::kPrimitiveTriangles, whole, red, indices, 6, nullptr);
    EXPECT_EQ(Picture(device), "cccc\ncccc\nRRRR\nRRRR\n");

    // A matrix moves the positions: the left half shifted right by half the
    // view lands in the middle columns.
    device.clear(PRenderInterface::kClearColour);
    device.setViewport(0, 0, 4, 4);
    Matrix4 shift =
        Matrix4::constructFromColumns(V(1, 0, 0, 0), V(0, 1, 0, 0), V(0, 0, 1, 0), V(0.5f, 0, 0, 1));
    device.debugDrawColored(PRenderInterface::kPrimitiveQuads, leftHalf, colours, nullptr, 4, &shift);
    EXPECT_EQ(Picture(device), "cRRc\ncRRc\ncRRc\ncRRc\n");

    // A see-through colour blends over the frame.
    device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device.clear(PRenderInterface::kClearColour);
    device.debugDraw(PRenderInterface::kPrimitiveTriangles, whole, V(1.0f, 1.0f, 1.0f, 0.25f), indices, 6,
                     nullptr);
    EXPECT_EQ(device.GetPixel(0, 0)[0], 64);

    // While a texture is the colour target the window's buffer is left alone.
    qorvtest::ScopedDatabase database;
    Zaviz::PTexture* target = qorvtest::make<Zaviz::PTexture>(database.get(), "target");
    ASSERT_EQ(target->initialize2D(4, 4, Zaviz::PTexelFormat::kU8x4, 0), Zaviz::P_OK);
    device.setColorTarget(0, target, 0, 0, 0);
    device.debugDraw(PRenderInterface::kPrimitiveTriangles, whole, red, indices, 6, nullptr);
    device.setColorTarget(0, nullptr, 0, 0, 0);
    EXPECT_EQ(device.GetPixel(0, 0)[0], 64);

    EXPECT_EQ(
        device.debugDrawColored(PRenderInterface::kPrimitiveQuads, nullptr, colours, nullptr, 4, nullptr),
        Zaviz::P_NULL_POINTER);
}

// An index list may name fewer vertices than the arrays hold (the right
// half's quad of the eight vertices here); an index past the arrays'
// vertex count, or an unindexed draw reading past it, is refused and draws
// nothing.
TEST(PSoftwareDraw, DebugDrawIndicesAreCheckedAgainstTheVerticesTheArraysHold)
{
    PRecordingRenderInterface device(4, 4);
    device.initialize(nullptr);
    const Vector4 red = V(1.0f, 0.0f, 0.0f, 1.0f);
    const Vector4 halves[8] = {V(-1, -1), V(0, -1), V(0, 1), V(-1, 1), V(0, -1), V(1, -1), V(1, 1), V(0, 1)};
    const Vector4 colours[8] = {red, red, red, red, red, red, red, red};
    const float uv[16] = {};
    const uint32_t rightHalf[6] = {4, 5, 6, 4, 6, 7};
    const uint32_t pastTheArrays[6] = {4, 5, 6, 4, 6, 8};
    const std::string drawn = "ccRR\nccRR\nccRR\nccRR\n";
    const std::string untouched = "cccc\ncccc\ncccc\ncccc\n";
    struct Case {
        const char* what;
        const uint32_t* indices;
        uint32_t count;
        uint32_t vertexCount;
        Zaviz::PResult expected;
    };
    const Case cases[] = {
        {"six indices into eight vertices", rightHalf, 6, 8, Zaviz::P_OK},
        {"no vertex count: as many as indices", rightHalf, 6, 0, Zaviz::P_INVALID_ARGUMENT},
        {"an index at the vertex count", pastTheArrays, 6, 8, Zaviz::P_INVALID_ARGUMENT},
        {"unindexed, more vertices than held", nullptr, 8, 4, Zaviz::P_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        const std::string expected = c.expected == Zaviz::P_OK ? drawn : untouched;
        device.clear(PRenderInterface::kClearColour);
        EXPECT_EQ(device.debugDraw(PRenderInterface::kPrimitiveTriangles, halves, red, c.indices, c.count,
                                   nullptr, c.vertexCount),
                  c.expected)
            << c.what;
        EXPECT_EQ(Picture(device), expected) << c.what;
        device.clear(PRenderInterface::kClearColour);
        EXPECT_EQ(device.debugDrawColored(PRenderInterface::kPrimitiveTriangles, halves, colours, c.indices,
                                          c.count, nullptr, c.vertexCount),
                  c.expected)
            << c.what;
        EXPECT_EQ(Picture(device), expected) << c.what;
        device.clear(PRenderInterface::kClearColour);
        EXPECT_EQ(device.debugDrawColoredTextured(PRenderInterface::kPrimitiveTriangles, halves, colours, uv,
                                                  nullptr, c.indices, c.count, c.vertexCount),
                  c.expected)
            << c.what;
        EXPECT_EQ(Picture(device), expected) << c.what;
    }
}

TEST(PSoftwareDraw, DebugDrawsTestAndWriteDepthAsTheStateSays)
{
    PRecordingRenderInterface device(2, 1);
    device.initialize(nullptr);
    device.setClearDepth(1.0f);
    device.clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    device.setDepthTest(true, 1); // LESS
    const Vector4 nearQuad[4] = {V(-1, -1, 0.25f), V(0, -1, 0.25f), V(0, 1, 0.25f), V(-1, 1, 0.25f)};
    const Vector4 farQuad[4] = {V(-1, -1, 0.5f), V(1, -1, 0.5f), V(1, 1, 0.5f), V(-1, 1, 0.5f)};
    device.debugDraw(PRenderInterface::kPrimitiveQuads, nearQuad, V(1, 0, 0, 1), nullptr, 4, nullptr);
    device.debugDraw(PRenderInterface::kPrimitiveQuads, farQuad, V(1, 1, 1, 1), nullptr, 4, nullptr);
    EXPECT_EQ(Picture(device), "RW\n") << "the nearer red stays in front";
    // A see-through draw writes no depth: the white behind it still passes.
    device.clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    device.debugDraw(PRenderInterface::kPrimitiveQuads, nearQuad, V(1, 0, 0, 0.5f), nullptr, 4, nullptr);
    device.debugDraw(PRenderInterface::kPrimitiveQuads, farQuad, V(1, 1, 1, 1), nullptr, 4, nullptr);
    EXPECT_EQ(Picture(device), "WW\n");
}

TEST(PSoftwareDraw, AGlyphDrawnWithTheFontTextureCopiesItsCell)
{
    // The font image in a texture as the debug text renderer makes it, and
    // the glyph 'A' drawn over a view of exactly one cell with the texture
    // coordinates the debug text uses: every ink texel gives a white pixel,
    // every empty one leaves the clear colour.
    qorvtest::ScopedDatabase database;
    Zaviz::PTexture* font = qorvtest::make<Zaviz::PTexture>(database.get(), "consoleTexture");
    font->setAutomipmap(false);
    ASSERT_EQ(font->initialize2D(128, 128, Zaviz::PTexelFormat::kU8x4, 0), Zaviz::P_OK);
    uint8_t* texels = static_cast<uint8_t*>(font->getImageData(0, 0));
    ASSERT_NE(texels, nullptr);
    const uint8_t* image = Zaviz::getDebugFontImage();
    for (uint32_t i = 0; i < 128 * 128; ++i)
        std::memset(texels + i * 4, image[i], 4);

    for (uint32_t filter : {0u, 1u}) {
        font->setMagFilter(filter);
        PRecordingRenderInterface device(8, 9);
        device.initialize(nullptr);
        device.clear(PRenderInterface::kClearColour);
        const uint32_t c = 'A';
        const float u0 = 8.0f * (c % 16) / 128.0f;
        const float u1 = (8.0f * (c % 16) + 8.0f) / 128.0f;
        const float v0 = (9.0f * (c / 16 - 2) + 1.0f) / 128.0f;
        const float v1 = (9.0f * (c / 16 - 2) + 10.0f) / 128.0f;
        const Vector4 positions[6] = {V(-1, 1), V(1, 1), V(1, -1), V(-1, 1), V(1, -1), V(-1, -1)};
        const float uvs[12] = {u0, v0, u1, v0, u1, v1, u0, v0, u1, v1, u0, v1};
        const Vector4 white = V(1, 1, 1, 1);
        const Vector4 colours[6] = {white, white, white, white, white, white};
        device.debugDrawColoredTextured(PRenderInterface::kPrimitiveTriangles, positions, colours, uvs, font,
                                        nullptr, 6);
        std::string expected;
        for (uint32_t y = 0; y < 9; ++y) {
            for (uint32_t x = 0; x < 8; ++x)
                expected += image[(19 + y) * 128 + 8 + x] ? 'W' : 'c';
            expected += '\n';
        }
        EXPECT_NE(expected.find('W'), std::string::npos);
        EXPECT_EQ(Picture(device), expected) << "filter " << filter;
    }
}

TEST(PSoftwareDraw, ATextureDrawnOnAScreenRectangleKeepsItsTopRowAtTheTop)
{
    // A 2 x 2 texture, red and white on top, white and red below, drawn over
    // the right half of a 4 x 2 view with point sampling.
    qorvtest::ScopedDatabase database;
    Zaviz::PTexture* texture = qorvtest::make<Zaviz::PTexture>(database.get(), "checks");
    texture->setAutomipmap(false);
    ASSERT_EQ(texture->initialize2D(2, 2, Zaviz::PTexelFormat::kU8x4, 0), Zaviz::P_OK);
    texture->setMagFilter(0);
    const uint8_t texels[16] = {255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255};
    std::memcpy(texture->getImageData(0, 0), texels, sizeof texels);
    PRecordingRenderInterface device(4, 2);
    device.initialize(nullptr);
    device.clear(PRenderInterface::kClearColour);
    EXPECT_EQ(device.debugDrawTexture(texture, 0.5f, 0.0f, 1.0f, 1.0f), Zaviz::P_OK);
    EXPECT_EQ(Picture(device), "ccRW\nccWR\n");
    EXPECT_EQ(device.debugDrawTexture(nullptr, 0.0f, 0.0f, 1.0f, 1.0f), Zaviz::P_OK);
    EXPECT_EQ(Picture(device), "ccRW\nccWR\n");
}

TEST(PSoftwareDraw, ARenderTargetTextureTakesTheDrawsMadeIntoItAndIsSampledAsDrawn)
{
    // A 2 x 2 render target cleared white with red drawn over its top left
    // quarter; the window stays as it was. The texture holds the picture
    // upside down, as a device draws into a texture (its first row is the
    // picture's bottom one), so that drawn with v = 0 at the bottom, as the
    // full-screen draws do, over the right half of the 4 x 2 window it
    // shows the picture the right way up.
    qorvtest::ScopedDatabase database;
    Zaviz::PTexture* target = qorvtest::make<Zaviz::PTexture>(database.get(), "target");
    target->setAutomipmap(false);
    target->setRenderTarget(true);
    ASSERT_EQ(target->initialize2D(2, 2, Zaviz::PTexelFormat::kU8x4, 0), Zaviz::P_OK);
    target->setMagFilter(0);
    PRecordingRenderInterface device(4, 2);
    device.initialize(nullptr);
    device.clear(PRenderInterface::kClearColour);

    ASSERT_EQ(device.setColorTarget(0, target, 0, 0, 0), Zaviz::P_OK);
    device.setClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_TRUE(device.clear(PRenderInterface::kClearColour));
    const Vector4 topLeft[4] = {V(-1, 0), V(0, 0), V(0, 1), V(-1, 1)};
    EXPECT_EQ(
        device.debugDraw(PRenderInterface::kPrimitiveQuads, topLeft, V(1, 0, 0, 1), nullptr, 4, nullptr),
        Zaviz::P_OK);
    ASSERT_EQ(device.setColorTarget(0, nullptr, 0, 0, 0), Zaviz::P_OK);
    device.setClearColor(0.1f, 0.1f, 0.8f, 0.5f);
    EXPECT_EQ(Picture(device), "cccc\ncccc\n") << "the window is not drawn into";
    const PRecordingRenderInterface::DeviceRecord* record = device.FindRecord(target);
    ASSERT_NE(record, nullptr);
    const std::vector<uint8_t> upsideDown = {255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 0,   0,   255, 255, 255, 255, 255};
    EXPECT_EQ(record->bytes, upsideDown);

    const Vector4 rightHalf[4] = {V(0, -1), V(1, -1), V(1, 1), V(0, 1)};
    const Vector4 white = V(1, 1, 1, 1);
    const Vector4 colours[4] = {white, white, white, white};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    EXPECT_EQ(device.debugDrawColoredTextured(PRenderInterface::kPrimitiveQuads, rightHalf, colours, uv,
                                              target, nullptr, 4),
              Zaviz::P_OK);
    EXPECT_EQ(Picture(device), "ccRW\nccWW\n");
}

} // namespace psoftwaredrawtest
