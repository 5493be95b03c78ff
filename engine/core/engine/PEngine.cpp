/*
 * Starts and stops the engine core in a fixed order. initialise registers classes and other
 * records, makes heaps and pools, orders the class registry, starts the utilities and sets the
 * initialised flag last; terminate releases what was made and clears the flag last. Other
 * subsystems join through tables of hooks, whose entries run at set points between the core's own
 * steps. A start ends at the first failing result it tests and records it as the calling thread's
 * last error. The hook list has no lock, so tables must not be added or removed while another
 * thread uses it.
 */
#include "engine/core/engine/PEngine.h"

#include <atomic>
#include <cstdlib>

#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/attributes/PUtility.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/diagnostics/PError.h"
#include "engine/core/file/PSceneFileElements.h"
#include "engine/core/io/PStream.h"
#include "engine/core/io/PSystem.h"
#include "engine/core/links/PCloneLinkRequest.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/objects/PUserDataListElement.h"
#include "engine/core/scene/PLayer.h"
#include "engine/core/scene/PLayerSet.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/core/threads/PThreadPool.h"

namespace Zaviz {

namespace {

constexpr uint32_t kMaxHookTables = 8;
constexpr size_t kStringHeapPageSize = 10240;
constexpr size_t kArenaChunkSize = 16384;
constexpr uint32_t kThreadPoolScratchSize = 262144;
constexpr uint32_t kThreadPoolStackSize = 10240;
constexpr uint32_t kThreadPoolQueueLength = 2048;

std::atomic<bool> g_initialised{false};
std::atomic<bool> g_exitHandlerRegistered{false};
// Borrowed tables, which must stay alive while listed. Entries 0 to g_hookCount - 1 are filled
// without gaps, in the order in which their hooks run.
const PEngineHooks* g_hooks[kMaxHookTables] = {};
uint32_t g_hookCount = 0;

// Runs a start hook of every table; the first failure.
template <class Member> PResult runStartHooks(Member member)
{
    for (uint32_t i = 0; i < g_hookCount; ++i) {
        // The member pointer selects a field of the table, so one loop serves all start phases; a
        // null field means that the table takes no part in this phase.
        if (PResult(*hook)() = g_hooks[i]->*member) {
            const PResult result = hook();
            if (result != P_OK)
                return result;
        }
    }
    return P_OK;
}

template <class Member> void runStopHooks(Member member)
{
    for (uint32_t i = 0; i < g_hookCount; ++i) {
        if (void (*hook)() = g_hooks[i]->*member)
            hook();
    }
}

// The classes of the engine core with their object sizes.
PResult registerCoreClasses()
{
    PResult result = PElementSchema::registerAll();
    if (result == P_OK)
        result = PObject::registerClasses();
    if (result == P_OK)
        result = PDatabase::registerClasses();
    if (result == P_OK)
        result = PSceneFileElements::registerClasses();
    if (result == P_OK)
        result = PNode::registerClasses();
    if (result == P_OK)
        result = PRootNode::registerClasses();
    if (result == P_OK)
        result = PUserAttributeList::registerClasses();
    if (result == P_OK)
        result = PBinaryObject::registerClasses();
    if (result == P_OK)
        result = PLayerSet::registerClasses();
    return result;
}

PResult orderRegistry()
{
    PResult result = PClassDescriptor::assignPrimes();
    if (result == P_OK)
        result = PClassDescriptor::orderClasses();
    if (result == P_OK)
        result = PClassDescriptor::buildAttributeIndex();
    return result;
}

// std::atexit wants a function without result, so the code from terminate is dropped. After an
// earlier terminate this call does nothing.
void terminateAtExit()
{
    terminate();
}

} // namespace

PResult addEngineHooks(const PEngineHooks* hooks)
{
    if (!hooks)
        return P_NULL_POINTER;
    for (uint32_t i = 0; i < g_hookCount; ++i) {
        if (g_hooks[i] == hooks)
            return P_DUPLICATE_NAME;
    }
    // Tested after the duplicates, so adding a listed table again gives 18 even when all eight
    // places are taken.
    if (g_hookCount == kMaxHookTables)
        return P_RESOURCE_UNAVAILABLE;
    g_hooks[g_hookCount++] = hooks;
    return P_OK;
}

void removeEngineHooks(const PEngineHooks* hooks)
{
    for (uint32_t i = 0; i < g_hookCount; ++i) {
        if (g_hooks[i] != hooks)
            continue;
        // Closing the gap keeps the run order: with three tables listed, removing the one at place
        // 1 moves the last down to place 1 and clears place 2.
        for (uint32_t k = i + 1; k < g_hookCount; ++k)
            g_hooks[k - 1] = g_hooks[k];
        g_hooks[--g_hookCount] = nullptr;
        return;
    }
}

PScratchHeap& getEngineScratchHeap()
{
    // Never destroyed: terminate, which may run at exit, releases its blocks.
    static PScratchHeap* const heap = new PScratchHeap(4096, 16);
    return *heap;
}

bool isInitialised()
{
    return g_initialised.load();
}

PResult initialise()
{
    if (g_initialised.load())
        return P_OK;
    keepFreedBlocksInHeap();
    // The engine's own utility is listed before any subsystem's: among
    // utilities of equal priority the newest starts first, so it starts
    // after theirs. On a later start it is listed already (18, not a
    // failure).
    PUtilityUtilTraversal::instance()->registerUtility();
    PResult result = PUserAttributeSemantic::registerBuiltinSemantics();
    if (result == P_OK)
        result = registerCoreClasses();
    // These classes are added before orderRegistry below, so its first run covers them along with
    // the core's.
    if (result == P_OK)
        result = runStartHooks(&PEngineHooks::registerClasses);
    if (result == P_OK)
        result = registerBuiltinAnimationKeyTypes();
    if (result == P_OK)
        result = runStartHooks(&PEngineHooks::enterNamedRecords);
    if (result == P_OK)
        result = PStringHeap::initialise(kStringHeapPageSize);
    if (result == P_OK)
        result = PLinkRequestBase::createPool();
    if (result == P_OK)
        result = PCloneLinkRequestBase::createPool();
    if (result == P_OK)
        result = PLinkResolver::initialise();
    if (result == P_OK)
        result = PDatabase::initialiseLocks();
    if (result == P_OK)
        result = runStartHooks(&PEngineHooks::startLists);
    if (result == P_OK)
        result = runStartHooks(&PEngineHooks::makePools);
    if (result == P_OK)
        result = PUserDataListElement::createPool();
    if (result == P_OK)
        result = runStartHooks(&PEngineHooks::startRegistries);
    if (result == P_OK)
        result = PArenaAllocator::initialise(kArenaChunkSize);
    if (result == P_OK)
        result = orderRegistry();
    // After a failure the remaining steps above were passed over, so this one test covers the
    // whole sequence.
    if (result != P_OK)
        return PError::setLastError(result);
    // This hook returns no result, so the loop for stop hooks runs it although the engine is
    // starting.
    runStopHooks(&PEngineHooks::makeBuiltInObjects);
    result = PUtility::initialiseAll();
    // Utilities may have registered classes.
    if (result == P_OK)
        result = orderRegistry();
    if (result == P_OK)
        result = runStartHooks(&PEngineHooks::makeBuiltInNetworks);
    if (result == P_OK)
        result = initialiseTime();
    if (result != P_OK)
        return PError::setLastError(result);
    registerFileStreamSchemes();
    // Set ahead of the startJobs hooks, so that the three values are in place when those run.
    setThreadPoolScratchSize(kThreadPoolScratchSize);
    setThreadPoolStackSize(kThreadPoolStackSize);
    setThreadPoolQueueLength(kThreadPoolQueueLength);
    result = runStartHooks(&PEngineHooks::startJobs);
    if (result != P_OK)
        return PError::setLastError(result);
    // exchange returns the old value, so a start after a terminate does not register the handler a
    // second time.
    if (!g_exitHandlerRegistered.exchange(true))
        std::atexit(terminateAtExit);
    // Until here isInitialised gives false, also to the hooks and utilities that run during the
    // start.
    g_initialised.store(true);
    return P_OK;
}

PResult terminate()
{
    // A second stop ends here, such as the exit handler's after the program has called terminate
    // itself.
    if (!g_initialised.load())
        return P_OK;
    PLinkResolver::stopLoadingThreads();
    runStopHooks(&PEngineHooks::stopJobs);
    PUtility::shutdownAll();
    runStopHooks(&PEngineHooks::forgetBuiltInObjects);
    PLayer::releaseAll();
    uint32_t internal = 0;
    // A missing internal database is no failure; the stop goes on without it.
    if (PDatabase::findDatabase(&internal, PDatabase::kInternalDatabaseName, nullptr, false) == P_OK)
        PDatabase::destroyDatabase(internal);
    runStopHooks(&PEngineHooks::freeRunTimeRecords);
    PUserAttributeSemantic::releaseAll();
    PClassDescriptor::releaseAttributeIndex();
    PLinkResolver::terminate();
    PDatabase::terminateLocks();
    // The pools go roughly in reverse: this one, made after those of the hooks, goes before them,
    // and the two link request pools, made first, go last.
    PUserDataListElement::destroyPool();
    runStopHooks(&PEngineHooks::destroyPools);
    PLinkRequestBase::destroyPool();
    PCloneLinkRequestBase::destroyPool();
    PClassDescriptor::releaseClassOrder();
    PStringHeap::terminate();
    PArenaAllocator::terminate();
    getEngineScratchHeap().release();
    terminateTime();
    // The hook tables and the exit handler stay in place, so a later initialise runs the listed
    // hooks again.
    g_initialised.store(false);
    return P_OK;
}

} // namespace Zaviz
