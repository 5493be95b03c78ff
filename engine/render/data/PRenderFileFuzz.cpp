// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render classes, then everything that loaded is used as a frame
// would use it: bound to a recording render interface, its index sources
// drawn, its textures flipped, and released again.
#include <cstddef>
#include <cstdint>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexture.h"

namespace {

// The classes a fuzzing process starts the engine with.
bool addHooks()
{
    return Zaviz::PRenderEngine::addHooks() == 0;
}

void prepareEngine()
{
    static bool prepared = false;
    Zaviz::prepareFuzzEngine(&prepared, &addHooks);
}

void useEverything(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    PRecordingRenderInterface device;
    for (PDatabaseListableIterator<PRenderInterfaceBound> it(database); it.isValid(); it.preIncrement())
        it.current()->getBoundData(&device);
    for (PDatabaseListableIterator<PRenderDataSource> it(database); it.isValid(); it.preIncrement()) {
        if (PRenderIndexSource* indices = it.current()->getIndexSource()) {
            indices->computeIndexRange();
            indices->draw(&device, 3);
        }
    }
    for (PDatabaseListableIterator<PTexture> it(database); it.isValid(); it.preIncrement()) {
        PTexture* texture = it.current();
        texture->flipVertical();
        if (texture->isA(PCubeMapTexture::classDescriptor()))
            static_cast<PCubeMapTexture*>(texture)->flipHorizontal();
        PTextureLockRequest level;
        if (device.lockTextureLevel(texture, level, 0))
            device.unlockTextureLevel(texture, level, 0);
        texture->getBoundData(&device);
    }
    device.terminate();
}

} // namespace

// The entry, also called by the tests over their damaged files.
int PRenderFileFuzzOne(const uint8_t* data, size_t size);

int PRenderFileFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    prepareEngine();
    Zaviz::PFuzzDatabase fuzzed("fuzzedRender");
    if (!fuzzed.get())
        return 0;
    fuzzed.loadAndResolve(data, size);
    useEverything(fuzzed.get());
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    return PRenderFileFuzzOne(data, size);
}
#endif
