// Index data on its way to the Direct3D device: a long strip with restart
// markers turned into degenerate triangles (done on every upload of such a
// source), and a flush's round of the dynamic buffers (map one set with
// DISCARD, fill, unmap, then find the buffer of each draw's indices by
// pointer), on the memory-backed device.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/d3d9/PCoreD3DIndexBufferBinding.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/FWD3DWindowRecord.h"

namespace {

// Times convertRestartIndices over 65536 strip entries. Both buffers are made before the loop, so
// no allocation falls inside the measured part.
void BM_RestartConversion16(benchmark::State& state)
{
    // Strips of 14 indices between markers.
    std::vector<uint16_t> strip;
    // Every fifteenth entry (i = 14, 29, 44 and so on) is the marker 0xFFFF. The mask keeps the
    // others at or below 0x7FFF, so no ordinary index can be mistaken for a marker.
    for (uint32_t i = 0; strip.size() < 65536; ++i)
        strip.push_back(i % 15 == 14 ? 0xFFFF : static_cast<uint16_t>(i & 0x7FFF));
    // Three output entries are reserved per strip entry, 196608 in all. The conversion gets a bare
    // pointer and no capacity, so this factor must cover its worst case.
    std::vector<uint16_t> converted(strip.size() * 3);
    for (auto _ : state) {
        const uint32_t written = Zaviz::convertRestartIndices(
            strip.data(), static_cast<uint32_t>(strip.size()), 0xFFFF, converted.data());
        benchmark::DoNotOptimize(written);
    }
    // The reported rate counts strip entries read, not indices written.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(strip.size()));
}
BENCHMARK(BM_RestartConversion16);

struct Window {
    Window()
    {
        direct3D = D3D9Object::Create();
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = 8;
        parameters.backBufferHeight = 8;
        direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device);
        device->CreateRenderTarget(8, 8, D3D9Format::X8R8G8B8, false, false, &record.colourSurface);
        device->CreateDepthStencilSurface(8, 8, D3D9Format::D24S8, false, true, &record.depthSurface);
        record.window = 1;
        record.device = device;
        record.viewportWidth = 8;
        record.viewportHeight = 8;
        renderInterface.initialize(&record);
    }
    ~Window()
    {
        // This body runs before the members' own destructors, so the interface drops its dynamic
        // buffers and terminates while the device reference is still held.
        renderInterface.allocateDynamicBuffers(0, 0, 0);
        renderInterface.terminate();
        record.colourSurface->Release();
        record.depthSurface->Release();
        device->Release();
        direct3D->Release();
    }

    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
    FWD3DWindowRecord record;
    Zaviz::PCoreD3DRenderInterface renderInterface;
};

void BM_DynamicBufferRound(benchmark::State& state)
{
    constexpr uint32_t kDraws = 256;
    constexpr uint32_t kIndicesPerDraw = 96;
    Window window;
    Zaviz::PCoreD3DRenderInterface& renderInterface = window.renderInterface;
    // Room for 256 x 96 = 24576 indices in each width, which is exactly what the fill and the
    // lookups below span.
    renderInterface.allocateDynamicBuffers(64 * 1024, kDraws * kIndicesPerDraw, kDraws * kIndicesPerDraw);
    uint32_t set = 0;
    for (auto _ : state) {
        void* vertices = nullptr;
        uint16_t* indices16 = nullptr;
        uint32_t* indices32 = nullptr;
        renderInterface.mapDynamicBuffers(set, &vertices, &indices16, &indices32);
        std::memset(indices16, 0, kDraws * kIndicesPerDraw * sizeof(uint16_t));
        renderInterface.unmapDynamicBuffers(set);
        // The buffers are unmapped by now: the mapped address serves only as a key for the lookup
        // and is not dereferenced here.
        for (uint32_t draw = 0; draw < kDraws; ++draw) {
            D3D9IndexBuffer* buffer = nullptr;
            uint32_t first = 0;
            benchmark::DoNotOptimize(
                renderInterface.findDynamicIndexBuffer(indices16 + draw * kIndicesPerDraw, buffer, first));
        }
        // Alternates between sets 0 and 1, so a round does not map the set used just before it.
        set ^= 1u;
    }
    window.device->GetRecorder().ClearLog();
}
BENCHMARK(BM_DynamicBufferRound);

} // namespace
