#include "engine/animation/network/PAnimationNetworkJobs.h"

#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"

namespace Zaviz {

namespace {

// Written and read by the thread that runs the frame only.
PAnimationNetworkScratch g_scratch = {nullptr, 0, 0};
PThreadPoolQueued* g_pool = nullptr;
PBlockPool* g_jobBlocks = nullptr;
uint32_t g_inlineWork = kDefaultAnimationNetworkInlineWork;

constexpr uint32_t kJobsPerChunk = 128;

PResult beginHook(PObject* instance)
{
    return static_cast<PAnimationNetworkInstance*>(instance)->beginUpdate();
}

void kickHook(PObject* const*, uint32_t)
{
    kickAnimationNetworkJobs();
}

void endHook(PObject* instance)
{
    static_cast<PAnimationNetworkInstance*>(instance)->endUpdate();
}

} // namespace

uint32_t getLargestAnimationNetworkScratchNeed()
{
    uint32_t largest = 0;
    for (uint32_t id = PDatabase::getNextDatabaseID(0); id != 0; id = PDatabase::getNextDatabaseID(id)) {
        PDatabase* database = PDatabase::lookupDatabase(id);
        if (!database)
            continue;
        for (PDatabaseListableIteratorBase it(database, PAnimationNetworkInstance::classDescriptor());
             it.isValid(); it.preIncrement()) {
            const uint32_t need = static_cast<PAnimationNetworkInstance*>(it.current())->getScratchNeed();
            largest = need > largest ? need : largest;
        }
    }
    return largest;
}

PResult setAnimationNetworkScratch(void* base, uint32_t capacity)
{
    g_scratch = PAnimationNetworkScratch{static_cast<uint8_t*>(base), base ? capacity : 0, 0};
    return P_OK;
}

void resetAnimationNetworkScratch()
{
    g_scratch.useCount = 0;
}

const PAnimationNetworkScratch& getAnimationNetworkScratch()
{
    return g_scratch;
}

PResult initAnimationNetworkJobs()
{
    return initAnimationNetworkJobsOn(PThreadPoolQueued::getInstance());
}

PResult initAnimationNetworkJobsOn(PThreadPoolQueued* pool)
{
    shutdownAnimationNetworkJobs();
    if (!pool)
        return P_OK;
    g_jobBlocks = new PBlockPool(uint32_t(sizeof(PAnimationNetworkInstance::PANIThreadPoolJob)),
                                 kJobsPerChunk, "ANIThreadPoolJobs");
    if (!g_jobBlocks)
        return P_OUT_OF_MEMORY;
    g_pool = pool;
    return P_OK;
}

PResult shutdownAnimationNetworkJobs()
{
    g_pool = nullptr;
    if (g_jobBlocks) {
        g_jobBlocks->destroyAndFree(1);
        g_jobBlocks = nullptr;
    }
    return P_OK;
}

void kickAnimationNetworkJobs()
{
    if (g_pool)
        g_pool->kick();
}

PThreadPoolQueued* getAnimationNetworkJobPool()
{
    return g_pool;
}

void setAnimationNetworkInlineWork(uint32_t work)
{
    g_inlineWork = work;
}

uint32_t getAnimationNetworkInlineWork()
{
    return g_inlineWork;
}

PBlockPool* getAnimationNetworkJobBlocks()
{
    return g_jobBlocks;
}

const PAnimationNetworkHooks* animationNetworkHooks()
{
    // The class is looked up each time: the schema is made anew when the
    // engine starts again.
    static PAnimationNetworkHooks hooks;
    hooks = PAnimationNetworkHooks{PAnimationNetworkInstance::classDescriptor(), resetAnimationNetworkScratch,
                                   beginHook, kickHook, endHook};
    return &hooks;
}

} // namespace Zaviz
