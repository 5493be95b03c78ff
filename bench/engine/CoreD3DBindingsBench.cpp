// The deferred device bindings before a draw: with nothing changed the step
// is comparisons only; with one stream changed it is one device call. Both
// run on the memory-backed device with every stream and sampler in use.
#include <benchmark/benchmark.h>

#include "engine/d3d9/PCoreD3DDeviceBindings.h"
#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Texture.h"

namespace {

struct BoundDevice {
    BoundDevice()
    {
        direct3D = D3D9Object::Create();
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = 8;
        parameters.backBufferHeight = 8;
        direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device);
        for (D3D9VertexBuffer*& buffer : buffers)
            device->CreateVertexBuffer(1024, 0, 0, D3D9Pool::Managed, &buffer);
        for (D3D9Texture*& texture : textures)
            device->CreateTexture(4, 4, 1, 0, D3D9Format::A8R8G8B8, D3D9Pool::Managed, &texture);
        for (uint32_t i = 0; i < 16; ++i) {
            bindings.setPendingStream(i, buffers[i], 0, 16);
            bindings.setPendingTexture(i, textures[i]);
        }
        bindings.apply(device);
    }
    ~BoundDevice()
    {
        for (D3D9VertexBuffer* buffer : buffers)
            buffer->Release();
        for (D3D9Texture* texture : textures)
            texture->Release();
        device->Release();
        direct3D->Release();
    }

    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
    D3D9VertexBuffer* buffers[16] = {};
    D3D9Texture* textures[16] = {};
    Zaviz::PCoreD3DDeviceBindings bindings;
};

void BM_ApplyUnchangedBindings(benchmark::State& state)
{
    BoundDevice bound;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 16; ++i) {
            bound.bindings.setPendingStream(i, bound.buffers[i], 0, 16);
            bound.bindings.setPendingTexture(i, bound.textures[i]);
        }
        bound.bindings.apply(bound.device);
    }
}
BENCHMARK(BM_ApplyUnchangedBindings);

void BM_ApplyOneChangedStream(benchmark::State& state)
{
    BoundDevice bound;
    uint32_t offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 16 : 0;
        bound.bindings.setPendingStream(0, bound.buffers[0], offset, 16);
        bound.bindings.apply(bound.device);
    }
    // The device log keeps its latest calls only; it is cleared here so that
    // a long run measures the bindings, not the log.
    bound.device->GetRecorder().ClearLog();
}
BENCHMARK(BM_ApplyOneChangedStream);

} // namespace
