// The software rasteriser on the frames it draws: a screen of debug text
// (textured, blended glyph quads) and full-screen triangles into a 1280 x 720
// surface.
#include "engine/render/PApplicationRenderHooks.h"
#include "platform/raster/Rasteriser.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qorv::raster;

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

struct Frame {
    Frame() : pixels(size_t(kWidth) * kHeight * 4, 0), depth(size_t(kWidth) * kHeight, 1.0f)
    {
        target = Target{pixels.data(), kWidth, kHeight, kWidth * 4, PixelFormat::kBGRA8, depth.data()};
        state.viewport = Rect{0, 0, int32_t(kWidth), int32_t(kHeight)};
    }
    std::vector<uint8_t> pixels;
    std::vector<float> depth;
    Target target;
    State state;
};

Vertex At(float x, float y, float u, float v)
{
    Vertex vertex;
    vertex.position[0] = x / kWidth * 2.0f - 1.0f;
    vertex.position[1] = 1.0f - y / kHeight * 2.0f;
    vertex.uv[0] = u;
    vertex.uv[1] = v;
    return vertex;
}

void DebugTextScreen(benchmark::State& run)
{
    Frame frame;
    std::vector<uint8_t> texels(128 * 128 * 4);
    const uint8_t* image = Zaviz::getDebugFontImage();
    for (size_t i = 0; i < 128 * 128; ++i)
        for (size_t channel = 0; channel < 4; ++channel)
            texels[i * 4 + channel] = image[i];
    const Texture font{texels.data(), 128, 128, 128 * 4, PixelFormat::kRGBA8, Filter::kLinear};
    frame.state.texture = &font;
    frame.state.blend = true;
    frame.state.sourceFactor = BlendFactor::kSourceAlpha;
    frame.state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
    // 60 lines of 150 characters, as the text ring fills the view.
    std::vector<Vertex> vertices;
    for (int row = 0; row < 60; ++row)
        for (int column = 0; column < 150; ++column) {
            const uint32_t c = 33 + (row * 150 + column) % 94;
            const float left = 40.0f + column * 8.0f;
            const float top = 40.0f + row * 10.0f;
            const float u0 = 8.0f * (c % 16) / 128.0f;
            const float v0 = (9.0f * (c / 16 - 2) + 1.0f) / 128.0f;
            const float u1 = u0 + 8.0f / 128.0f;
            const float v1 = v0 + 9.0f / 128.0f;
            vertices.push_back(At(left, top, u0, v0));
            vertices.push_back(At(left + 8, top, u1, v0));
            vertices.push_back(At(left + 8, top + 9, u1, v1));
            vertices.push_back(At(left, top + 9, u0, v1));
        }
    for (auto _ : run) {
        const uint32_t written = draw(frame.target, frame.state, Primitive::kQuads, vertices.data(),
                                      uint32_t(vertices.size()), nullptr, uint32_t(vertices.size()));
        benchmark::DoNotOptimize(written);
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(vertices.size() / 4));
}
BENCHMARK(DebugTextScreen)->Unit(benchmark::kMillisecond);

void FullScreenTriangles(benchmark::State& run)
{
    Frame frame;
    frame.state.depthTest = true;
    const Vertex corners[4] = {At(0, 0, 0, 0), At(kWidth, 0, 1, 0), At(kWidth, kHeight, 1, 1),
                               At(0, kHeight, 0, 1)};
    for (auto _ : run) {
        const uint32_t written = draw(frame.target, frame.state, Primitive::kQuads, corners, 4, nullptr, 4);
        benchmark::DoNotOptimize(written);
    }
    run.SetItemsProcessed(int64_t(run.iterations()) * kWidth * kHeight);
}
BENCHMARK(FullScreenTriangles)->Unit(benchmark::kMillisecond);

} // namespace
