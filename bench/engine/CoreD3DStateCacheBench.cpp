// Render states through the state cache on the memory-backed device: a
// pass change between identical blocks is comparisons only; a change
// between two passes that set different groups reverts one and sends the
// other.
#include <benchmark/benchmark.h>

#include "engine/d3d9/PCoreD3DDeviceStateCache.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"

namespace {

using Zaviz::PCoreD3DDeviceStateCache;
using Zaviz::PCoreD3DPassState;

struct CachedDevice {
    CachedDevice()
    {
        direct3D = D3D9Object::Create();
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = 8;
        parameters.backBufferHeight = 8;
        direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device);
        PCoreD3DDeviceStateCache::instance().attach(device);
        blending.blendEnable = true;
        blending.sourceBlend = 5;
        blending.destinationBlend = 6;
        blending.sourceAlphaBlend = 5;
        blending.destinationAlphaBlend = 6;
        depth.depthFunction = 5;
        depth.cullMode = 2;
    }
    ~CachedDevice()
    {
        PCoreD3DDeviceStateCache::instance().detach(device);
        device->Release();
        direct3D->Release();
    }

    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
    PCoreD3DPassState blending;
    PCoreD3DPassState depth;
};

void BM_PassChangeBetweenIdenticalBlocks(benchmark::State& state)
{
    CachedDevice cached;
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    cache.applyPassState(cached.blending, PCoreD3DDeviceStateCache::kAllStates);
    for (auto _ : state)
        cache.changePass(PCoreD3DDeviceStateCache::kAllStates, cached.blending,
                         PCoreD3DDeviceStateCache::kAllStates);
}
BENCHMARK(BM_PassChangeBetweenIdenticalBlocks);

void BM_PassChangeBetweenBlendingAndDepth(benchmark::State& state)
{
    CachedDevice cached;
    PCoreD3DDeviceStateCache& cache = PCoreD3DDeviceStateCache::instance();
    const uint32_t blendMask = PCoreD3DDeviceStateCache::kBlend;
    const uint32_t depthMask = PCoreD3DDeviceStateCache::kDepthTest | PCoreD3DDeviceStateCache::kCull;
    for (auto _ : state) {
        cache.changePass(depthMask, cached.blending, blendMask);
        cache.changePass(blendMask, cached.depth, depthMask);
    }
    // The device log keeps its latest calls only; it is cleared here so that
    // a long run measures the cache, not the log.
    cached.device->GetRecorder().ClearLog();
}
BENCHMARK(BM_PassChangeBetweenBlendingAndDepth);

} // namespace
