// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render classes and the Direct3D shader class, then everything
// that loaded goes through the Direct3D back end on the stand-in device as
// a frame would use it: every program code is compiled by its handler into
// a binding (HLSL source and compiled code, Cg source), textures, data
// blocks and index sources get their device records, index sources are
// drawn, and all is released again.
#include <cstddef>
#include <cstdint>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/d3d9/PCoreD3DShader.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/shader/PShaderProgram.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/FWD3DWindowRecord.h"

namespace {

// The classes a fuzzing process starts the engine with.
bool addHooks()
{
    return Zaviz::PRenderEngine::addHooks() == 0 && Zaviz::PCoreD3DEngine::addHooks() == 0;
}

void prepareEngine()
{
    static bool prepared = false;
    Zaviz::prepareFuzzEngine(&prepared, &addHooks);
}

// The stand-in device and its window record, made for each input so that
// nothing one input leaves on the device reaches the next.
struct Window {
    static constexpr uint32_t kWidth = 8;
    static constexpr uint32_t kHeight = 8;

    Window()
    {
        direct3D = D3D9Object::Create();
        D3D9PresentParameters parameters;
        parameters.backBufferWidth = kWidth;
        parameters.backBufferHeight = kHeight;
        parameters.backBufferCount = 2;
        if (!direct3D ||
            direct3D->CreateDevice(D3D9DeviceType::Hardware, 1, 0, parameters, &device) != D3D9Result::Ok ||
            device->CreateRenderTarget(kWidth, kHeight, D3D9Format::X8R8G8B8, false, false,
                                       &record.colourSurface) != D3D9Result::Ok ||
            device->CreateDepthStencilSurface(kWidth, kHeight, D3D9Format::D24S8, false, true,
                                              &record.depthSurface) != D3D9Result::Ok)
            return;
        record.window = 1;
        record.device = device;
        record.viewportWidth = kWidth;
        record.viewportHeight = kHeight;
        ready = true;
    }
    ~Window()
    {
        if (record.colourSurface)
            record.colourSurface->Release();
        if (record.depthSurface)
            record.depthSurface->Release();
        if (device)
            device->Release();
        if (direct3D)
            direct3D->Release();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    D3D9Object* direct3D = nullptr;
    D3D9Device* device = nullptr;
    FWD3DWindowRecord record;
    bool ready = false;
};

void useEverything(Zaviz::PDatabase* database, Zaviz::PCoreD3DRenderInterface* device)
{
    using namespace Zaviz;
    for (PDatabaseListableIterator<PShaderProgram> it(database); it.isValid(); it.preIncrement()) {
        PShaderProgram* program = it.current();
        for (uint32_t i = 0; i < program->getCodeCount(); ++i) {
            if (PShaderProgramCode* code = program->getCode(i))
                PCoreD3DShader::findOrCreateBinding(device, code);
        }
    }
    for (PDatabaseListableIterator<PRenderInterfaceBound> it(database); it.isValid(); it.preIncrement())
        it.current()->getBoundData(device);
    device->setViewport(0, 0, Window::kWidth, Window::kHeight);
    if (device->beginScene(PRenderInterface::kClearColour | PRenderInterface::kClearDepth)) {
        for (PDatabaseListableIterator<PRenderDataSource> it(database); it.isValid(); it.preIncrement()) {
            if (PRenderIndexSource* indices = it.current()->getIndexSource()) {
                indices->computeIndexRange();
                indices->draw(device, 3);
            }
        }
        device->endScene();
    }
    for (PDatabaseListableIterator<PRenderInterfaceBound> it(database); it.isValid(); it.preIncrement())
        it.current()->releaseBoundData(device);
}

} // namespace

// The entry, also called by the tests over their damaged files.
int PCoreD3DFileFuzzOne(const uint8_t* data, size_t size);

int PCoreD3DFileFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    prepareEngine();
    Window window;
    if (!window.ready)
        return 0;
    Zaviz::PFuzzDatabase fuzzed("fuzzedD3D");
    if (!fuzzed.get())
        return 0;
    {
        Zaviz::PCoreD3DRenderInterface device;
        device.initialize(&window.record);
        fuzzed.loadAndResolve(data, size);
        useEverything(fuzzed.get(), &device);
        // Objects go first, handing their records back to the interface.
        fuzzed.close();
    }
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    return PCoreD3DFileFuzzOne(data, size);
}
#endif
