/*
 * Puts the engine calls that PApplication needs behind one object, most of them passed straight on
 * to Zaviz functions. The real sequences are in initialise, which registers the engine modules and
 * then starts the engine, and in unloadAllDatabases, which repeats until nothing more can go.
 * Status results use 0 for success. The state lives in the engine and not in this code, so the
 * order of calls is the caller's duty.
 */
#include "app/application/PApplicationEngine.h"

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/modifier/PModifierEngine.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/threads/PThreadPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/d3d9/PCoreD3DEngine.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "engine/render/queue/PRenderScene.h"
#include "framework/media/KdMediaEngine.h"

// Call this before initialise, which reads the count to decide whether to start the batch pool.
void PApplicationEngine::setWorkerCount(uint32_t count)
{
    Zaviz::setThreadPoolWorkerCount(count);
}

// The modules add their hooks before Zaviz::initialise runs. The first non-zero result skips the
// remaining modules and is returned without starting the engine.
int32_t PApplicationEngine::initialise()
{
    int32_t result = Zaviz::PRenderEngine::addHooks();
    if (result == 0)
        result = Zaviz::PAnimationEngine::addHooks();
    if (result == 0)
        result = Zaviz::PModifierEngine::addHooks();
    if (result == 0)
        result = Zaviz::PGeometryEngine::addHooks();
    if (result == 0)
        result = Zaviz::PCoreD3DEngine::addHooks();
    if (result == 0)
        result = KdMediaEngine::addHooks();
    if (result != 0)
        return result;
    result = Zaviz::initialise();
    // The batch pool that the engine's job users take; started here so that
    // the workers exist before the first frame asks for them.
    if (result == 0 && Zaviz::getThreadPoolWorkerCount() > 0)
        Zaviz::PThreadPoolQueued::getInstance();
    return result;
}

uint32_t PApplicationEngine::scratchEntriesFromDatabases()
{
    // The answer is a number of entries, not bytes; PApplication multiplies it by its entry size
    // when allocating.
    return Zaviz::getLargestAnimationNetworkScratchNeed();
}

void PApplicationEngine::setAnimationNetworkScratch(void* base, uint32_t entries)
{
    // The block still belongs to the caller, which must pass null and 0 here, or to Zaviz
    // directly, before freeing it.
    Zaviz::setAnimationNetworkScratch(base, entries);
}

void PApplicationEngine::beginFrame()
{
    Zaviz::PArenaAllocator::beginFrame();
}

void PApplicationEngine::terminate()
{
    Zaviz::terminate();
}

void PApplicationEngine::releaseAllApplicationHolds()
{
    Zaviz::PDatabase::releaseAllApplicationHolds();
}

void PApplicationEngine::unloadAllDatabases()
{
    // Each call destroys at most one database, so the search starts afresh until none is
    // unreferenced. Databases still held are left, which is why the exit sequence releases the
    // application's holds first.
    while (Zaviz::PDatabase::destroyOneUnreferenced()) {
    }
}

Zaviz::PRenderInterface* PApplicationEngine::createRenderInterface()
{
    // The caller owns the result and has to initialise it, then terminate and delete it.
    return new Zaviz::PCoreD3DRenderInterface();
}

void PApplicationEngine::setUseDynamicBuffers(bool use)
{
    Zaviz::setUseDynamicBuffers(use);
}

bool PApplicationEngine::getUseDynamicBuffers()
{
    return Zaviz::getUseDynamicBuffers();
}

bool PApplicationEngine::hasProcessBuffer()
{
    // Lets onInit keep a buffer that was set up earlier instead of allocating another.
    return Zaviz::getProcessBuffer() != nullptr;
}

int32_t PApplicationEngine::allocateProcessBuffer(uint32_t size)
{
    return Zaviz::setProcessBuffer(size, nullptr);
}

int32_t PApplicationEngine::renderDatabaseThroughPortals(uint32_t databaseId,
                                                         Zaviz::PRenderInterface* renderInterface,
                                                         uint32_t width, uint32_t height, uint32_t passMask)
{
    return Zaviz::renderDatabaseThroughPortals(databaseId, renderInterface, width, height, passMask, nullptr,
                                               nullptr);
}
