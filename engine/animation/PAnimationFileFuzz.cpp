// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render and animation classes, then everything that loaded is run
// for a few frames as the game runs it: channels sampled, animation network
// instances updated as the clock advances, and modifier network instances
// prepared and processed into memory of the size they reserve.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/modifier/PModifierEngine.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"

namespace {

// The classes a fuzzing process starts the engine with.
bool addHooks()
{
    return Zaviz::PRenderEngine::addHooks() == 0 && Zaviz::PAnimationEngine::addHooks() == 0 &&
           Zaviz::addEngineHooks(Zaviz::PModifierEngine::hooks()) == 0;
}

void prepareEngine()
{
    static bool prepared = false;
    Zaviz::prepareFuzzEngine(&prepared, &addHooks);
}

void sampleChannels(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    for (PDatabaseListableIterator<PAnimationChannel> it(database); it.isValid(); it.preIncrement()) {
        float out[4];
        for (const float time : {-1.0f, 0.0f, 0.75f, 1e6f})
            it.current()->sample(time, out);
    }
}

void updateNetworks(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    for (PDatabaseListableIterator<PAnimationNetworkInstance> it(database); it.isValid(); it.preIncrement()) {
        PAnimationNetworkInstance* instance = it.current();
        // What did not complete stays unused, as the game leaves it.
        if (instance->postClone() != P_OK || instance->getScratchNeed() == 0 ||
            instance->getScratchNeed() > (1u << 16))
            continue;
        std::vector<PAnimationSlotValue> scratch(instance->getScratchNeed());
        setAnimationNetworkScratch(scratch.data(), uint32_t(scratch.size()));
        for (int frame = 0; frame < 3; ++frame) {
            advanceAnimationClock(0.25f);
            if (instance->beginUpdate() == P_OK)
                instance->endUpdate();
        }
        setAnimationNetworkScratch(nullptr, 0);
    }
}

void processModifiers(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    PResult result = P_OK;
    PObject* made = database->createObject(PCameraNode::classDescriptor(), "fuzzCamera", &result);
    PCameraNode* camera =
        made && made->isA(PCameraNode::classDescriptor()) ? static_cast<PCameraNode*>(made) : nullptr;
    if (camera)
        camera->updateViewProjection();
    PTraversalContext context;
    for (PDatabaseListableIterator<PModifierNetworkInstance> it(database); it.isValid(); it.preIncrement()) {
        PModifierNetworkInstance* instance = it.current();
        PVisibleRenderNode* node = instance->getOwnerNode();
        if (!camera || !node || !instance->isCompiled() || instance->postClone() != P_OK ||
            instance->memorySizeForProcess > (1u << 22) || instance->getMaxIndexCount() > (1u << 20))
            continue;
        node->setTraversalContext(&context);
        std::vector<uint8_t> vertices(size_t(instance->memorySizeForProcess) + 16);
        std::vector<uint8_t> indices(size_t(instance->getMaxIndexCount()) * 4 + 16);
        for (uint32_t frame = 1; frame <= 2; ++frame) {
            if (instance->prepare(frame, camera))
                instance->processImmediate(nullptr, vertices.data(), indices.data());
        }
        node->setTraversalContext(nullptr);
    }
    delete made;
}

} // namespace

// The entry, also called by the tests over their damaged files.
int PAnimationFileFuzzOne(const uint8_t* data, size_t size);

int PAnimationFileFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    prepareEngine();
    Zaviz::PFuzzDatabase fuzzed("fuzzedAnimation");
    if (!fuzzed.get())
        return 0;
    fuzzed.loadAndResolve(data, size);
    sampleChannels(fuzzed.get());
    updateNetworks(fuzzed.get());
    processModifiers(fuzzed.get());
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    return PAnimationFileFuzzOne(data, size);
}
#endif
