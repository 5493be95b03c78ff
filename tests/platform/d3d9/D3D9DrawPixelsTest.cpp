// Draws on the memory-backed device land as pixels in its render target
// and depth surface: the 8 x 4 back buffer is read back pixel by pixel and
// compared with values worked out by hand.
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "platform/d3d9/D3DXBuffer.h"
#include "platform/d3d9/D3DXShader.h"

#include "D3D9TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kClear = 0xFF0000FFu; // opaque blue

// A vertex already in screen pixels, with a packed colour.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// A vertex for the shader path: position and texture coordinate 0.
struct ModelVertex {
    float x, y, z;
    float u, v;
};

struct PixelDevice : D3D9TestDevice {
    void SetUp() override
    {
        D3D9TestDevice::SetUp();
        ASSERT_EQ(device->GetBackBuffer(0, &back), D3D9Result::Ok);
        const D3D9VertexElement screen[] = {
            {0, 0, D3D9DeclType::Float4, D3D9DeclMethod::Default, D3D9DeclUsage::PositionT, 0},
            {0, 16, D3D9DeclType::Color, D3D9DeclMethod::Default, D3D9DeclUsage::Color, 0},
            kD3D9DeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(screen, &screenDeclaration), D3D9Result::Ok);
        const D3D9VertexElement model[] = {
            {0, 0, D3D9DeclType::Float3, D3D9DeclMethod::Default, D3D9DeclUsage::Position, 0},
            {0, 12, D3D9DeclType::Float2, D3D9DeclMethod::Default, D3D9DeclUsage::TexCoord, 0},
            kD3D9DeclEnd};
        ASSERT_EQ(device->CreateVertexDeclaration(model, &modelDeclaration), D3D9Result::Ok);
        device->SetRenderState(D3D9RenderState::CullMode, static_cast<uint32_t>(D3D9Cull::None));
        ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::Target, kClear, 1.0f, 0), D3D9Result::Ok);
        ASSERT_EQ(device->BeginScene(), D3D9Result::Ok);
    }
    void TearDown() override
    {
        for (D3D9Unknown* object : owned)
            object->Release();
        screenDeclaration->Release();
        modelDeclaration->Release();
        back->Release();
        D3D9TestDevice::TearDown();
    }

    template <typename Vertex>
    void BindVertices(const std::vector<Vertex>& vertices, D3D9VertexDeclaration* declaration)
    {
        D3D9VertexBuffer* buffer = nullptr;
        const uint32_t bytes = static_cast<uint32_t>(vertices.size() * sizeof(Vertex));
        ASSERT_EQ(device->CreateVertexBuffer(bytes, 0, 0, D3D9Pool::Managed, &buffer), D3D9Result::Ok);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D9Result::Ok);
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        device->SetVertexDeclaration(declaration);
        owned.push_back(buffer);
    }
    void BindIndices(const std::vector<uint16_t>& indices)
    {
        D3D9IndexBuffer* buffer = nullptr;
        const uint32_t bytes = static_cast<uint32_t>(indices.size() * 2);
        ASSERT_EQ(device->CreateIndexBuffer(bytes, 0, D3D9Format::Index16, D3D9Pool::Managed, &buffer),
                  D3D9Result::Ok);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D9Result::Ok);
        std::memcpy(data, indices.data(), bytes);
        buffer->Unlock();
        device->SetIndices(buffer);
        owned.push_back(buffer);
    }
    // A rectangle of pixels [left, right) x [top, bottom) at depth z, as two
    // clockwise triangles in screen space (pixel centres on whole coordinates).
    void DrawRect(float left, float top, float right, float bottom, float z, uint32_t colour)
    {
        const float l = left - 0.5f;
        const float t = top - 0.5f;
        const float r = right - 0.5f;
        const float b = bottom - 0.5f;
        BindVertices<ScreenVertex>({{l, t, z, 1.0f, colour},
                                    {r, t, z, 1.0f, colour},
                                    {l, b, z, 1.0f, colour},
                                    {r, t, z, 1.0f, colour},
                                    {r, b, z, 1.0f, colour},
                                    {l, b, z, 1.0f, colour}},
                                   screenDeclaration);
        ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleList, 0, 2), D3D9Result::Ok);
    }
    D3D9Texture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels)
    {
        D3D9Texture* texture = nullptr;
        EXPECT_EQ(
            device->CreateTexture(width, height, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture),
            D3D9Result::Ok);
        D3D9LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, locked, nullptr, 0), D3D9Result::Ok);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, &texels[y * width], width * 4);
        texture->UnlockRect(0);
        owned.push_back(texture);
        return texture;
    }
    // The compiled form of a shader of the reflection compiler, or null.
    D3DXBuffer* Compile(const char* source, const char* profile)
    {
        D3DXBuffer* code = nullptr;
        D3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCompileShader(source, static_cast<uint32_t>(std::strlen(source)), nullptr, nullptr,
                                    "main", profile, 0, &code, &errors, nullptr),
                  D3D9Result::Ok)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return code;
    }
    D3D9VertexShader* MakeVertexShader(const char* source)
    {
        D3DXBuffer* code = Compile(source, "vs_2_0");
        D3D9VertexShader* shader = nullptr;
        if (code) {
            EXPECT_EQ(
                device->CreateVertexShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &shader),
                D3D9Result::Ok);
            code->Release();
        }
        if (shader)
            owned.push_back(shader);
        return shader;
    }
    D3D9PixelShader* MakePixelShader(const char* source)
    {
        D3DXBuffer* code = Compile(source, "ps_2_0");
        D3D9PixelShader* shader = nullptr;
        if (code) {
            EXPECT_EQ(
                device->CreatePixelShader(static_cast<const uint32_t*>(code->GetBufferPointer()), &shader),
                D3D9Result::Ok);
            code->Release();
        }
        if (shader)
            owned.push_back(shader);
        return shader;
    }
    // The back buffer's pixels, row by row.
    std::vector<uint32_t> Pixels() const
    {
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < back->GetHeight(); ++y)
            for (uint32_t x = 0; x < back->GetWidth(); ++x)
                pixels.push_back(back->GetPixel(x, y) | 0xFF000000u);
        return pixels;
    }
    // Pixels inside the rectangle must be inside, all others outside.
    void ExpectRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t inside,
                    uint32_t outside, const char* label) const
    {
        const std::vector<uint32_t> pixels = Pixels();
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const bool in = x >= left && x < right && y >= top && y < bottom;
                EXPECT_EQ(pixels[static_cast<size_t>(y * 8 + x)], in ? inside : outside)
                    << label << " at " << x << ", " << y;
            }
    }

    D3D9Surface* back = nullptr;
    D3D9VertexDeclaration* screenDeclaration = nullptr;
    D3D9VertexDeclaration* modelDeclaration = nullptr;
    std::vector<D3D9Unknown*> owned;
};

// A vertex shader of the reflection compiler whose matrix is named or
// tagged as the world-view-projection.
const char kColumnMajorShader[] = R"(
float4x4 transform : WORLDVIEWPROJECTION;
float4 tint;
struct In { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; };
Out main(In input) { Out output; output.position = mul(input.position, transform); output.uv = input.uv; return output; }
)";
const char kRowMajorShader[] = R"(
float4 tint;
row_major float4x4 worldViewProj;
struct In { float4 position : POSITION; float2 uv : TEXCOORD0; };
struct Out { float4 position : POSITION; float2 uv : TEXCOORD0; };
Out main(In input) { Out output; output.position = mul(input.position, worldViewProj); output.uv = input.uv; return output; }
)";

} // namespace

TEST_F(PixelDevice, APreTransformedColouredQuadCoversExactlyItsPixels)
{
    DrawRect(1, 1, 5, 3, 0.5f, 0xFF20C040u);
    ExpectRect(1, 1, 5, 3, 0xFF20C040u, kClear, "plain");

    // The scissor rectangle cuts the next draw; the first one stays.
    device->SetRenderState(D3D9RenderState::ScissorTestEnable, 1);
    device->SetScissorRect({0, 0, 3, 2});
    DrawRect(0, 0, 8, 4, 0.5f, 0xFFFFFFFFu);
    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1 * 8 + 2], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[1 * 8 + 3], 0xFF20C040u);
    EXPECT_EQ(pixels[2 * 8 + 1], 0xFF20C040u);
    EXPECT_EQ(pixels[3 * 8 + 7], kClear);
}

// Rows of position x matrix (the mul(position, matrix) form) that put the
// model quad (0..8 x 0..4, y down) on the 8 x 4 target's pixel grid, half
// a pixel up and left as the device's pixel centres ask.
const float kModelToScreen[4][4] = {{0.25f, 0.0f, 0.0f, 0.0f},
                                    {0.0f, -0.5f, 0.0f, 0.0f},
                                    {0.0f, 0.0f, 1.0f, 0.0f},
                                    {-1.125f, 1.25f, 0.0f, 1.0f}};

// The model quad spans 0..8 x 0..4 with y down; the matrix maps it onto
// the target's pixel grid, half a pixel up and left as the device's pixel
// centres ask, so each pixel centre samples one texel centre.
TEST_F(PixelDevice, ATexturedQuadIsTransformedByTheShadersMatrixAndSamplesEachTexel)
{
    const auto& matrix = kModelToScreen;
    float transposed[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            transposed[i][j] = matrix[j][i];
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            texels.push_back(0xFF000000u | (x * 30) << 16 | (y * 60) << 8 | 7u);
    device->SetTexture(0, MakeTexture(8, 4, texels));
    BindVertices<ModelVertex>(
        {{0, 0, 0.5f, 0, 0}, {8, 0, 0.5f, 1, 0}, {8, 4, 0.5f, 1, 1}, {0, 4, 0.5f, 0, 1}}, modelDeclaration);
    BindIndices({0, 1, 2, 0, 2, 3});

    const struct {
        const char* label;
        const char* source;
        uint32_t firstRegister;
        const float (*registers)[4];
    } cases[] = {
        {"column-major registers hold columns", kColumnMajorShader, 0, transposed},
        {"row-major registers hold rows", kRowMajorShader, 1, matrix},
    };
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        D3D9VertexShader* shader = MakeVertexShader(c.source);
        ASSERT_NE(shader, nullptr) << c.label;
        device->SetVertexShader(shader);
        device->SetVertexShaderConstantF(c.firstRegister, &c.registers[0][0], 4);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3D9PrimitiveType::TriangleList, 0, 0, 4, 0, 2),
                  D3D9Result::Ok);
        EXPECT_EQ(Pixels(), texels) << c.label;
    }

    // Linear filtering between two texels, black and white, repeating:
    // pixel x samples at texel coordinate (x + 0.5) / 4 - 0.5.
    device->SetTexture(0, MakeTexture(2, 1, {0xFF000000u, 0xFFFFFFFFu}));
    device->SetSamplerState(0, D3D9SamplerState::MagFilter, static_cast<uint32_t>(D3D9Filter::Linear));
    ASSERT_EQ(device->DrawIndexedPrimitive(D3D9PrimitiveType::TriangleList, 0, 0, 4, 0, 2), D3D9Result::Ok);
    const uint32_t expected[8] = {96, 32, 32, 96, 159, 223, 223, 159};
    const std::vector<uint32_t> pixels = Pixels();
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pixels[8 + x], 0xFF000000u | expected[x] * 0x010101u) << "linear at " << x;
}

TEST_F(PixelDevice, BlendingMixesTheQuadWithTheTargetAsTheStatesSay)
{
    const uint32_t source = 0x80FF0000u; // red at alpha 128
    const struct {
        const char* label;
        bool blend;
        D3D9Blend from;
        D3D9Blend to;
        uint32_t writeMask;
        uint32_t expected;
    } cases[] = {
        // 255 * 128/255 = 128 red; 255 * 127/255 = 127 blue.
        {"alpha over", true, D3D9Blend::SrcAlpha, D3D9Blend::InvSrcAlpha, 0xF, 0xFF80007Fu},
        {"additive", true, D3D9Blend::One, D3D9Blend::One, 0xF, 0xFFFF00FFu},
        {"modulate by the target", true, D3D9Blend::DestColor, D3D9Blend::Zero, 0xF, 0xFF000000u},
        {"no blending", false, D3D9Blend::One, D3D9Blend::One, 0xF, 0xFFFF0000u},
        {"red writes masked off", true, D3D9Blend::One, D3D9Blend::One, 0xE, 0xFF0000FFu},
    };
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        device->SetRenderState(D3D9RenderState::AlphaBlendEnable, c.blend ? 1 : 0);
        device->SetRenderState(D3D9RenderState::SrcBlend, static_cast<uint32_t>(c.from));
        device->SetRenderState(D3D9RenderState::DestBlend, static_cast<uint32_t>(c.to));
        device->SetRenderState(D3D9RenderState::ColorWriteEnable, c.writeMask);
        DrawRect(2, 0, 6, 4, 0.5f, source);
        ExpectRect(2, 0, 6, 4, c.expected, kClear, c.label);
    }
}

TEST_F(PixelDevice, TheDepthTestReadsTheClearedDepthSurfaceAndKeepsWhatItWrites)
{
    D3D9Surface* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(8, 4, D3D9Format::D24S8, false, false, &depth),
              D3D9Result::Ok);
    owned.push_back(depth);
    device->SetDepthStencilSurface(depth);
    device->SetRenderState(D3D9RenderState::ZEnable, 1);
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::ZBuffer | D3D9Clear::Stencil, 0, 0.5f, 0x5A),
              D3D9Result::Ok);

    DrawRect(0, 0, 4, 4, 0.75f, 0xFFFF0000u); // behind the cleared depth: hidden
    ExpectRect(0, 0, 0, 0, 0, kClear, "behind");
    DrawRect(0, 0, 4, 4, 0.25f, 0xFF00FF00u); // in front: drawn, depth 0.25 kept
    ExpectRect(0, 0, 4, 4, 0xFF00FF00u, kClear, "in front");
    DrawRect(0, 0, 8, 4, 0.375f, 0xFFFFFFFFu); // hidden where 0.25 was written only
    ExpectRect(0, 0, 4, 4, 0xFF00FF00u, 0xFFFFFFFFu, "written depth");
    // The stencil bits of the surface are left as they were.
    uint32_t word;
    std::memcpy(&word, depth->GetBits(), 4);
    EXPECT_EQ(word & 0xFFu, 0x5Au);
    EXPECT_EQ(word >> 8, 0x400000u); // 0.25 of 0xFFFFFF, rounded

    // A cleared depth is seen by the next draw; with the test off all is drawn.
    ASSERT_EQ(device->Clear(0, nullptr, D3D9Clear::ZBuffer, 0, 1.0f, 0), D3D9Result::Ok);
    DrawRect(0, 0, 8, 4, 0.9f, 0xFF101010u);
    ExpectRect(0, 0, 0, 0, 0, 0xFF101010u, "after clear");
    device->SetRenderState(D3D9RenderState::ZFunc, static_cast<uint32_t>(D3D9Cmp::Greater));
    DrawRect(0, 0, 2, 4, 0.1f, 0xFF202020u);
    device->SetRenderState(D3D9RenderState::ZEnable, 0);
    DrawRect(6, 0, 8, 4, 0.1f, 0xFF303030u);
    const std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(pixels[0], 0xFF101010u);
    EXPECT_EQ(pixels[7], 0xFF303030u);
}

// One clockwise quad drawn with each primitive type and cull mode.
TEST_F(PixelDevice, EveryTriangleTypeDrawsTheQuadUnlessItsWindingIsCulled)
{
    // Screen corners, clockwise on the screen: top-left, top-right, bottom-right, bottom-left.
    const uint32_t colour = 0xFF00FFFFu;
    const ScreenVertex tl = {-0.5f, -0.5f, 0.5f, 1.0f, colour};
    const ScreenVertex tr = {7.5f, -0.5f, 0.5f, 1.0f, colour};
    const ScreenVertex br = {7.5f, 3.5f, 0.5f, 1.0f, colour};
    const ScreenVertex bl = {-0.5f, 3.5f, 0.5f, 1.0f, colour};
    const struct {
        const char* label;
        D3D9PrimitiveType type;
        std::vector<ScreenVertex> vertices;
        bool indexed;
    } shapes[] = {
        {"list", D3D9PrimitiveType::TriangleList, {tl, tr, br, tl, br, bl}, false},
        {"strip", D3D9PrimitiveType::TriangleStrip, {tl, tr, bl, br}, false},
        {"fan", D3D9PrimitiveType::TriangleFan, {tl, tr, br, bl}, false},
        {"indexed list", D3D9PrimitiveType::TriangleList, {tl, tr, br, bl}, true},
    };
    const struct {
        D3D9Cull cull;
        bool drawn;
    } modes[] = {{D3D9Cull::None, true}, {D3D9Cull::CCW, true}, {D3D9Cull::CW, false}};
    for (const auto& shape : shapes)
        for (const auto& mode : modes) {
            device->ColorFill(back, nullptr, kClear);
            device->SetRenderState(D3D9RenderState::CullMode, static_cast<uint32_t>(mode.cull));
            BindVertices(shape.vertices, screenDeclaration);
            if (shape.indexed) {
                BindIndices({0, 1, 2, 0, 2, 3});
                ASSERT_EQ(device->DrawIndexedPrimitive(shape.type, 0, 0, 4, 0, 2), D3D9Result::Ok);
            } else {
                ASSERT_EQ(device->DrawPrimitive(shape.type, 0, 2), D3D9Result::Ok);
            }
            const std::string label =
                std::string(shape.label) + " cull " + std::to_string(static_cast<uint32_t>(mode.cull));
            ExpectRect(0, 0, 8, 4, mode.drawn ? colour : kClear, kClear, label.c_str());
        }
}

// Indices outside the declared vertex range, and failed draws, draw nothing.
TEST_F(PixelDevice, FailedDrawsAndIndicesOutsideTheRangeDrawNothing)
{
    DrawRect(0, 0, 8, 4, 0.5f, 0xFFFFFFFFu);
    device->ColorFill(back, nullptr, kClear);
    BindIndices({0, 1, 2, 3, 4, 5, 60000, 1, 2});
    // Vertices 0..3 only: the second triangle names vertices 4 and 5.
    ASSERT_EQ(device->DrawIndexedPrimitive(D3D9PrimitiveType::TriangleList, 0, 0, 4, 0, 2), D3D9Result::Ok);
    // Triangle 0 1 2 covers the upper-left half; the rest stays clear.
    EXPECT_EQ(Pixels()[8 * 3 + 7], kClear);
    EXPECT_EQ(Pixels()[0], 0xFFFFFFFFu);
    device->ColorFill(back, nullptr, kClear);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3D9PrimitiveType::TriangleList, 0, 0, 6, 6, 1), D3D9Result::Ok);
    device->FailNext(D3D9Fault::Draw);
    EXPECT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleList, 0, 2), D3D9Result::InvalidCall);
    device->EndScene();
    EXPECT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleList, 0, 2), D3D9Result::InvalidCall);
    ExpectRect(0, 0, 0, 0, 0, kClear, "nothing drawn");
    device->BeginScene();
}

// Stream 0 holds one coloured vertex, stream 1 a screen position per
// instance: each instance draws one point where its position says.
TEST_F(PixelDevice, InstancedDrawsReadPerInstanceStreamsOncePerDivisorInstances)
{
    const D3D9VertexElement elements[] = {
        {0, 0, D3D9DeclType::Color, D3D9DeclMethod::Default, D3D9DeclUsage::Color, 0},
        {1, 0, D3D9DeclType::Float4, D3D9DeclMethod::Default, D3D9DeclUsage::PositionT, 0},
        kD3D9DeclEnd};
    D3D9VertexDeclaration* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D9Result::Ok);
    owned.push_back(declaration);
    D3D9VertexBuffer* positions = nullptr;
    const float points[3][4] = {{1, 0, 0.5f, 1}, {4, 2, 0.5f, 1}, {6, 3, 0.5f, 1}};
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(points), 0, 0, D3D9Pool::Managed, &positions),
              D3D9Result::Ok);
    owned.push_back(positions);
    void* data = nullptr;
    ASSERT_EQ(positions->Lock(0, 0, &data, 0), D3D9Result::Ok);
    std::memcpy(data, points, sizeof(points));
    positions->Unlock();
    const uint32_t colour = 0xFFFFFF00u;
    BindVertices<uint32_t>({colour}, declaration);
    BindIndices({0});
    device->SetStreamSource(1, positions, 0, 16);

    const struct {
        uint32_t divisor;
        std::vector<uint32_t> lit; // pixel indices, row * 8 + column
    } cases[] = {{1, {1, 2 * 8 + 4, 3 * 8 + 6}}, {2, {1, 2 * 8 + 4}}};
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        ASSERT_EQ(device->SetStreamSourceFreq(0, D3D9StreamSource::IndexedData | 3), D3D9Result::Ok);
        ASSERT_EQ(device->SetStreamSourceFreq(1, D3D9StreamSource::InstanceData | c.divisor), D3D9Result::Ok);
        ASSERT_EQ(device->DrawIndexedPrimitive(D3D9PrimitiveType::PointList, 0, 0, 1, 0, 1), D3D9Result::Ok);
        std::vector<uint32_t> expected(32, kClear);
        for (uint32_t pixel : c.lit)
            expected[pixel] = colour;
        EXPECT_EQ(Pixels(), expected) << "divisor " << c.divisor;
    }
}

// Block-compressed textures are decoded before they are sampled: one
// block of 4 x 4 texels, point-sampled onto the 8 x 4 target (two pixels a
// texel across), drawn over blue with alpha blending.
TEST_F(PixelDevice, CompressedTexturesAreSampledAsTheirDecodedTexels)
{
    D3D9VertexShader* shader = MakeVertexShader(kRowMajorShader);
    ASSERT_NE(shader, nullptr);
    device->SetVertexShader(shader);
    device->SetVertexShaderConstantF(1, &kModelToScreen[0][0], 4);
    BindVertices<ModelVertex>(
        {{0, 0, 0.5f, 0, 0}, {8, 0, 0.5f, 1, 0}, {0, 4, 0.5f, 0, 1}, {8, 4, 0.5f, 1, 1}}, modelDeclaration);
    device->SetRenderState(D3D9RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(D3D9RenderState::SrcBlend, static_cast<uint32_t>(D3D9Blend::SrcAlpha));
    device->SetRenderState(D3D9RenderState::DestBlend, static_cast<uint32_t>(D3D9Blend::InvSrcAlpha));

    // DXT1: red and blue end points, row r of the block uses colour index r.
    std::vector<uint8_t> dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    // DXT5: alpha end points 255 and 0, rows use alpha indices 0, 1, 2, 7;
    // both colour end points red.
    uint64_t alphaBits = 0;
    const uint64_t alphaIndex[4] = {0, 1, 2, 7};
    for (int i = 0; i < 16; ++i)
        alphaBits |= alphaIndex[i / 4] << (3 * i);
    std::vector<uint8_t> dxt5 = {0xFF, 0x00};
    for (int i = 0; i < 6; ++i)
        dxt5.push_back(static_cast<uint8_t>(alphaBits >> (8 * i)));
    dxt5.insert(dxt5.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
    const struct {
        D3D9Format format;
        std::vector<uint8_t> block;
        uint32_t rows[4];
    } cases[] = {
        // Thirds between the end points: 2/3 * 255 = 170, 1/3 * 255 = 85.
        {D3D9Format::DXT1, dxt1, {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu}},
        // Alphas 255, 0, 6/7 * 255 = 218 and 1/7 * 255 = 36 over blue.
        {D3D9Format::DXT5, dxt5, {0xFFFF0000u, 0xFF0000FFu, 0xFFDA0025u, 0xFF2400DBu}},
    };
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        D3D9Texture* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, c.format, D3D9Pool::Managed, &texture), D3D9Result::Ok);
        owned.push_back(texture);
        D3D9LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), D3D9Result::Ok);
        std::memcpy(locked.bits, c.block.data(), c.block.size());
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
        ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), D3D9Result::Ok);
        const std::vector<uint32_t> pixels = Pixels();
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(pixels[y * 8 + x], c.rows[y])
                    << static_cast<uint32_t>(c.format) << " at " << x << ", " << y;
    }
}

// A text program draws its colour through the glyphs' coverage: its colour
// constant (the text colour, not the shadow's declared before it) tints the
// draw and an alpha-only texture's texels read as white with their alpha.
// A program without a colour constant draws A8 texels black.
TEST_F(PixelDevice, APixelShadersColourConstantTintsTheCoverageOfAnAlphaTexture)
{
    D3D9VertexShader* vertexShader = MakeVertexShader(kRowMajorShader);
    ASSERT_NE(vertexShader, nullptr);
    device->SetVertexShader(vertexShader);
    device->SetVertexShaderConstantF(1, &kModelToScreen[0][0], 4);
    BindVertices<ModelVertex>(
        {{0, 0, 0.5f, 0, 0}, {8, 0, 0.5f, 1, 0}, {0, 4, 0.5f, 0, 1}, {8, 4, 0.5f, 1, 1}}, modelDeclaration);
    device->SetRenderState(D3D9RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(D3D9RenderState::SrcBlend, static_cast<uint32_t>(D3D9Blend::SrcAlpha));
    device->SetRenderState(D3D9RenderState::DestBlend, static_cast<uint32_t>(D3D9Blend::InvSrcAlpha));
    // Coverage by row: whole, none, half (128), whole.
    D3D9Texture* coverage = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 1, 0, D3D9Format::A8, D3D9Pool::Managed, &coverage),
              D3D9Result::Ok);
    owned.push_back(coverage);
    D3D9LockedRect locked;
    ASSERT_EQ(coverage->LockRect(0, locked, nullptr, 0), D3D9Result::Ok);
    const uint8_t rowCoverage[4] = {255, 0, 128, 255};
    for (uint32_t y = 0; y < 4; ++y)
        std::memset(static_cast<uint8_t*>(locked.bits) + y * locked.pitch, rowCoverage[y], 8);
    coverage->UnlockRect(0);
    device->SetTexture(0, coverage);

    const char* const text =
        "float4 main(float2 uv : TEXCOORD0, uniform sampler2D glyphs,\n"
        "            uniform float4 colShadowColor, uniform float4 colTextColor) : COLOR\n"
        "{ return float4(colTextColor.rgb, colTextColor.a * tex2D(glyphs, uv).a); }\n";
    const char* const plain = "float4 main(float2 uv : TEXCOORD0, uniform sampler2D glyphs) : COLOR\n"
                              "{ return tex2D(glyphs, uv); }\n";
    const float shadow[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const struct {
        const char* label;
        const char* source;
        float colour[4];  // colTextColor
        uint32_t rows[4]; // over the blue clear
    } cases[] = {
        {"the text colour", text, {1.0f, 0.6f, 0.2f, 1.0f}, {0xFFFF9933u, kClear, 0xFF804D99u, 0xFFFF9933u}},
        {"its alpha scales the coverage",
         text,
         {1.0f, 0.6f, 0.2f, 0.5f},
         {0xFF804D99u, kClear, 0xFF4026CCu, 0xFF804D99u}},
        {"no colour constant",
         plain,
         {1.0f, 0.6f, 0.2f, 1.0f},
         {0xFF000000u, kClear, 0xFF00007Fu, 0xFF000000u}},
    };
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        D3D9PixelShader* pixelShader = MakePixelShader(c.source);
        ASSERT_NE(pixelShader, nullptr) << c.label;
        device->SetPixelShader(pixelShader);
        device->SetPixelShaderConstantF(0, shadow, 1);
        device->SetPixelShaderConstantF(1, c.colour, 1);
        ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), D3D9Result::Ok);
        const std::vector<uint32_t> pixels = Pixels();
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                for (uint32_t shift = 0; shift < 24; shift += 8) {
                    const int32_t got = int32_t((pixels[y * 8 + x] >> shift) & 0xFFu);
                    const int32_t expected = int32_t((c.rows[y] >> shift) & 0xFFu);
                    EXPECT_NEAR(got, expected, 1)
                        << c.label << " at " << x << ", " << y << " channel " << shift;
                }
    }
    device->SetPixelShader(nullptr);
}

// A texture drawn into as a render target is sampled with what was drawn
// into it; a pixel program with a texel-size constant samples it blurred
// along that step, so that the edge between its two halves comes out as
// mixed colours weighted as the program's nine taps weigh them.
TEST_F(PixelDevice, ARenderTargetTextureIsSampledAsDrawnAndBlurredAlongItsTexelSize)
{
    D3D9Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 1, D3D9Usage::RenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Default,
                                    &target),
              D3D9Result::Ok);
    owned.push_back(target);
    D3D9Surface* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D9Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D9Result::Ok);
    surface->Release();
    DrawRect(0, 0, 4, 4, 0.5f, 0xFFFF0000u);
    DrawRect(4, 0, 8, 4, 0.5f, 0xFF00FF00u);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D9Result::Ok);

    D3D9VertexShader* vertexShader = MakeVertexShader(kRowMajorShader);
    ASSERT_NE(vertexShader, nullptr);
    device->SetVertexShader(vertexShader);
    device->SetVertexShaderConstantF(1, &kModelToScreen[0][0], 4);
    BindVertices<ModelVertex>(
        {{0, 0, 0.5f, 0, 0}, {8, 0, 0.5f, 1, 0}, {0, 4, 0.5f, 0, 1}, {8, 4, 0.5f, 1, 1}}, modelDeclaration);
    device->SetTexture(0, target);

    const char* const plain = "float4 main(float2 uv : TEXCOORD0, uniform sampler2D picture) : COLOR\n"
                              "{ return tex2D(picture, uv); }\n";
    const char* const blur =
        "float4 main(float2 uv : TEXCOORD0, uniform sampler2D picture, uniform float4 TexelSize) : COLOR\n"
        "{ float4 sum = 0; return sum; }\n";
    // Red by column: the taps left of the edge (at 4) weigh 255 at column
    // 0 down to 1 at column 7 out of 256; green the others.
    const uint32_t redWeights[8] = {255, 247, 219, 163, 93, 37, 9, 1};
    const struct {
        const char* label;
        const char* source;
        float texelSize[4];
    } cases[] = {
        {"as drawn", plain, {0.125f, 0.0f, 0.0f, 0.0f}},
        {"blurred along x", blur, {0.125f, 0.0f, 0.0f, 0.0f}},
        {"blurred along y, across no edge", blur, {0.0f, 0.25f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        D3D9PixelShader* pixelShader = MakePixelShader(c.source);
        ASSERT_NE(pixelShader, nullptr) << c.label;
        device->SetPixelShader(pixelShader);
        device->SetPixelShaderConstantF(0, c.texelSize, 1);
        ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), D3D9Result::Ok);
        const bool mixed = c.texelSize[0] != 0.0f && c.source == blur;
        const std::vector<uint32_t> pixels = Pixels();
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t weight = mixed ? redWeights[x] : (x < 4 ? 256u : 0u);
                const uint32_t red = (255u * weight + 128u) / 256u;
                const uint32_t green = (255u * (256u - weight) + 128u) / 256u;
                EXPECT_EQ(pixels[y * 8 + x], 0xFF000000u | red << 16 | green << 8)
                    << c.label << " at " << x << ", " << y;
            }
    }
    device->SetPixelShader(nullptr);
}

// A pixel program with a glow-scale constant lays the texture of sampler 1
// (a glow of half the size) over that of sampler 0 (the scene) at each of
// the scene's texel centres: scene x (1 - dim) + saturate(glow x (1 +
// tint)) x scale per channel, saturated. Both are render targets drawn
// into first; the glow is read nearest or between its texels by sampler
// 1's filter.
TEST_F(PixelDevice, AGlowCompositeLaysTheGlowOfSampler1OverTheSceneOfSampler0)
{
    // The scene, as the back buffer: (200, 100, 40) left of column 4,
    // (20, 60, 240) right of it; the glow, 4 x 2: its columns (100, 100,
    // 100), (40, 200, 0), (255, 0, 128) and black.
    auto makeTarget = [&](uint32_t width, uint32_t height) {
        D3D9Texture* target = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, D3D9Usage::RenderTarget, D3D9Format::A8R8G8B8,
                                        D3D9Pool::Default, &target),
                  D3D9Result::Ok);
        owned.push_back(target);
        D3D9Surface* surface = nullptr;
        EXPECT_EQ(target->GetSurfaceLevel(0, &surface), D3D9Result::Ok);
        EXPECT_EQ(device->SetRenderTarget(0, surface), D3D9Result::Ok);
        surface->Release();
        return target;
    };
    D3D9Texture* scene = makeTarget(8, 4);
    DrawRect(0, 0, 4, 4, 0.5f, 0xFFC86428u);
    DrawRect(4, 0, 8, 4, 0.5f, 0xFF143CF0u);
    D3D9Texture* glow = makeTarget(4, 2);
    DrawRect(0, 0, 1, 2, 0.5f, 0xFF646464u);
    DrawRect(1, 0, 2, 2, 0.5f, 0xFF28C800u);
    DrawRect(2, 0, 3, 2, 0.5f, 0xFFFF0080u);
    DrawRect(3, 0, 4, 2, 0.5f, 0xFF000000u);
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D9Result::Ok);

    D3D9VertexShader* vertexShader = MakeVertexShader(kRowMajorShader);
    ASSERT_NE(vertexShader, nullptr);
    device->SetVertexShader(vertexShader);
    device->SetVertexShaderConstantF(1, &kModelToScreen[0][0], 4);
    BindVertices<ModelVertex>(
        {{0, 0, 0.5f, 0, 0}, {8, 0, 0.5f, 1, 0}, {0, 4, 0.5f, 0, 1}, {8, 4, 0.5f, 1, 1}}, modelDeclaration);
    device->SetTexture(0, scene);
    device->SetTexture(1, glow);
    D3D9PixelShader* composite = MakePixelShader(
        "float4 main(float2 uv : TEXCOORD0, uniform sampler2D SceneTexture, uniform sampler2D GlowTexture,\n"
        "            uniform float GlowScale, uniform float4 GlowTint, uniform float SceneDim) : COLOR\n"
        "{ return tex2D(SceneTexture, uv); }\n");
    ASSERT_NE(composite, nullptr);
    device->SetPixelShader(composite);

    struct Rgb {
        uint32_t r, g, b;
    };
    const struct {
        const char* label;
        float scale;
        float tint[4];
        float dim;
        bool linear;
        Rgb columns[8];
    } cases[] = {
        // All at zero: the scene as it is.
        {"zeros",
         0.0f,
         {0.0f, 0.0f, 0.0f, 0.0f},
         0.0f,
         false,
         {{200, 100, 40},
          {200, 100, 40},
          {200, 100, 40},
          {200, 100, 40},
          {20, 60, 240},
          {20, 60, 240},
          {20, 60, 240},
          {20, 60, 240}}},
        // Red x 1.5 (255 at most), no green, blue as it is, half of it over
        // three quarters of the scene: 200 x 0.75 + 150 x 0.5 = 225, ...,
        // 20 x 0.75 + 255 x 0.5 = 142.5, rounded up.
        {"tinted, scaled and dimmed",
         0.5f,
         {0.5f, -1.0f, 0.0f, 0.0f},
         0.25f,
         false,
         {{225, 75, 80},
          {225, 75, 80},
          {180, 75, 30},
          {180, 75, 30},
          {143, 45, 244},
          {143, 45, 244},
          {15, 45, 180},
          {15, 45, 180}}},
        // The whole glow, read between its texels (a quarter and three
        // quarters of the way, the edge texels standing for those past the
        // border), added and saturated: at column 1, 200 + (0.75 x 100 +
        // 0.25 x 40) = 285 -> 255, 100 + 125 = 225, 40 + 75 = 115.
        {"linear, saturated",
         1.0f,
         {0.0f, 0.0f, 0.0f, 0.0f},
         0.0f,
         true,
         {{255, 200, 140},
          {255, 225, 115},
          {255, 255, 65},
          {255, 250, 72},
          {221, 110, 255},
          {211, 60, 255},
          {84, 60, 255},
          {20, 60, 240}}},
    };
    for (const auto& c : cases) {
        device->ColorFill(back, nullptr, kClear);
        device->SetSamplerState(1, D3D9SamplerState::MagFilter,
                                static_cast<uint32_t>(c.linear ? D3D9Filter::Linear : D3D9Filter::Point));
        const float scale[4] = {c.scale, 0.0f, 0.0f, 0.0f};
        const float dim[4] = {c.dim, 0.0f, 0.0f, 0.0f};
        device->SetPixelShaderConstantF(0, scale, 1);
        device->SetPixelShaderConstantF(1, c.tint, 1);
        device->SetPixelShaderConstantF(2, dim, 1);
        ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), D3D9Result::Ok);
        const std::vector<uint32_t> pixels = Pixels();
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const Rgb& rgb = c.columns[x];
                EXPECT_EQ(pixels[y * 8 + x], 0xFF000000u | rgb.r << 16 | rgb.g << 8 | rgb.b)
                    << c.label << " at " << x << ", " << y;
            }
    }
    device->SetTexture(1, nullptr);
    device->SetPixelShader(nullptr);
}

// A blur stage of the glow: a blur program draws the 8 x 4 scene into a
// target of half its size with the texel size of that target (1/4 across),
// so its taps step two of the scene's texels, and each of the target's
// pixels takes the blurred scene texel at its corner (texel 2x).
TEST_F(PixelDevice, ABlurIntoAHalfSizeTargetStepsTwoOfItsSourcesTexels)
{
    D3D9Texture* scene = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 4, 1, D3D9Usage::RenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Default,
                                    &scene),
              D3D9Result::Ok);
    owned.push_back(scene);
    D3D9Texture* half = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 2, 1, D3D9Usage::RenderTarget, D3D9Format::A8R8G8B8, D3D9Pool::Default,
                                    &half),
              D3D9Result::Ok);
    owned.push_back(half);
    D3D9Surface* sceneSurface = nullptr;
    ASSERT_EQ(scene->GetSurfaceLevel(0, &sceneSurface), D3D9Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, sceneSurface), D3D9Result::Ok);
    sceneSurface->Release();
    DrawRect(0, 0, 4, 4, 0.5f, 0xFFFF0000u);
    DrawRect(4, 0, 8, 4, 0.5f, 0xFF00FF00u);
    D3D9Surface* halfSurface = nullptr;
    ASSERT_EQ(half->GetSurfaceLevel(0, &halfSurface), D3D9Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(0, halfSurface), D3D9Result::Ok);

    // Clip space straight through: the quad covers the target.
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    D3D9VertexShader* vertexShader = MakeVertexShader(kRowMajorShader);
    ASSERT_NE(vertexShader, nullptr);
    device->SetVertexShader(vertexShader);
    device->SetVertexShaderConstantF(1, &identity[0][0], 4);
    BindVertices<ModelVertex>(
        {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}},
        modelDeclaration);
    device->SetTexture(0, scene);
    D3D9PixelShader* blur = MakePixelShader("float4 main(float2 uv : TEXCOORD0, uniform sampler2D "
                                            "BlurTexture, uniform float4 TexelSize) : COLOR\n"
                                            "{ float4 sum = 0; return sum; }\n");
    ASSERT_NE(blur, nullptr);
    device->SetPixelShader(blur);
    const float texelSize[4] = {0.25f, 0.0f, 0.0f, 0.0f};
    device->SetPixelShaderConstantF(0, texelSize, 1);
    ASSERT_EQ(device->DrawPrimitive(D3D9PrimitiveType::TriangleStrip, 0, 2), D3D9Result::Ok);

    // Red by column: the weights of the taps at 2x - 8 .. 2x + 8 (the edge
    // texel standing for those past it) left of column 4, out of 256:
    // 1 + 8 + 28 + 56 + 70 + 56 at column 0, down to 1 + 8 + 28 at 3.
    const uint32_t redWeights[4] = {219, 163, 93, 37};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            const uint32_t red = (255u * redWeights[x] + 128u) / 256u;
            const uint32_t green = (255u * (256u - redWeights[x]) + 128u) / 256u;
            EXPECT_EQ(halfSurface->GetPixel(x, y) | 0xFF000000u, 0xFF000000u | red << 16 | green << 8)
                << x << ", " << y;
        }
    halfSurface->Release();
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D9Result::Ok);
    device->SetPixelShader(nullptr);
}
