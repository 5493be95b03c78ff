// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render classes, then everything that loaded is used as a frame
// would use it: bound to a recording render interface, its index sources
// drawn, its textures flipped, and released again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexture.h"

namespace {

class Quiet : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// A fuzzing process starts the engine as the program does; the tests have
// started it with their own classes before their first call.
void prepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (Zaviz::PClassDescriptor::getClassOrderCount() == 0) {
        if (Zaviz::PRenderEngine::addHooks() != 0 || Zaviz::initialise() != 0)
            std::abort();
        return;
    }
    if (!Zaviz::PStringHeap::isActive())
        Zaviz::PStringHeap::initialise(10240);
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
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedRender", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result != 0 || !database)
        return 0;
    Zaviz::PMemoryStream stream(data, uint32_t(size));
    database->load(&stream);
    database->setLoaded();
    for (int steps = 0; steps < 100000 && Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
    }
    useEverything(database);
    database->setApplicationHold(false);
    Zaviz::PDatabase::destroyDatabase(id);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Quiet quiet;
    Zaviz::setPrintCallback(&quiet);
    return PRenderFileFuzzOne(data, size);
}
#endif
