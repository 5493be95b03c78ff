#include "platform/raster/Rasteriser.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace qorv::raster;

namespace {

// An RGB surface with a depth buffer, cleared to black and depth 1.
struct Canvas {
    Canvas(uint32_t width, uint32_t height)
        : pixels(size_t(width) * height * 3, 0), depth(size_t(width) * height, 1.0f)
    {
        target.pixels = pixels.data();
        target.width = width;
        target.height = height;
        target.pitch = width * 3;
        target.format = PixelFormat::kRGB8;
        target.depth = depth.data();
        state.viewport = Rect{0, 0, int32_t(width), int32_t(height)};
    }

    uint8_t Red(uint32_t x, uint32_t y) const { return pixels[(size_t(y) * target.width + x) * 3]; }
    uint8_t Green(uint32_t x, uint32_t y) const { return pixels[(size_t(y) * target.width + x) * 3 + 1]; }
    uint8_t Blue(uint32_t x, uint32_t y) const { return pixels[(size_t(y) * target.width + x) * 3 + 2]; }

    // One character a pixel, a row a line: '#' where red is set, '.' elsewhere.
    std::string Picture() const
    {
        std::string picture;
        for (uint32_t y = 0; y < target.height; ++y) {
            for (uint32_t x = 0; x < target.width; ++x)
                picture += Red(x, y) ? '#' : '.';
            picture += '\n';
        }
        return picture;
    }

    // A vertex at a pixel position of the whole surface (the viewport).
    Vertex At(float x, float y, float z = 0.0f, float w = 1.0f) const
    {
        Vertex vertex;
        vertex.position[0] = (x / float(target.width) * 2.0f - 1.0f) * w;
        vertex.position[1] = (1.0f - y / float(target.height) * 2.0f) * w;
        vertex.position[2] = z * w;
        vertex.position[3] = w;
        return vertex;
    }

    // A rectangle from two pixel corners, as a quad of one colour.
    uint32_t Rectangle(float left, float top, float right, float bottom, const float colour[4],
                       float z = 0.0f)
    {
        Vertex corners[4] = {At(left, top, z), At(right, top, z), At(right, bottom, z), At(left, bottom, z)};
        for (Vertex& corner : corners)
            std::copy(colour, colour + 4, corner.colour);
        return draw(target, state, Primitive::kQuads, corners, 4, nullptr, 4);
    }

    std::vector<uint8_t> pixels;
    std::vector<float> depth;
    Target target;
    State state;
};

constexpr float kRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};

} // namespace

TEST(Rasteriser, EdgesThroughPixelCentresFollowTheTopLeftRule)
{
    // Left and top edges through pixel centres take them; right and bottom
    // edges leave them.
    const struct {
        const char* label;
        float left, top, right, bottom;
        const char* picture;
    } cases[] = {
        {"on pixel corners", 1.0f, 1.0f, 3.0f, 3.0f, ".....\n.##..\n.##..\n.....\n"},
        {"through pixel centres", 1.5f, 0.5f, 3.5f, 2.5f, ".##..\n.##..\n.....\n.....\n"},
        {"just inside the centres", 1.49f, 0.49f, 3.51f, 2.51f, ".###.\n.###.\n.###.\n.....\n"},
        {"thinner than a pixel", 1.6f, 1.0f, 2.4f, 3.0f, ".....\n.....\n.....\n.....\n"},
    };
    for (const auto& c : cases) {
        Canvas canvas(5, 4);
        canvas.Rectangle(c.left, c.top, c.right, c.bottom, kRed);
        EXPECT_EQ(canvas.Picture(), c.picture) << c.label;
    }
}

TEST(Rasteriser, TrianglesSharingEdgesCoverEveryPixelOnce)
{
    // A 4 x 3 grid of cells with uneven inner points, each cell two
    // triangles, every cell split along a different diagonal. With additive
    // blending a pixel covered twice would read 2 x 60, a gap 0.
    Canvas canvas(13, 11);
    canvas.state.blend = true;
    canvas.state.sourceFactor = BlendFactor::kOne;
    canvas.state.destinationFactor = BlendFactor::kOne;
    const float columns[] = {0.0f, 2.5f, 6.25f, 9.5f, 13.0f};
    const float rows[] = {0.0f, 3.5f, 7.0f, 11.0f};
    std::vector<Vertex> vertices;
    for (float y : rows)
        for (float x : columns) {
            // Move the inner points off the grid lines by different amounts.
            const bool inner = x > 0.0f && x < 13.0f && y > 0.0f && y < 11.0f;
            Vertex vertex = canvas.At(inner ? x + y * 0.13f : x, inner ? y - x * 0.07f : y);
            const float level = 60.0f / 255.0f;
            vertex.colour[0] = vertex.colour[1] = vertex.colour[2] = level;
            vertices.push_back(vertex);
        }
    std::vector<uint32_t> indices;
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t column = 0; column < 4; ++column) {
            const uint32_t topLeft = row * 5 + column;
            const uint32_t topRight = topLeft + 1;
            const uint32_t bottomLeft = topLeft + 5;
            const uint32_t bottomRight = bottomLeft + 1;
            if ((row + column) % 2 == 0)
                indices.insert(indices.end(),
                               {topLeft, topRight, bottomRight, topLeft, bottomRight, bottomLeft});
            else
                indices.insert(indices.end(),
                               {topRight, bottomLeft, topLeft, topRight, bottomRight, bottomLeft});
        }
    const uint32_t written = draw(canvas.target, canvas.state, Primitive::kTriangles, vertices.data(),
                                  uint32_t(vertices.size()), indices.data(), uint32_t(indices.size()));
    EXPECT_EQ(written, 13u * 11u);
    for (uint32_t y = 0; y < 11; ++y)
        for (uint32_t x = 0; x < 13; ++x)
            ASSERT_EQ(canvas.Red(x, y), 60) << "pixel " << x << ", " << y;
}

TEST(Rasteriser, FansAndStripsShareTheirInnerEdges)
{
    // A fan round a centre on a pixel centre and a strip across the
    // surface: both tile the square once.
    const Primitive primitives[] = {Primitive::kTriangleFan, Primitive::kTriangleStrip,
                                    Primitive::kQuadStrip};
    for (Primitive primitive : primitives) {
        Canvas canvas(6, 6);
        canvas.state.blend = true;
        canvas.state.sourceFactor = BlendFactor::kOne;
        canvas.state.destinationFactor = BlendFactor::kOne;
        std::vector<Vertex> vertices;
        if (primitive == Primitive::kTriangleFan)
            vertices = {canvas.At(2.5f, 3.5f), canvas.At(0, 0), canvas.At(6, 0),
                        canvas.At(6, 6),       canvas.At(0, 6), canvas.At(0, 0)};
        else
            vertices = {canvas.At(0, 0),    canvas.At(0, 6), canvas.At(2.5f, 0),
                        canvas.At(3.5f, 6), canvas.At(6, 0), canvas.At(6, 6)};
        for (Vertex& vertex : vertices)
            vertex.colour[0] = 0.25f;
        draw(canvas.target, canvas.state, primitive, vertices.data(), uint32_t(vertices.size()), nullptr,
             uint32_t(vertices.size()));
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                ASSERT_EQ(canvas.Red(x, y), 64) << int(primitive) << " pixel " << x << ", " << y;
    }
}

TEST(Rasteriser, DrawsClipToTheViewportScissorAndNearAndFarPlanes)
{
    // A triangle reaching far outside the surface; the viewport is the
    // middle of a 6 x 4 surface (columns 1-4, rows 1-2).
    {
        Canvas canvas(6, 4);
        canvas.state.viewport = Rect{1, 1, 4, 2};
        Vertex corners[3];
        const float clip[3][2] = {{-30.0f, -30.0f}, {90.0f, -30.0f}, {-30.0f, 90.0f}};
        for (int i = 0; i < 3; ++i) {
            corners[i].position[0] = clip[i][0];
            corners[i].position[1] = clip[i][1];
            std::copy(kRed, kRed + 4, corners[i].colour);
        }
        EXPECT_EQ(draw(canvas.target, canvas.state, Primitive::kTriangles, corners, 3, nullptr, 3), 8u);
        EXPECT_EQ(canvas.Picture(), "......\n.####.\n.####.\n......\n") << "viewport";
        canvas.state.scissorTest = true;
        canvas.state.scissor = Rect{0, 0, 3, 2};
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0);
        draw(canvas.target, canvas.state, Primitive::kTriangles, corners, 3, nullptr, 3);
        EXPECT_EQ(canvas.Picture(), "......\n.##...\n......\n......\n") << "scissor within the viewport";
    }
    {
        // Depth runs from -1 at the left edge to 1 at the right: the half
        // before the near plane (depth below 0) is cut away.
        Canvas canvas(4, 2);
        Vertex corners[4] = {canvas.At(0, 0, -1.0f), canvas.At(4, 0, 1.0f), canvas.At(4, 2, 1.0f),
                             canvas.At(0, 2, -1.0f)};
        draw(canvas.target, canvas.state, Primitive::kQuads, corners, 4, nullptr, 4);
        EXPECT_EQ(canvas.Picture(), "..##\n..##\n") << "near plane";
        // Beyond the far plane (depth above 1) nothing is drawn.
        Canvas far(4, 2);
        Vertex beyond[4] = {far.At(0, 0, 1.5f), far.At(4, 0, 1.5f), far.At(4, 2, 1.5f), far.At(0, 2, 1.5f)};
        EXPECT_EQ(draw(far.target, far.state, Primitive::kQuads, beyond, 4, nullptr, 4), 0u) << "far plane";
    }
    {
        // A triangle with one corner behind the eye (w below 0): the part in
        // front runs from the left edge's corners out past the top and bottom
        // of the view, so it covers every pixel; dividing the corner by its w
        // instead would put it on the left edge and cover nothing.
        Canvas canvas(4, 2);
        Vertex corners[3] = {canvas.At(0, 0), canvas.At(0, 2), Vertex()};
        const float behind[4] = {2.0f, 0.0f, 0.0f, -1.0f};
        std::copy(behind, behind + 4, corners[2].position);
        for (Vertex& corner : corners)
            std::copy(kRed, kRed + 4, corner.colour);
        draw(canvas.target, canvas.state, Primitive::kTriangles, corners, 3, nullptr, 3);
        EXPECT_EQ(canvas.Picture(), "####\n####\n") << "behind the eye";
    }
}

TEST(Rasteriser, DepthTestKeepsTheNearerSurface)
{
    Canvas canvas(2, 1);
    canvas.state.depthTest = true;
    canvas.state.depthFunction = Compare::kLess;
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Left pixel at depth 0.5, then a nearer one (0.25) over both pixels, then
    // a farther one (0.75) that fails everywhere.
    canvas.Rectangle(0, 0, 1, 1, kRed, 0.5f);
    EXPECT_FLOAT_EQ(canvas.depth[0], 0.5f);
    EXPECT_EQ(canvas.Rectangle(0, 0, 2, 1, green, 0.25f), 2u);
    EXPECT_EQ(canvas.Rectangle(0, 0, 2, 1, blue, 0.75f), 0u);
    EXPECT_EQ(canvas.Green(0, 0), 255);
    EXPECT_EQ(canvas.Red(0, 0), 0);
    EXPECT_EQ(canvas.Blue(1, 0), 0);
    EXPECT_FLOAT_EQ(canvas.depth[1], 0.25f);
    // Without depth writes the test still applies but the buffer stays.
    canvas.state.depthWrites = false;
    canvas.state.depthFunction = Compare::kGreaterEqual;
    EXPECT_EQ(canvas.Rectangle(0, 0, 2, 1, blue, 0.75f), 2u);
    EXPECT_EQ(canvas.Blue(0, 0), 255);
    EXPECT_FLOAT_EQ(canvas.depth[0], 0.25f);
    // Depth varies across a triangle: the interpolated value is tested.
    Canvas slope(4, 1);
    slope.state.depthTest = true;
    slope.state.depthFunction = Compare::kLess;
    std::fill(slope.depth.begin(), slope.depth.end(), 0.5f);
    Vertex corners[4] = {slope.At(0, 0, 0.0f), slope.At(4, 0, 1.0f), slope.At(4, 1, 1.0f),
                         slope.At(0, 1, 0.0f)};
    for (Vertex& corner : corners)
        std::copy(kRed, kRed + 4, corner.colour);
    draw(slope.target, slope.state, Primitive::kQuads, corners, 4, nullptr, 4);
    EXPECT_EQ(slope.Picture(), "##..\n");
    EXPECT_FLOAT_EQ(slope.depth[0], 0.125f);
}

TEST(Rasteriser, BlendsWithTheFactorsAndColourMask)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float quarterRed[4] = {1.0f, 0.0f, 0.0f, 0.25f};
    const struct {
        const char* label;
        BlendFactor source;
        BlendFactor destination;
        uint8_t red, green;
    } cases[] = {
        // red: 1 x 0.25 + 1 x 0.75; green: 0 x 0.25 + 1 x 0.75 = 191.25
        {"alpha over", BlendFactor::kSourceAlpha, BlendFactor::kOneMinusSourceAlpha, 255, 191},
        {"additive", BlendFactor::kOne, BlendFactor::kOne, 255, 255},
        {"multiply", BlendFactor::kDestinationColour, BlendFactor::kZero, 255, 0},
        {"replace", BlendFactor::kOne, BlendFactor::kZero, 255, 0},
        {"keep", BlendFactor::kZero, BlendFactor::kOne, 255, 255},
    };
    for (const auto& c : cases) {
        Canvas canvas(1, 1);
        canvas.Rectangle(0, 0, 1, 1, white);
        canvas.state.blend = true;
        canvas.state.sourceFactor = c.source;
        canvas.state.destinationFactor = c.destination;
        canvas.Rectangle(0, 0, 1, 1, quarterRed);
        EXPECT_EQ(canvas.Red(0, 0), c.red) << c.label;
        EXPECT_EQ(canvas.Green(0, 0), c.green) << c.label;
    }
    // A four-byte target keeps its alpha; the mask leaves green alone.
    std::vector<uint8_t> bgra = {10, 20, 30, 40};
    Target target{bgra.data(), 1, 1, 4, PixelFormat::kBGRA8, nullptr};
    State state;
    state.viewport = Rect{0, 0, 1, 1};
    state.colourWrites[1] = false;
    Vertex vertex;
    const float colour[4] = {1.0f, 0.5f, 0.2f, 0.6f};
    std::copy(colour, colour + 4, vertex.colour);
    draw(target, state, Primitive::kPoints, &vertex, 1, nullptr, 1);
    EXPECT_EQ(bgra, (std::vector<uint8_t>{51, 20, 255, 153}));
}

TEST(Rasteriser, ColoursAndTextureCoordinatesAreInterpolated)
{
    // Red falls from left to right, blue rises; pixel centres lie at 1/8,
    // 3/8, 5/8 and 7/8 of the width.
    Canvas canvas(4, 1);
    Vertex corners[4] = {canvas.At(0, 0), canvas.At(4, 0), canvas.At(4, 1), canvas.At(0, 1)};
    const float left[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float right[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        std::copy(i == 1 || i == 2 ? right : left, (i == 1 || i == 2 ? right : left) + 4, corners[i].colour);
    draw(canvas.target, canvas.state, Primitive::kQuads, corners, 4, nullptr, 4);
    const uint8_t reds[4] = {223, 159, 96, 32};
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(canvas.Red(x, 0), reds[x]) << x;
        EXPECT_EQ(canvas.Blue(x, 0), 255 - reds[x]) << x;
    }

    // A 2 x 1 texture, black then white, across the 4 pixels with u from 0
    // to 1: point sampling takes the texel under each centre; linear
    // filtering mixes texel centres (u x 2 - 0.5) and repeats at the edges.
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    const struct {
        Filter filter;
        uint8_t values[4];
    } cases[] = {
        {Filter::kPoint, {0, 0, 255, 255}},
        {Filter::kLinear, {64, 64, 191, 191}},
    };
    for (const auto& c : cases) {
        Canvas textured(4, 1);
        Texture texture{texels, 2, 1, 8, PixelFormat::kRGBA8, c.filter};
        textured.state.texture = &texture;
        Vertex quad[4] = {textured.At(0, 0), textured.At(4, 0), textured.At(4, 1), textured.At(0, 1)};
        const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i)
            std::copy(uvs[i], uvs[i] + 2, quad[i].uv);
        draw(textured.target, textured.state, Primitive::kQuads, quad, 4, nullptr, 4);
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(textured.Green(x, 0), c.values[x]) << int(c.filter) << " pixel " << x;
    }
}

TEST(Rasteriser, PerspectiveDivisionCorrectsInterpolation)
{
    // The right edge lies twice as far (w 2) as the left (w 1): at a screen
    // fraction s the surface parameter is (s / 2) / (1 - s + s / 2).
    Canvas canvas(2, 1);
    Vertex corners[4] = {canvas.At(0, 0), canvas.At(2, 0, 0.0f, 2.0f), canvas.At(2, 1, 0.0f, 2.0f),
                         canvas.At(0, 1)};
    for (int i = 0; i < 4; ++i)
        corners[i].colour[0] = (i == 1 || i == 2) ? 1.0f : 0.0f;
    draw(canvas.target, canvas.state, Primitive::kQuads, corners, 4, nullptr, 4);
    // Pixel centres at screen fractions 1/4 and 3/4: 1/7 and 3/5 along it
    // (without the correction they would read 64 and 191).
    EXPECT_EQ(canvas.Red(0, 0), 36);
    EXPECT_EQ(canvas.Red(1, 0), 153);
}

TEST(Rasteriser, LinesAndPointsCoverTheirPixels)
{
    const struct {
        const char* label;
        Primitive primitive;
        std::vector<float> points; // pixel x, y pairs
        float pointSize;
        const char* picture;
    } cases[] = {
        // The last end point's pixel is left to the next segment.
        {"horizontal line", Primitive::kLines, {0.5f, 1.5f, 3.5f, 1.5f}, 1, ".....\n###..\n.....\n.....\n"},
        {"backwards line", Primitive::kLines, {3.5f, 1.5f, 0.5f, 1.5f}, 1, ".....\n.###.\n.....\n.....\n"},
        {"diagonal line", Primitive::kLines, {0.5f, 0.5f, 4.5f, 4.5f}, 1, "#....\n.#...\n..#..\n...#.\n"},
        {"steep line", Primitive::kLines, {4.2f, 0.0f, 4.2f, 9.0f}, 1, "....#\n....#\n....#\n....#\n"},
        {"line loop",
         Primitive::kLineLoop,
         {0.5f, 0.5f, 2.5f, 0.5f, 2.5f, 2.5f},
         1,
         "###..\n.##..\n..#..\n.....\n"},
        {"point", Primitive::kPoints, {1.5f, 2.5f}, 1, ".....\n.....\n.#...\n.....\n"},
        {"large point on a corner", Primitive::kPoints, {3.0f, 1.0f}, 2, "..##.\n..##.\n.....\n.....\n"},
        {"point outside", Primitive::kPoints, {-3.0f, 1.0f}, 2, ".....\n.....\n.....\n.....\n"},
        {"point smaller than a pixel",
         Primitive::kPoints,
         {1.5f, 2.5f},
         0.25f,
         ".....\n.....\n.#...\n.....\n"},
        {"point of no size",
         Primitive::kPoints,
         {1.5f, 2.5f},
         std::numeric_limits<float>::quiet_NaN(),
         ".....\n.....\n.#...\n.....\n"},
        {"point larger than any view",
         Primitive::kPoints,
         {1.5f, 2.5f},
         1.0e30f,
         "#####\n#####\n#####\n#####\n"},
    };
    for (const auto& c : cases) {
        Canvas canvas(5, 4);
        canvas.state.pointSize = c.pointSize;
        std::vector<Vertex> vertices;
        for (size_t i = 0; i + 1 < c.points.size(); i += 2) {
            vertices.push_back(canvas.At(c.points[i], c.points[i + 1]));
            std::copy(kRed, kRed + 4, vertices.back().colour);
        }
        draw(canvas.target, canvas.state, c.primitive, vertices.data(), uint32_t(vertices.size()), nullptr,
             uint32_t(vertices.size()));
        EXPECT_EQ(canvas.Picture(), c.picture) << c.label;
    }
}

TEST(Rasteriser, BadInputDrawsNothingAndReadsNothingOutside)
{
    Canvas canvas(3, 3);
    Vertex vertices[3] = {canvas.At(0, 0), canvas.At(3, 0), canvas.At(0, 3)};
    for (Vertex& vertex : vertices)
        std::copy(kRed, kRed + 4, vertex.colour);
    const uint32_t outOfRange[6] = {0, 1, 7, 0, 1, 2};
    // The triangle naming vertex 7 is skipped, the next one drawn: the three
    // pixels whose centres lie above its long edge (those on it are left to
    // the neighbour across a right edge).
    EXPECT_EQ(draw(canvas.target, canvas.state, Primitive::kTriangles, vertices, 3, outOfRange, 6), 3u);
    // An incomplete triangle at the end is ignored.
    EXPECT_EQ(draw(canvas.target, canvas.state, Primitive::kTriangles, vertices, 3, nullptr, 2), 0u);

    Target noPixels = canvas.target;
    noPixels.pixels = nullptr;
    EXPECT_EQ(draw(noPixels, canvas.state, Primitive::kTriangles, vertices, 3, nullptr, 3), 0u);
    Target shortRows = canvas.target;
    shortRows.pitch = 8;
    EXPECT_EQ(draw(shortRows, canvas.state, Primitive::kTriangles, vertices, 3, nullptr, 3), 0u);
    State emptyViewport = canvas.state;
    emptyViewport.viewport.width = 0;
    EXPECT_EQ(draw(canvas.target, emptyViewport, Primitive::kTriangles, vertices, 3, nullptr, 3), 0u);
    State hugeViewport = canvas.state;
    hugeViewport.viewport = Rect{-2000000000, 0, 2000000000, 3};
    EXPECT_EQ(draw(canvas.target, hugeViewport, Primitive::kTriangles, vertices, 3, nullptr, 3), 0u);
    // A position that is not a number drops its primitive, whatever kind.
    for (Primitive primitive : {Primitive::kTriangles, Primitive::kLines, Primitive::kPoints}) {
        Vertex broken[3] = {vertices[0], vertices[1], vertices[2]};
        broken[0].position[0] = std::numeric_limits<float>::quiet_NaN();
        broken[1].position[3] = std::numeric_limits<float>::infinity();
        broken[2].position[1] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(draw(canvas.target, canvas.state, primitive, broken, 3, nullptr, 3), 0u) << int(primitive);
    }
    // A texture without texels is refused rather than read.
    Texture missing{nullptr, 4, 4, 16, PixelFormat::kRGBA8, Filter::kPoint};
    State textured = canvas.state;
    textured.texture = &missing;
    EXPECT_EQ(draw(canvas.target, textured, Primitive::kTriangles, vertices, 3, nullptr, 3), 0u);
    // Texture coordinates that are not numbers read a texel of the image.
    const uint8_t texel[4] = {0, 255, 0, 255};
    Texture one{texel, 1, 1, 4, PixelFormat::kRGBA8, Filter::kLinear};
    textured.texture = &one;
    for (Vertex& vertex : vertices) {
        vertex.uv[0] = std::numeric_limits<float>::quiet_NaN();
        std::fill(vertex.colour, vertex.colour + 4, 1.0f);
    }
    EXPECT_EQ(draw(canvas.target, textured, Primitive::kTriangles, vertices, 3, nullptr, 3), 3u);
    EXPECT_EQ(canvas.Green(0, 0), 255);
}

// One coordinate of one corner infinite or not a number drops the triangle,
// drawn on one thread or listed under its bands for two: an infinite w with
// the rest finite passes every clip plane's test, and only the check for
// numbers drops it.
TEST(Rasteriser, AnyCoordinateNotAFiniteNumberDropsItsTriangle)
{
    const float kInfinity = std::numeric_limits<float>::infinity();
    const float values[3] = {kInfinity, -kInfinity, std::numeric_limits<float>::quiet_NaN()};
    for (uint32_t threads : {1u, 2u}) {
        setDrawingThreads(threads);
        Canvas whole(8, 40);
        Vertex vertices[3] = {whole.At(0, 0), whole.At(8, 0), whole.At(0, 40)};
        for (Vertex& vertex : vertices)
            std::copy(kRed, kRed + 4, vertex.colour);
        ASSERT_GT(draw(whole.target, whole.state, Primitive::kTriangles, vertices, 3, nullptr, 3), 0u);
        for (int corner = 0; corner < 3; ++corner)
            for (int coordinate = 0; coordinate < 4; ++coordinate)
                for (float value : values) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, corner " << corner
                                                    << ", coordinate " << coordinate << ", " << value);
                    Canvas canvas(8, 40);
                    const std::string blank = canvas.Picture();
                    Vertex broken[3] = {vertices[0], vertices[1], vertices[2]};
                    broken[corner].position[coordinate] = value;
                    EXPECT_EQ(draw(canvas.target, canvas.state, Primitive::kTriangles, broken, 3, nullptr, 3),
                              0u);
                    EXPECT_EQ(canvas.Picture(), blank);
                }
    }
    setDrawingThreads(1);
}

TEST(Rasteriser, ClearFillsColourAndDepth)
{
    Canvas canvas(2, 2);
    const float colour[4] = {0.1f, 0.1f, 0.8f, 0.5f};
    clear(canvas.target, colour, 0.75f);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) {
            EXPECT_EQ(canvas.Red(x, y), 26);
            EXPECT_EQ(canvas.Blue(x, y), 204);
        }
    EXPECT_FLOAT_EQ(canvas.depth[3], 0.75f);
}

// A draw large enough for the drawing threads runs one task on them, which
// the task statistics count with its items and the workers that joined; on
// the calling thread alone it runs none. Resetting starts the counts again.
TEST(Rasteriser, TaskStatisticsCountTheDrawsOnTheDrawingThreads)
{
    const struct {
        const char* label;
        uint32_t threads;
        uint64_t tasks;
    } cases[] = {{"one thread", 1, 0}, {"three threads", 3, 1}};
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.label);
        setDrawingThreads(drawn.threads);
        Canvas canvas(512, 256);
        canvas.Rectangle(0.0f, 0.0f, 512.0f, 256.0f, kRed);
        resetDrawingTaskStats();
        EXPECT_EQ(canvas.Rectangle(0.0f, 0.0f, 512.0f, 256.0f, kRed), 512u * 256u);
        const DrawingTaskStats stats = drawingTaskStats();
        EXPECT_EQ(stats.tasks, drawn.tasks);
        EXPECT_EQ(stats.items > 0, drawn.tasks > 0);
        EXPECT_LE(stats.itemsOnWorkers, stats.items);
        EXPECT_LE(stats.workerJoins, stats.tasks * (drawn.threads - 1));
        resetDrawingTaskStats();
        EXPECT_EQ(drawingTaskStats().tasks, 0u);
    }
    setDrawingThreads(1);
}

// The drawing threads keep to processors of their own, moving one away
// when the drawing thread runs on its processor, and go where the system
// puts them when the drawing thread may run on too few: the picture is the
// one a single thread draws wherever the drawing thread runs, and a task
// is done with at most its workers joined.
TEST(Rasteriser, ThreadedDrawsMatchOneThreadWhereverTheCallerRuns)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The thread's processors and the pool as they were, however the test
    // ends, so that the tests after it run on every processor.
    struct Restore {
        const cpu_set_t& allowed;
        ~Restore()
        {
            setDrawingThreads(1);
            sched_setaffinity(0, sizeof allowed, &allowed);
        }
    } restore{allowed};
    setDrawingThreads(1);
    Canvas single(300, 200);
    const float colour[4] = {0.3f, 0.6f, 0.9f, 0.5f};
    single.Rectangle(10.0f, 5.0f, 290.0f, 195.0f, colour);
    // All the processors allowed, then each alone in turn, then all again.
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    std::vector<int> runs = {-1};
    runs.insert(runs.end(), processors.begin(), processors.end());
    runs.push_back(-1);
    for (const bool resized : {false, true})
        for (int cpu : runs) {
            SCOPED_TRACE(testing::Message() << "processor " << cpu << (resized ? ", resized there" : ""));
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            ASSERT_EQ(sched_setaffinity(0, sizeof allowed, cpu < 0 ? &allowed : &one), 0);
            if (resized || cpu == runs.front())
                setDrawingThreads(3);
            Canvas threaded(300, 200);
            resetDrawingTaskStats();
            threaded.Rectangle(10.0f, 5.0f, 290.0f, 195.0f, colour);
            const DrawingTaskStats stats = drawingTaskStats();
            EXPECT_EQ(threaded.pixels, single.pixels);
            EXPECT_EQ(stats.tasks, drawingThreads() > 1 ? 1u : 0u);
            EXPECT_LE(stats.workerJoins, stats.tasks * 2);
        }
}
