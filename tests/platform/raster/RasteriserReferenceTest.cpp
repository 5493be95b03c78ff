// The rasteriser's fast paths (spans, loops specialised per state, drawing
// bands on threads) against the plain per-pixel model: random draws in every
// state must leave the same bytes in the colour and depth buffers and report
// the same number of pixels written.
#include "platform/raster/Rasteriser.h"
#include "tests/platform/raster/ReferenceRasteriser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace qorv::raster;

namespace {

struct Surface {
    // Rows padded with `padding` bytes; with none, the last row ends where
    // the memory does.
    Surface(uint32_t width, uint32_t height, PixelFormat format, uint32_t seed, uint32_t padding = 5)
        : width(width), height(height), format(format)
    {
        const uint32_t bytes = format == PixelFormat::kRGB8 ? 3 : 4;
        pitch = width * bytes + padding;
        pixels.resize(size_t(pitch) * height);
        depth.resize(size_t(width) * height);
        std::mt19937 random(seed);
        for (uint8_t& byte : pixels)
            byte = uint8_t(random());
        for (float& value : depth)
            value = float(random() % 1001) / 1000.0f;
    }

    Target AsTarget(bool withDepth)
    {
        return Target{pixels.data(), width, height, pitch, format, withDepth ? depth.data() : nullptr};
    }

    uint32_t width;
    uint32_t height;
    PixelFormat format;
    uint32_t pitch = 0;
    std::vector<uint8_t> pixels;
    std::vector<float> depth;
};

struct TextureImage {
    TextureImage(uint32_t width, uint32_t height, PixelFormat format, Filter filter, uint32_t seed)
    {
        const uint32_t bytes = format == PixelFormat::kRGB8 ? 3 : 4;
        texels.resize(size_t(width) * bytes * height);
        std::mt19937 random(seed);
        for (uint8_t& byte : texels)
            byte = uint8_t(random());
        texture = Texture{texels.data(), width, height, width * bytes, format, filter};
    }
    std::vector<uint8_t> texels;
    Texture texture;
};

float Uniform(std::mt19937& random, float low, float high)
{
    return low + (high - low) * float(random() % 1000001) / 1000000.0f;
}

// A vertex around the surface: mostly on it, some past its edges, some
// behind the eye or beyond the far plane, some with perspective, some on
// half-pixel positions so that edges run through pixel centres.
Vertex RandomVertex(std::mt19937& random, float spread, float centreX, float centreY, uint32_t width,
                    uint32_t height)
{
    Vertex vertex;
    const float w = random() % 3 == 0 ? Uniform(random, 0.2f, 4.0f) : 1.0f;
    float x = centreX + Uniform(random, -spread, spread);
    float y = centreY + Uniform(random, -spread, spread);
    if (random() % 3 == 0) {
        x = std::round(x * float(width)) / float(width);
        y = std::round(y * float(height)) / float(height);
    }
    vertex.position[0] = x * w;
    vertex.position[1] = y * w;
    vertex.position[2] = Uniform(random, -0.1f, 1.1f) * w;
    vertex.position[3] = random() % 17 == 0 ? -w : w;
    for (float& channel : vertex.colour)
        channel = Uniform(random, -0.1f, 1.1f);
    const float uvRange = random() % 5 == 0 ? 40.0f : 1.5f;
    vertex.uv[0] = Uniform(random, -uvRange, uvRange);
    vertex.uv[1] = Uniform(random, -uvRange, uvRange);
    return vertex;
}

State RandomState(std::mt19937& random, uint32_t width, uint32_t height, const Texture* textures,
                  int textureCount)
{
    State state;
    state.viewport =
        Rect{int32_t(random() % 7) - 3, int32_t(random() % 7) - 3, int32_t(width), int32_t(height)};
    state.scissorTest = random() % 4 == 0;
    state.scissor = Rect{int32_t(random() % width), int32_t(random() % height), int32_t(random() % width),
                         int32_t(random() % height)};
    state.blend = random() % 2 == 0;
    state.sourceFactor = BlendFactor(random() % 10);
    state.destinationFactor = BlendFactor(random() % 10);
    if (random() % 2 == 0) {
        state.sourceFactor = BlendFactor::kSourceAlpha;
        state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
    }
    state.depthTest = random() % 2 == 0;
    state.depthFunction = Compare(random() % 8);
    state.depthWrites = random() % 3 != 0;
    for (bool& write : state.colourWrites)
        write = random() % 6 != 0;
    state.pointSize = Uniform(random, 0.5f, 4.0f);
    const uint32_t pick = random() % uint32_t(textureCount + 1);
    state.texture = pick == 0 ? nullptr : &textures[pick - 1];
    return state;
}

// Colours whose channels repeat across the corners, as sprites, text and
// grey shading have them: white (1 at every channel), one grey for red,
// green and blue with its own alpha or the same, and channels of 0, -0 and 1.
void ShareColours(std::mt19937& random, std::vector<Vertex>& vertices)
{
    const uint32_t kind = random() % 4;
    for (Vertex& vertex : vertices) {
        const float grey = Uniform(random, -0.1f, 1.1f);
        for (int channel = 0; channel < 4; ++channel) {
            const float zeroOrOne[3] = {0.0f, -0.0f, 1.0f};
            const float value = kind == 0                  ? 1.0f
                                : kind == 3                ? zeroOrOne[random() % 3]
                                : channel < 3 || kind == 2 ? grey
                                                           : vertex.colour[channel];
            vertex.colour[channel] = value;
        }
    }
}

// Depths at the corners at and around the limits the shading loops tell
// apart: +0, -0, the far plane, and a little below it; some random. Texture
// coordinates of +0 and -0 at some corners, which the loops leave out of
// their sums.
void ValuesAtLimits(std::mt19937& random, std::vector<Vertex>& vertices)
{
    const float depths[6] = {0.0f, -0.0f, 1.0f, 1.0f - 0x1p-19f, 1.0f - 0x1p-20f, 0.5f};
    for (Vertex& vertex : vertices) {
        const uint32_t pick = random() % 8;
        if (pick < 6)
            vertex.position[2] = depths[pick] * vertex.position[3];
        for (float& coordinate : vertex.uv) {
            const uint32_t zero = random() % 4;
            if (zero < 2)
                coordinate = zero == 0 ? 0.0f : -0.0f;
        }
    }
}

// Random draws on random surfaces of up to maxWidth x maxHeight pixels,
// each compared with the same draw by the per-pixel model.
void ExpectRandomDrawsMatch(uint32_t seed, int rounds, uint32_t maxWidth, uint32_t maxHeight,
                            uint32_t minVertices = 3, uint32_t maxVertices = 14, bool sharedColours = false,
                            bool valuesAtLimits = false)
{
    std::vector<TextureImage> images;
    images.emplace_back(16, 16, PixelFormat::kRGBA8, Filter::kPoint, 1);
    images.emplace_back(16, 16, PixelFormat::kRGBA8, Filter::kLinear, 2);
    images.emplace_back(13, 7, PixelFormat::kBGRA8, Filter::kLinear, 3);
    images.emplace_back(5, 9, PixelFormat::kRGB8, Filter::kPoint, 4);
    images.emplace_back(64, 32, PixelFormat::kRGB8, Filter::kLinear, 5);
    // Four-byte textures wider than sixteen texels, one of them not a power
    // of two wide or high: linear samples read whole rows of them.
    images.emplace_back(64, 32, PixelFormat::kRGBA8, Filter::kLinear, 6);
    images.emplace_back(40, 23, PixelFormat::kBGRA8, Filter::kLinear, 7);
    std::vector<Texture> textures;
    for (const TextureImage& image : images)
        textures.push_back(image.texture);

    const PixelFormat formats[3] = {PixelFormat::kRGB8, PixelFormat::kRGBA8, PixelFormat::kBGRA8};
    const Primitive primitives[4] = {Primitive::kTriangles, Primitive::kTriangleStrip, Primitive::kQuads,
                                     Primitive::kTriangleFan};
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        const uint32_t width = 1 + random() % maxWidth;
        const uint32_t height = 1 + random() % maxHeight;
        const PixelFormat format = formats[random() % 3];
        const bool withDepth = random() % 4 != 0;
        Surface fast(width, height, format, uint32_t(round));
        Surface plain(width, height, format, uint32_t(round));
        const State state = RandomState(random, width, height, textures.data(), int(textures.size()));
        // Small triangles around one spot, or large ones across the surface
        // (only small ones when there are thousands).
        const bool small = maxVertices > 100 || random() % 2 == 0;
        const float spread = maxVertices > 100 ? Uniform(random, 0.01f, 0.04f)
                             : small           ? Uniform(random, 0.01f, 0.2f)
                                               : Uniform(random, 0.5f, 3.0f);
        std::vector<Vertex> vertices;
        const int vertexCount = int(minVertices + random() % (maxVertices - minVertices + 1));
        float centreX = 0.0f;
        float centreY = 0.0f;
        for (int i = 0; i < vertexCount; ++i) {
            // A new spot every triangle's worth of vertices, near the last one
            // when there are thousands (strips and quads stay small).
            if (i % 3 == 0 && (i == 0 || maxVertices <= 100)) {
                centreX = Uniform(random, -1.0f, 1.0f);
                centreY = Uniform(random, -1.0f, 1.0f);
            } else if (i % 3 == 0) {
                centreX = std::fmod(centreX + 3.0f + Uniform(random, 0.0f, 2.0f * spread), 2.0f) - 1.0f;
                centreY = std::fmod(centreY + 3.0f + Uniform(random, -spread, spread), 2.0f) - 1.0f;
            }
            vertices.push_back(RandomVertex(random, spread, centreX, centreY, width, height));
        }
        if (sharedColours)
            ShareColours(random, vertices);
        if (valuesAtLimits)
            ValuesAtLimits(random, vertices);
        // (No fans of thousands: every one of their triangles is large.)
        const Primitive primitive = primitives[random() % (maxVertices > 100 ? 3 : 4)];
        const uint32_t count = uint32_t(vertices.size());
        const uint32_t fastWritten =
            draw(fast.AsTarget(withDepth), state, primitive, vertices.data(), count, nullptr, count);
        const uint32_t plainWritten = reference::draw(plain.AsTarget(withDepth), state, primitive,
                                                      vertices.data(), count, nullptr, count);
        EXPECT_EQ(fastWritten, plainWritten);
        ASSERT_EQ(fast.pixels, plain.pixels);
        ASSERT_EQ(0, std::memcmp(fast.depth.data(), plain.depth.data(), fast.depth.size() * sizeof(float)));
    }
}

TEST(RasteriserReference, RandomDrawsInEveryStateMatchThePerPixelModelByteForByte)
{
    ExpectRandomDrawsMatch(20261215, 600, 97, 61);
}

// The shading loops share the sums of channels whose corners are alike.
TEST(RasteriserReference, DrawsWithChannelsAlikeAtTheCornersMatchThePerPixelModelByteForByte)
{
    ExpectRandomDrawsMatch(66, 600, 97, 61, 3, 14, true);
    setDrawingThreads(3);
    ExpectRandomDrawsMatch(67, 12, 320, 240, 3, 14, true);
    ExpectRandomDrawsMatch(68, 4, 400, 300, 3200, 4000, true);
    setDrawingThreads(1);
}

// The shading loops skip the depth's clamp, and adding its first product to
// 0, where the corners' depths keep every sum inside 0..1 and from -0, and
// the products of corners whose texture coordinate is a zero.
TEST(RasteriserReference, DrawsWithDepthsAndTextureCoordinatesAtTheLimitsMatchThePerPixelModelByteForByte)
{
    ExpectRandomDrawsMatch(69, 600, 97, 61, 3, 14, true, true);
    ExpectRandomDrawsMatch(70, 300, 97, 61, 3, 14, false, true);
}

// Wide linearly textured quads over a depth buffer striped across each row,
// so that the depth test passes some groups of sixteen pixels of a span
// whole, rejects some whole and splits others, the stripes moving a pixel
// or more from row to row. A span's loop works out a group's depth test and
// texel positions while it finishes the group before, so that a group's
// lanes, depths or texels reaching the next one would show here. White
// corners without perspective, colours, and perspective.
TEST(RasteriserReference, SpansWithGroupsPassedAndRejectedByDepthMatchThePerPixelModelByteForByte)
{
    const TextureImage images[2] = {{64, 32, PixelFormat::kRGBA8, Filter::kLinear, 51},
                                    {40, 23, PixelFormat::kBGRA8, Filter::kLinear, 52}};
    struct Case {
        uint32_t stripe;  // pixels passed, then as many rejected
        uint32_t shift;   // how far the stripes move a row
        bool white;       // white corners, else colours
        bool perspective; // w of 1 to 3 at the corners, else 1
    };
    const Case cases[] = {{16, 0, true, false},  {16, 5, true, false}, {5, 3, true, false},
                          {37, 7, false, false}, {23, 1, false, true}, {48, 16, true, true}};
    const uint32_t width = 203;
    const uint32_t height = 11;
    for (const Case& drawn : cases)
        for (const TextureImage& image : images) {
            SCOPED_TRACE(testing::Message()
                         << "stripe " << drawn.stripe << " shift " << drawn.shift << " white " << drawn.white
                         << " perspective " << drawn.perspective << " texture " << image.texture.width);
            Surface fast(width, height, PixelFormat::kBGRA8, drawn.stripe);
            Surface plain(width, height, PixelFormat::kBGRA8, drawn.stripe);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    fast.depth[y * width + x] = plain.depth[y * width + x] =
                        (x + drawn.shift * y) / drawn.stripe % 2 == 0 ? 1.0f : 0.25f;
            State state;
            state.viewport = Rect{0, 0, int32_t(width), int32_t(height)};
            state.texture = &image.texture;
            state.blend = true;
            state.sourceFactor = BlendFactor::kSourceAlpha;
            state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
            state.depthTest = true;
            state.depthFunction = Compare::kLess;
            // Corners a little past the surface, at depths from 0.3 to 0.6.
            const float corners[4][2] = {{-1.02f, 1.05f}, {1.03f, 1.04f}, {1.01f, -1.06f}, {-1.04f, -1.03f}};
            std::vector<Vertex> vertices;
            for (int i = 0; i < 4; ++i) {
                Vertex vertex;
                const float w = drawn.perspective ? 1.0f + float(i) * 0.6f : 1.0f;
                vertex.position[0] = corners[i][0] * w;
                vertex.position[1] = corners[i][1] * w;
                vertex.position[2] = (0.3f + 0.1f * float(i)) * w;
                vertex.position[3] = w;
                for (int channel = 0; channel < 4; ++channel)
                    vertex.colour[channel] = drawn.white ? 1.0f : 0.2f + 0.15f * float(i + channel);
                vertex.uv[0] = i == 0 || i == 3 ? -0.3f : 2.7f;
                vertex.uv[1] = i < 2 ? 0.1f : 1.4f;
                vertices.push_back(vertex);
            }
            const uint32_t fastWritten =
                draw(fast.AsTarget(true), state, Primitive::kQuads, vertices.data(), 4, nullptr, 4);
            const uint32_t plainWritten = reference::draw(plain.AsTarget(true), state, Primitive::kQuads,
                                                          vertices.data(), 4, nullptr, 4);
            EXPECT_EQ(fastWritten, plainWritten);
            // Some of the span's pixels drawn, some not.
            EXPECT_GT(fastWritten, width * height / 4);
            EXPECT_LT(fastWritten, width * height * 3 / 4);
            ASSERT_EQ(fast.pixels, plain.pixels);
            ASSERT_EQ(0,
                      std::memcmp(fast.depth.data(), plain.depth.data(), fast.depth.size() * sizeof(float)));
        }
}

// Slivers up to 16 columns wide and thousands of rows tall: their edge
// values outgrow 32 bits, so that the narrow loops step them in 64.
TEST(RasteriserReference, TallSliversMatchThePerPixelModelByteForByte)
{
    const TextureImage image(16, 16, PixelFormat::kRGBA8, Filter::kLinear, 11);
    std::mt19937 random(2026);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const uint32_t width = 40;
        const uint32_t height = 1500 + random() % 1500;
        Surface fast(width, height, PixelFormat::kBGRA8, uint32_t(round));
        Surface plain(width, height, PixelFormat::kBGRA8, uint32_t(round));
        State state = RandomState(random, width, height, &image.texture, 1);
        std::vector<Vertex> vertices;
        for (int i = 0; i < 6; ++i) {
            Vertex vertex = RandomVertex(random, 1.0f, 0.0f, 0.0f, width, height);
            const float w = vertex.position[3];
            const float column = 10.0f + float(random() % 17) + Uniform(random, 0.0f, 1.0f);
            vertex.position[0] = (column / float(width) * 2.0f - 1.0f) * w;
            vertex.position[1] = Uniform(random, -4.0f, 4.0f) * w;
            vertices.push_back(vertex);
        }
        const uint32_t count = uint32_t(vertices.size());
        const uint32_t fastWritten =
            draw(fast.AsTarget(true), state, Primitive::kTriangles, vertices.data(), count, nullptr, count);
        const uint32_t plainWritten = reference::draw(plain.AsTarget(true), state, Primitive::kTriangles,
                                                      vertices.data(), count, nullptr, count);
        EXPECT_EQ(fastWritten, plainWritten);
        ASSERT_EQ(fast.pixels, plain.pixels);
        ASSERT_EQ(0, std::memcmp(fast.depth.data(), plain.depth.data(), fast.depth.size() * sizeof(float)));
    }
}

// Grids of small quads (one to nine pixels a side, some of no area or a
// pixel's sliver, some twisted or folded onto themselves, some with one
// half in perspective or of another colour) over linear textures magnified
// and minified, flipped and wrapping past their edges, or white: small
// triangles' samples reach across several texel rows, and a quad's halves
// are drawn together. The same bytes on one thread and on several.
TEST(RasteriserReference, GridsOfSmallTexturedQuadsMatchThePerPixelModelByteForByte)
{
    std::vector<TextureImage> images;
    images.emplace_back(256, 256, PixelFormat::kRGBA8, Filter::kLinear, 21);
    images.emplace_back(8, 8, PixelFormat::kBGRA8, Filter::kLinear, 22);
    images.emplace_back(37, 9, PixelFormat::kRGBA8, Filter::kLinear, 23);
    // White, opaque on its left half: with white corners the colours and
    // blends come out a rounding step above 1 or below 0.
    TextureImage white(16, 16, PixelFormat::kRGBA8, Filter::kLinear, 24);
    for (size_t texel = 0; texel < 16 * 16; ++texel) {
        white.texels[texel * 4] = white.texels[texel * 4 + 1] = white.texels[texel * 4 + 2] = 255;
        if (texel % 16 < 8)
            white.texels[texel * 4 + 3] = 255;
    }
    std::mt19937 random(6601);
    for (uint32_t threads : {1u, 3u}) {
        setDrawingThreads(threads);
        for (int round = 0; round < 24; ++round) {
            SCOPED_TRACE(round);
            const uint32_t width = 150 + random() % 100;
            const uint32_t height = 120 + random() % 80;
            Surface fast(width, height, PixelFormat::kBGRA8, uint32_t(round));
            Surface plain(width, height, PixelFormat::kBGRA8, uint32_t(round));
            State state;
            state.viewport = Rect{0, 0, int32_t(width), int32_t(height)};
            state.texture = &images[size_t(round) % images.size()].texture;
            if (round % 3 == 1 && (round % 4 == 0 || round % 4 == 3))
                state.texture = &white.texture;
            state.blend = round % 2 == 0;
            state.sourceFactor = BlendFactor::kSourceAlpha;
            state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
            state.depthTest = round % 3 != 0;
            // Texels a pixel across and down, either way, and where u and v start.
            const float texelsX = Uniform(random, -3.0f, 3.0f);
            const float texelsY = Uniform(random, -3.0f, 3.0f);
            const float u0 = Uniform(random, -2.0f, 2.0f);
            const float v0 = Uniform(random, -2.0f, 2.0f);
            const Texture& texture = *state.texture;
            auto at = [&](float x, float y) {
                Vertex vertex;
                vertex.position[0] = x / float(width) * 2.0f - 1.0f;
                vertex.position[1] = 1.0f - y / float(height) * 2.0f;
                vertex.position[2] = Uniform(random, 0.0f, 1.0f);
                vertex.uv[0] = u0 + x * texelsX / float(texture.width);
                vertex.uv[1] = v0 + y * texelsY / float(texture.height);
                for (float& channel : vertex.colour)
                    channel = round % 3 == 1 ? 1.0f : Uniform(random, 0.0f, 1.0f);
                return vertex;
            };
            std::vector<Vertex> vertices;
            const uint32_t side = 1 + random() % 9;
            for (uint32_t top = 0; top + side <= height; top += side)
                for (uint32_t left = 0; left + side <= width; left += side) {
                    const float x0 = float(left) + (random() % 5 == 0 ? Uniform(random, 0.0f, 1.0f) : 0.0f);
                    const float y0 = float(top);
                    // Some quads of no width, some a sliver of a pixel.
                    const uint32_t kind = random() % 16;
                    const float x1 = kind == 0 ? x0 : kind == 1 ? x0 + 0.3f : float(left + side);
                    const float y1 = float(top + side);
                    Vertex corners[4] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
                    // The halves of a quad share its box and are drawn
                    // together where they can be: some halves overlap
                    // (twisted, or the first again the other way round),
                    // some differ in perspective or in colour.
                    if (kind == 2)
                        std::swap(corners[2], corners[3]);
                    if (kind == 3)
                        corners[3] = corners[1];
                    if (kind == 4)
                        for (float& coordinate : corners[1].position)
                            coordinate *= 1.75f;
                    if (kind == 5)
                        corners[3].colour[1] = 0.5f;
                    for (const Vertex& corner : corners)
                        vertices.push_back(corner);
                }
            const uint32_t count = uint32_t(vertices.size());
            const uint32_t fastWritten =
                draw(fast.AsTarget(true), state, Primitive::kQuads, vertices.data(), count, nullptr, count);
            const uint32_t plainWritten = reference::draw(plain.AsTarget(true), state, Primitive::kQuads,
                                                          vertices.data(), count, nullptr, count);
            EXPECT_EQ(fastWritten, plainWritten);
            ASSERT_EQ(fast.pixels, plain.pixels);
            ASSERT_EQ(0,
                      std::memcmp(fast.depth.data(), plain.depth.data(), fast.depth.size() * sizeof(float)));
        }
    }
    setDrawingThreads(1);
}

// Small quads of linearly sampled texels at stretches that decide how a
// block of 4 x 4 pixels reads its texels: within a tile of 8 x 8 texels,
// along two rows of texels only (far across, hardly down), or neither; over
// texture edges where the coordinates wrap, and on textures narrower than a
// tile. Byte for byte the per-pixel model's, with and without blending and
// the depth test.
TEST(RasteriserReference, SmallQuadsAtEveryTexelStretchMatchThePerPixelModelByteForByte)
{
    std::vector<TextureImage> images;
    images.emplace_back(256, 256, PixelFormat::kRGBA8, Filter::kLinear, 31);
    images.emplace_back(37, 19, PixelFormat::kBGRA8, Filter::kLinear, 32);
    images.emplace_back(5, 64, PixelFormat::kRGBA8, Filter::kLinear, 33);
    // Texels a pixel across and down.
    const float stretches[][2] = {
        {0.5f, 0.9f},  {1.5f, 1.5f}, {3.0f, 0.05f}, {3.6f, 0.2f}, {-3.3f, 0.0f}, {0.0f, -0.25f},
        {3.2f, 0.45f}, {5.0f, 0.1f}, {0.2f, 3.0f},  {4.0f, 4.0f}, {-0.1f, 0.3f}, {2.4f, -0.1f},
    };
    std::mt19937 random(7702);
    constexpr uint32_t kWidth = 97;
    constexpr uint32_t kHeight = 61;
    int round = 0;
    for (const TextureImage& image : images)
        for (const auto& stretch : stretches)
            for (int mode = 0; mode < 4; ++mode) {
                SCOPED_TRACE(round);
                Surface fast(kWidth, kHeight, PixelFormat::kBGRA8, uint32_t(round));
                Surface plain(kWidth, kHeight, PixelFormat::kBGRA8, uint32_t(round));
                ++round;
                State state;
                state.viewport = Rect{0, 0, int32_t(kWidth), int32_t(kHeight)};
                state.texture = &image.texture;
                state.blend = (mode & 1) != 0;
                state.sourceFactor = BlendFactor::kSourceAlpha;
                state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
                // Without the depth test, whole blocks are drawn whole.
                state.depthTest = (mode & 2) != 0;
                const float u0 = Uniform(random, -2.0f, 2.0f);
                const float v0 = Uniform(random, -2.0f, 2.0f);
                auto at = [&](float x, float y) {
                    Vertex vertex;
                    vertex.position[0] = x / float(kWidth) * 2.0f - 1.0f;
                    vertex.position[1] = 1.0f - y / float(kHeight) * 2.0f;
                    vertex.position[2] = 0.5f;
                    vertex.uv[0] = u0 + x * stretch[0] / float(image.texture.width);
                    vertex.uv[1] = v0 + y * stretch[1] / float(image.texture.height);
                    for (float& channel : vertex.colour)
                        channel = 1.0f;
                    return vertex;
                };
                // Quads of 4 to 12 pixels a side: narrow enough for blocks.
                std::vector<Vertex> vertices;
                const uint32_t side = 4 + uint32_t(round) % 9;
                for (uint32_t top = 0; top + side <= kHeight; top += side)
                    for (uint32_t left = 0; left + side <= kWidth; left += side) {
                        const float x0 = float(left);
                        const float y0 = float(top);
                        const float x1 = float(left + side);
                        const float y1 = float(top + side);
                        for (const Vertex& corner : {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)})
                            vertices.push_back(corner);
                    }
                const uint32_t count = uint32_t(vertices.size());
                const uint32_t fastWritten = draw(fast.AsTarget(true), state, Primitive::kQuads,
                                                  vertices.data(), count, nullptr, count);
                const uint32_t plainWritten = reference::draw(plain.AsTarget(true), state, Primitive::kQuads,
                                                              vertices.data(), count, nullptr, count);
                EXPECT_EQ(fastWritten, plainWritten);
                ASSERT_EQ(fast.pixels, plain.pixels);
                ASSERT_EQ(
                    0, std::memcmp(fast.depth.data(), plain.depth.data(), fast.depth.size() * sizeof(float)));
            }
}

// Random scenes of small quads, each drawn three ways: in one draw (a
// quad's halves, one triangle after the other with the same box, drawn
// together where they can be), one triangle a draw (nothing drawn together)
// and by the per-pixel model. The same bytes, depth and pixels written, on
// one thread and three, in every state: surfaces of odd sizes whose rows and
// depth end where their memory does, viewports shifted, scissors, textures
// point and linear sampled of odd sizes or white (opaque or half), blends,
// depth tests and masks. The quads are one to ten pixels a side or slivers,
// in grids or scattered; their halves as a quad has them, twisted, folded,
// identical, partly over each other, or differing in colour, texture
// coordinates or perspective; some cross the near or far plane.
TEST(RasteriserReference, QuadHalvesDrawnTogetherMatchHalvesDrawnAloneAndThePerPixelModel)
{
    std::vector<TextureImage> images;
    images.emplace_back(16, 16, PixelFormat::kRGBA8, Filter::kPoint, 41);
    images.emplace_back(16, 16, PixelFormat::kBGRA8, Filter::kLinear, 42);
    images.emplace_back(37, 9, PixelFormat::kRGBA8, Filter::kLinear, 43);
    images.emplace_back(13, 7, PixelFormat::kBGRA8, Filter::kPoint, 44);
    images.emplace_back(16, 16, PixelFormat::kRGBA8, Filter::kLinear, 45);
    images.emplace_back(7, 5, PixelFormat::kBGRA8, Filter::kPoint, 46);
    // The last two white: opaque, and half opaque.
    for (size_t white = 4; white < 6; ++white)
        for (size_t texel = 0; texel < images[white].texels.size(); texel += 4) {
            std::memset(&images[white].texels[texel], 255, 3);
            images[white].texels[texel + 3] = white == 4 ? 255 : 128;
        }
    std::vector<Texture> textures;
    for (const TextureImage& image : images)
        textures.push_back(image.texture);

    for (uint32_t threads : {1u, 3u}) {
        setDrawingThreads(threads);
        for (uint32_t seed : {6611u, 6612u, 6613u}) {
            std::mt19937 random(seed);
            for (int round = 0; round < 60; ++round) {
                SCOPED_TRACE(testing::Message()
                             << "threads " << threads << " seed " << seed << " round " << round);
                // Now and then on three threads, a grid large enough for bands.
                const bool large = threads > 1 && round % 10 == 0;
                const uint32_t width = large ? 161 + 2 * (random() % 20) : 3 + 2 * (random() % 31);
                const uint32_t height = large ? 161 + 2 * (random() % 20) : 3 + 2 * (random() % 23);
                const PixelFormat format = random() % 2 == 0 ? PixelFormat::kRGBA8 : PixelFormat::kBGRA8;
                const bool withDepth = random() % 4 != 0;
                Surface together(width, height, format, uint32_t(round), 0);
                Surface alone(width, height, format, uint32_t(round), 0);
                Surface plain(width, height, format, uint32_t(round), 0);
                State state = RandomState(random, width, height, textures.data(), int(textures.size()));
                if (random() % 4 == 0)
                    state.viewport =
                        Rect{int32_t(random() % width) - int32_t(width / 2),
                             int32_t(random() % height) - int32_t(height / 2),
                             int32_t(1 + random() % (2 * width)), int32_t(1 + random() % (2 * height))};
                const Rect view = state.viewport;
                const Texture* texture = state.texture;
                // White, grey (alpha the grey or not), one colour a quad, or one a corner.
                const uint32_t colours = random() % 4;
                const bool perspective = random() % 3 == 0;
                const bool quads = random() % 2 == 0;
                const bool grid = large || random() % 3 == 0;
                const float texelsX = Uniform(random, -3.0f, 3.0f) / float(texture ? texture->width : 1);
                const float texelsY = Uniform(random, -3.0f, 3.0f) / float(texture ? texture->height : 1);
                const float u0 = Uniform(random, -2.0f, 2.0f);
                const float v0 = Uniform(random, -2.0f, 2.0f);
                float quadColour[4] = {};
                auto at = [&](float x, float y, float z) {
                    Vertex vertex;
                    const float w = perspective ? Uniform(random, 0.3f, 3.0f) : 1.0f;
                    vertex.position[0] = ((x - float(view.x)) / float(view.width) * 2.0f - 1.0f) * w;
                    vertex.position[1] = (1.0f - (y - float(view.y)) / float(view.height) * 2.0f) * w;
                    vertex.position[2] = z * w;
                    vertex.position[3] = w;
                    vertex.uv[0] = u0 + x * texelsX;
                    vertex.uv[1] = v0 + y * texelsY;
                    for (int channel = 0; channel < 4; ++channel)
                        vertex.colour[channel] = colours == 0  ? 1.0f
                                                 : colours < 3 ? quadColour[channel]
                                                               : Uniform(random, -0.1f, 1.1f);
                    return vertex;
                };
                std::vector<Vertex> vertices;
                std::vector<Vertex> triangles; // the same, three vertices a triangle
                const uint32_t gridSide = (large ? 4 : 1) + random() % (large ? 7 : 10);
                const uint32_t count = grid ? 0 : 4 + random() % 28;
                const uint32_t across = (width + gridSide - 1) / gridSide;
                const uint32_t total = grid ? across * ((height + gridSide - 1) / gridSide) : count;
                for (uint32_t quad = 0; quad < total; ++quad) {
                    const uint32_t side = grid ? gridSide : 1 + random() % 10;
                    float x0 =
                        grid ? float(quad % across * side) : Uniform(random, -4.0f, float(width) + 4.0f);
                    float y0 =
                        grid ? float(quad / across * side) : Uniform(random, -4.0f, float(height) + 4.0f);
                    if (random() % 3 != 0) {
                        x0 = std::round(x0);
                        y0 = std::round(y0);
                    }
                    const uint32_t kind = random() % 14;
                    // Slivers of no width or height, or of a third of a pixel.
                    const float x1 = kind == 10 ? x0 + float(random() % 2) * 0.3f : x0 + float(side);
                    const float y1 = kind == 11 ? y0 + float(random() % 2) * 0.3f : y0 + float(side);
                    // Flat, sloped, or crossing the near or far plane.
                    const uint32_t depths = random() % 8;
                    const float flat = Uniform(random, 0.0f, 1.0f);
                    auto z = [&] {
                        return depths < 4   ? flat
                               : depths < 7 ? Uniform(random, 0.0f, 1.0f)
                                            : Uniform(random, -0.5f, 1.5f);
                    };
                    for (float& channel : quadColour)
                        channel = Uniform(random, -0.1f, 1.1f);
                    if (colours == 1) {
                        quadColour[1] = quadColour[2] = quadColour[0];
                        if (random() % 2 == 0)
                            quadColour[3] = quadColour[0];
                    }
                    Vertex corners[4] = {at(x0, y0, z()), at(x1, y0, z()), at(x1, y1, z()), at(x0, y1, z())};
                    if (kind == 3) // corners off the pixel grid
                        for (Vertex& corner : corners)
                            for (int axis = 0; axis < 2; ++axis)
                                corner.position[axis] += Uniform(random, -0.9f, 0.9f) /
                                                         float(axis == 0 ? view.width : view.height) *
                                                         corner.position[3];
                    if (kind == 4) // twisted
                        std::swap(corners[2], corners[3]);
                    if (kind == 5 || (kind == 6 && quads)) // folded: the first again, turned over
                        corners[3] = corners[1];
                    if (kind == 7) // partly over the first: a corner within the box
                        corners[3] = at(Uniform(random, x0, x1), Uniform(random, y0, y1), z());
                    if (kind == 8) // another colour
                        corners[3].colour[random() % 4] = colours == 0 ? 0.5f : Uniform(random, 0.0f, 1.0f);
                    if (kind == 9) // other texture coordinates, some too far out to sample unclamped
                        corners[3].uv[random() % 2] +=
                            random() % 4 == 0 ? 1.0e9f : Uniform(random, -1.0f, 1.0f);
                    if (kind == 12) // in perspective: the same place at another w, in either half
                        for (float& coordinate : corners[random() % 2 == 0 ? 1 : 3].position)
                            coordinate *= 1.75f;
                    const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
                    for (const auto& half : halves)
                        for (int corner : half)
                            triangles.push_back(corners[corner]);
                    if (kind == 6 && !quads) // identical halves
                        std::copy(triangles.end() - 6, triangles.end() - 3, triangles.end() - 3);
                    if (kind == 13 && !quads) { // a triangle alone before the quad, in its box or not
                        const float reach = float(random() % 2) * 3.0f;
                        triangles.insert(triangles.end() - 6,
                                         {at(x0 - reach, y0, z()), at(x1, y1, z()), at(x0, y1 + reach, z())});
                    }
                    if (quads)
                        vertices.insert(vertices.end(), corners, corners + 4);
                }
                if (!quads)
                    vertices = triangles;
                const Primitive primitive = quads ? Primitive::kQuads : Primitive::kTriangles;
                const uint32_t n = uint32_t(vertices.size());
                const uint32_t togetherWritten =
                    draw(together.AsTarget(withDepth), state, primitive, vertices.data(), n, nullptr, n);
                uint32_t aloneWritten = 0;
                for (size_t first = 0; first < triangles.size(); first += 3)
                    aloneWritten += draw(alone.AsTarget(withDepth), state, Primitive::kTriangles,
                                         &triangles[first], 3, nullptr, 3);
                const uint32_t plainWritten = reference::draw(plain.AsTarget(withDepth), state, primitive,
                                                              vertices.data(), n, nullptr, n);
                EXPECT_EQ(togetherWritten, plainWritten);
                EXPECT_EQ(aloneWritten, plainWritten);
                ASSERT_EQ(together.pixels, plain.pixels);
                ASSERT_EQ(alone.pixels, plain.pixels);
                const size_t depthBytes = plain.depth.size() * sizeof(float);
                ASSERT_EQ(0, std::memcmp(together.depth.data(), plain.depth.data(), depthBytes));
                ASSERT_EQ(0, std::memcmp(alone.depth.data(), plain.depth.data(), depthBytes));
            }
        }
    }
    setDrawingThreads(1);
}

// Texture coordinates far out, about where sampling starts clamping them,
// infinite or not numbers, at corners with and without perspective: the
// same texels as the per-pixel model samples.
TEST(RasteriserReference, FarOrBrokenTextureCoordinatesMatchThePerPixelModelByteForByte)
{
    const TextureImage linear(16, 16, PixelFormat::kRGBA8, Filter::kLinear, 31);
    const TextureImage point(16, 16, PixelFormat::kBGRA8, Filter::kPoint, 32);
    const float kInfinity = std::numeric_limits<float>::infinity();
    const float magnitudes[] = {1.0e3f,  float(1 << 22), float(1 << 22) * 1.001f,
                                6.25e7f, 1.0e9f,         1.0e12f,
                                3.0e38f, kInfinity,      std::nanf("")};
    std::mt19937 random(6602);
    int round = 0;
    for (const TextureImage* image : {&linear, &point})
        for (float magnitude : magnitudes)
            for (float w : {1.0f, 0.3f, 3.0f}) {
                SCOPED_TRACE(round);
                Surface fast(96, 64, PixelFormat::kBGRA8, uint32_t(round));
                Surface plain(96, 64, PixelFormat::kBGRA8, uint32_t(round));
                ++round;
                State state;
                state.viewport = Rect{0, 0, 96, 64};
                state.texture = &image->texture;
                std::vector<Vertex> vertices;
                for (int i = 0; i < 12; ++i) {
                    // Small triangles and large ones, one corner's u or v far out.
                    Vertex vertex = RandomVertex(random, i < 6 ? 0.1f : 1.5f, 0.0f, 0.0f, 96, 64);
                    // In front of the eye, at w (every other corner) or 1.
                    const float scale = (i % 2 == 0 ? w : 1.0f) / vertex.position[3];
                    for (float& coordinate : vertex.position)
                        coordinate *= scale;
                    if (i % 3 == 0)
                        vertex.uv[random() % 2] = random() % 2 == 0 ? magnitude : -magnitude;
                    vertices.push_back(vertex);
                }
                const uint32_t count = uint32_t(vertices.size());
                const uint32_t fastWritten = draw(fast.AsTarget(true), state, Primitive::kTriangles,
                                                  vertices.data(), count, nullptr, count);
                const uint32_t plainWritten =
                    reference::draw(plain.AsTarget(true), state, Primitive::kTriangles, vertices.data(),
                                    count, nullptr, count);
                EXPECT_EQ(fastWritten, plainWritten);
                ASSERT_EQ(fast.pixels, plain.pixels);
            }
}

// Large draws go in bands of rows to the drawing threads: the same bytes
// again, for any number of threads.
TEST(RasteriserReference, DrawsInBandsOnThreadsMatchThePerPixelModelByteForByte)
{
    for (uint32_t threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        setDrawingThreads(threads);
        ExpectRandomDrawsMatch(threads, 24, 320, 240);
        // Thousands of triangles, set up in runs on the threads.
        ExpectRandomDrawsMatch(threads + 100, 4, 400, 300, 3200, 4000);
    }
    setDrawingThreads(1);
    EXPECT_EQ(1u, drawingThreads());
}

// Two threads drawing thousands of triangles at once, each on its own
// surface, share the drawing threads: each gets the bytes it would alone
// (the runs a draw sets up are not another draw's to refill meanwhile).
TEST(RasteriserReference, TwoThreadsDrawingInRunsAtOnceEachGetTheirOwnPicture)
{
    setDrawingThreads(4);
    std::thread other([] { ExpectRandomDrawsMatch(301, 60, 400, 300, 3200, 4000); });
    ExpectRandomDrawsMatch(302, 60, 400, 300, 3200, 4000);
    other.join();
    setDrawingThreads(1);
}

// A frame of mixed draws on a 720p surface: a textured background, thousands
// of small blended quads, large perspective triangles, a scissored fan with
// channels masked off. Drawn in bands and runs on any number of threads it
// is, draw after draw, the picture one thread draws.
TEST(RasteriserReference, AMixedSceneOnThreadsIsThePictureOneThreadDraws)
{
    constexpr uint32_t kWidth = 1280;
    constexpr uint32_t kHeight = 720;
    const TextureImage background(64, 64, PixelFormat::kRGBA8, Filter::kLinear, 7);
    const TextureImage sprites(13, 7, PixelFormat::kBGRA8, Filter::kPoint, 8);
    const TextureImage walls(16, 16, PixelFormat::kRGB8, Filter::kLinear, 9);
    struct Draw {
        State state;
        Primitive primitive;
        std::vector<Vertex> vertices;
    };
    std::vector<Draw> scene;
    std::mt19937 random(66);
    State base;
    base.viewport = Rect{0, 0, int32_t(kWidth), int32_t(kHeight)};
    {
        Draw draw{base, Primitive::kQuads, {}};
        draw.state.texture = &background.texture;
        draw.state.depthTest = true;
        draw.state.depthFunction = Compare::kAlways;
        const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
        for (const auto& corner : corners) {
            Vertex vertex;
            vertex.position[0] = corner[0];
            vertex.position[1] = corner[1];
            vertex.position[2] = 0.9f;
            vertex.uv[0] = corner[0] * 3.0f;
            vertex.uv[1] = corner[1] * 2.0f;
            for (float& channel : vertex.colour)
                channel = Uniform(random, 0.3f, 1.0f);
            draw.vertices.push_back(vertex);
        }
        scene.push_back(draw);
    }
    {
        Draw draw{base, Primitive::kQuads, {}};
        draw.state.texture = &sprites.texture;
        draw.state.blend = true;
        draw.state.sourceFactor = BlendFactor::kSourceAlpha;
        draw.state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
        draw.state.depthTest = true;
        for (int quad = 0; quad < 3000; ++quad) {
            const float x = Uniform(random, -1.05f, 1.0f);
            const float y = Uniform(random, -1.05f, 1.0f);
            const float side = Uniform(random, 0.005f, 0.03f);
            const float z = Uniform(random, 0.0f, 1.0f);
            const float corners[4][2] = {{x, y + side}, {x + side, y + side}, {x + side, y}, {x, y}};
            for (const auto& corner : corners) {
                Vertex vertex;
                vertex.position[0] = corner[0];
                vertex.position[1] = corner[1];
                vertex.position[2] = z;
                vertex.uv[0] = corner[0] * 20.0f;
                vertex.uv[1] = corner[1] * 20.0f;
                for (float& channel : vertex.colour)
                    channel = Uniform(random, 0.0f, 1.0f);
                draw.vertices.push_back(vertex);
            }
        }
        scene.push_back(draw);
    }
    {
        Draw draw{base, Primitive::kTriangles, {}};
        draw.state.texture = &walls.texture;
        draw.state.blend = true;
        draw.state.sourceFactor = BlendFactor::kDestinationColour;
        draw.state.destinationFactor = BlendFactor::kOneMinusSourceColour;
        draw.state.depthTest = true;
        draw.state.depthFunction = Compare::kLess;
        for (int i = 0; i < 60; ++i)
            draw.vertices.push_back(RandomVertex(random, 1.5f, 0.0f, 0.0f, kWidth, kHeight));
        scene.push_back(draw);
    }
    {
        Draw draw{base, Primitive::kTriangleFan, {}};
        draw.state.scissorTest = true;
        draw.state.scissor = Rect{100, 50, 900, 500};
        draw.state.colourWrites[1] = false;
        draw.state.depthTest = true;
        draw.state.depthWrites = false;
        draw.state.depthFunction = Compare::kGreaterEqual;
        for (int i = 0; i < 12; ++i)
            draw.vertices.push_back(RandomVertex(random, 0.9f, 0.0f, 0.0f, kWidth, kHeight));
        scene.push_back(draw);
    }

    // The surface after each draw, and the pixels each draw reported.
    auto drawn = [&](uint32_t threads) {
        setDrawingThreads(threads);
        Surface surface(kWidth, kHeight, PixelFormat::kBGRA8, 1);
        std::vector<std::vector<uint8_t>> pictures;
        std::vector<uint32_t> written;
        for (const Draw& each : scene) {
            const uint32_t count = uint32_t(each.vertices.size());
            written.push_back(draw(surface.AsTarget(true), each.state, each.primitive, each.vertices.data(),
                                   count, nullptr, count));
            std::vector<uint8_t> picture = surface.pixels;
            const uint8_t* depth = reinterpret_cast<const uint8_t*>(surface.depth.data());
            picture.insert(picture.end(), depth, depth + surface.depth.size() * sizeof(float));
            pictures.push_back(std::move(picture));
        }
        setDrawingThreads(1);
        return std::make_pair(pictures, written);
    };
    const auto single = drawn(1);
    for (uint32_t threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        const auto threaded = drawn(threads);
        EXPECT_EQ(single.second, threaded.second);
        for (size_t i = 0; i < scene.size(); ++i)
            EXPECT_TRUE(single.first[i] == threaded.first[i]) << "draw " << i;
    }
}

} // namespace
