/*
 * Draws flattened render lists through the render interface and holds the streaming settings those
 * draws read. A flush makes a shader context, flattens a list and hands its first node and sums to
 * drawRenderList, which picks one of four loops by the sums, the dynamic buffer setting and the
 * device side flag. The loops walk the nodes in link order, place streamed data where it fits, and
 * draw through the pass binder. The two loops that stream from the CPU keep a pair of pending
 * lists, so that one set fills while the other is waited for and drawn.
 */
#include "engine/render/queue/PRenderQueueFlush.h"

#include <algorithm>
#include <thread>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/queue/PPassBinder.h"
#include "engine/render/queue/PRenderList.h"
#include "engine/render/queue/PRenderQueue.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderInterface.h"

namespace Zaviz {

namespace {

// These settings are shared by all draws and have no lock, so they must not be changed while a
// list is being drawn.
bool s_useDynamicBuffers = false;
uint8_t* s_processBuffer = nullptr;
uint32_t s_processBufferSize = 0;
// True only while the buffer came from alignedAllocate in setProcessBuffer; memory handed in by
// the caller is never freed here.
bool s_processBufferOwned = false;
PStreamJobKick s_kick = nullptr;

// finishProcessing answers false while a filling job runs. A job that was
// never made would keep it false for ever, so the wait gives up after a
// bound and the entry is then not drawn.
constexpr uint32_t kFinishAttempts = 1u << 22;

bool waitFinished(PRenderInstance* instance, PRenderInterface* renderInterface)
{
    for (uint32_t attempt = 0; attempt < kFinishAttempts; ++attempt) {
        if (instance->finishProcessing(renderInterface))
            return true;
        // Gives up the rest of the time slice so that a filling job can get the core.
        std::this_thread::yield();
    }
    Zaviz::printf("drawRenderList: %s never finished processing; it is not drawn\n", instance->getName());
    return false;
}

// Without a kick function set this does nothing, and the jobs have to start by some other means.
void kickJobs()
{
    if (s_kick)
        s_kick();
}

void compileIfNeeded(PRenderInstance* instance)
{
    if (!instance->isCompiled())
        instance->compile();
}

void logSkipped(PRenderInstance* instance, const char* why)
{
    Zaviz::printf("drawRenderList: %s is skipped: %s\n",
                  instance->getName() ? instance->getName() : "(unnamed)", why);
}

// The material is kept beside the instance because drawing happens later, after the wait, in
// drawAll.
struct PendingDraw {
    PRenderInstance* instance;
    PShaderInstance* material;
};

// Instances whose filling has been started but which are not drawn yet. They are drawn in the
// order they were added, which keeps the key order of the list. The calls go add, waitAll,
// drawAll, and the last one empties the list for the next round.
struct PendingList {
    PendingDraw entries[kPendingDrawCapacity];
    uint32_t count = 0;

    // 13 when full; 14 when the instance refuses to start its filling.
    PResult add(PRenderInterface* renderInterface, void* vertices, void* indices, PRenderInstance* instance,
                PShaderInstance* material)
    {
        if (count >= kPendingDrawCapacity)
            return P_OUT_OF_MEMORY;
        compileIfNeeded(instance);
        // The entry is stored only after the instance has agreed, so a refusal leaves the count as
        // it was and waitAll never waits for work that was not started.
        if (!instance->processImmediate(renderInterface, vertices, indices))
            return P_RESOURCE_UNAVAILABLE;
        entries[count++] = {instance, material};
        return P_OK;
    }

    // Writes one flag for each entry, so `finished` needs room for kPendingDrawCapacity flags.
    // drawAll must get the same flags before anything else is added.
    void waitAll(PRenderInterface* renderInterface, bool* finished)
    {
        for (uint32_t i = 0; i < count; ++i)
            finished[i] = waitFinished(entries[i].instance, renderInterface);
    }

    void drawAll(PPassBinder& binder, const bool* finished)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (finished[i])
                binder.drawAllPasses(entries[i].instance, entries[i].material);
        count = 0;
    }
};

// Room in one set of buffers. Vertex data is measured in bytes, but the two index fields count
// indices, not bytes.
struct Sizes {
    uint32_t vertexBytes;
    uint32_t indices16;
    uint32_t indices32;
};

// The sign of the count carries the index width: -300 means 300 indices of 16 bits, and 300 means
// as many of 32 bits. Widening to 64 bits before negating keeps the lowest int32_t value from
// overflowing.
uint32_t indices16Of(const PRenderInstance* instance)
{
    const int32_t count = instance->s_indexCountForProcess;
    return count < 0 ? uint32_t(-int64_t(count)) : 0;
}

uint32_t indices32Of(const PRenderInstance* instance)
{
    const int32_t count = instance->s_indexCountForProcess;
    return count > 0 ? uint32_t(count) : 0;
}

// One kind of data running short is enough to refuse the instance, since its vertices and indices
// must lie in the same set.
bool exceeds(const PRenderInstance* instance, const Sizes& remaining)
{
    return instance->memorySizeForProcess > remaining.vertexBytes ||
           indices16Of(instance) > remaining.indices16 || indices32Of(instance) > remaining.indices32;
}

// Call this only after exceeds has answered false for the same sizes: the subtractions are
// unsigned and would otherwise wrap to huge room. The index pointers are typed, so adding a count
// moves them by 2 or 4 bytes for each index.
void consume(const PRenderInstance* instance, Sizes& remaining, uint8_t*& vertices, uint16_t*& indices16,
             uint32_t*& indices32)
{
    vertices += instance->memorySizeForProcess;
    indices16 += indices16Of(instance);
    indices32 += indices32Of(instance);
    remaining.vertexBytes -= instance->memorySizeForProcess;
    remaining.indices16 -= indices16Of(instance);
    remaining.indices32 -= indices32Of(instance);
}

// An instance without indices gets the 32-bit position, which does no harm as it takes up no index
// room.
void* indexPosition(const PRenderInstance* instance, uint16_t* indices16, uint32_t* indices32)
{
    return instance->s_indexCountForProcess < 0 ? static_cast<void*>(indices16)
                                                : static_cast<void*>(indices32);
}

// Static list: nothing is streamed.
PResult drawStatic(PRenderListNode* entry, PPassBinder& binder, PRenderInterface* renderInterface,
                   bool deviceSide)
{
    for (; entry; entry = entry->next()) {
        PRenderInstance* instance = entry->instance;
        compileIfNeeded(instance);
        // Without device side streams the instance is processed and waited for on the spot, one at
        // a time. A refusal ends the list with an error, while one that never finishes is merely
        // left out.
        if (!deviceSide) {
            if (!instance->processImmediate(renderInterface, nullptr, nullptr))
                return P_RESOURCE_UNAVAILABLE;
            if (waitFinished(instance, renderInterface))
                binder.drawAllPasses(instance, instance->getShaderInstance());
            continue;
        }
        uintptr_t handle = 0;
        uint32_t* sync = nullptr;
        // The sync word is reserved only when beginProcessing answers true. Otherwise `sync` stays
        // null and process is still called, so the code below has to allow for a null `sync` and a
        // zero handle.
        if (instance->beginProcessing(renderInterface, nullptr, nullptr, &handle) &&
            renderInterface->reserveStreamSync(&sync) != P_OK) {
            // Out of sync words: the rest of the list waits for another
            // frame; the output begun for this entry is given back.
            if (handle)
                renderInterface->releaseStreamOutput(handle);
            return P_OK;
        }
        if (instance->process(renderInterface, &sync, handle))
            binder.drawAllPasses(instance, instance->getShaderInstance(), true, handle);
        else if (sync)
            *sync = 0;
        // The output is released only here because the draw above is given the same handle.
        if (handle)
            renderInterface->releaseStreamOutput(handle);
    }
    return P_OK;
}

// Dynamic buffers filled on the device side, one set drawn while it is
// mapped.
PResult drawDeviceStreamed(PRenderListNode* entry, PPassBinder& binder, PRenderInterface* renderInterface,
                           const PRenderListSums& sums)
{
    // Each set gets an eighth of the total, but never less than the largest instance needs, and
    // never more than the cap. With 800 vertex bytes in all and a largest instance of 60, a set
    // gets 100; with a largest of 300 it gets 300. Only the cap can therefore leave an instance
    // too big for an empty set.
    const Sizes sizes = {
        std::min(std::max(sums.totalVertexBytes / 8, sums.largestVertexBytes), kDynamicVertexBytesCap),
        std::min(std::max(sums.totalIndices16 / 8, sums.largestIndices16), kDynamicIndices16Cap),
        std::min(std::max(sums.totalIndices32 / 8, sums.largestIndices32), kDynamicIndices32Cap)};
    if (renderInterface->allocateDynamicBuffers(sizes.vertexBytes, sizes.indices16, sizes.indices32) != P_OK)
        return P_OUT_OF_MEMORY;
    uint32_t set = 0;
    while (entry) {
        void* vertexBase = nullptr;
        uint16_t* indices16 = nullptr;
        uint32_t* indices32 = nullptr;
        renderInterface->mapDynamicBuffers(set, &vertexBase, &indices16, &indices32);
        uint8_t* vertices = static_cast<uint8_t*>(vertexBase);
        Sizes remaining = sizes;
        uint32_t placed = 0;
        while (entry) {
            PRenderInstance* instance = entry->instance;
            // On a set that already holds something, the break keeps the entry and tries it again
            // on the other set. On an empty set another try would fail the same way for ever, so
            // the entry is skipped instead.
            if (exceeds(instance, remaining)) {
                if (placed == 0) {
                    logSkipped(instance, "its streamed data exceeds a whole set of dynamic buffers");
                    entry = entry->next();
                    continue;
                }
                break;
            }
            compileIfNeeded(instance);
            uintptr_t handle = 0;
            uint32_t* sync = nullptr;
            if (instance->beginProcessing(renderInterface, vertices,
                                          indexPosition(instance, indices16, indices32), &handle) &&
                renderInterface->reserveStreamSync(&sync) != P_OK) {
                if (handle)
                    renderInterface->releaseStreamOutput(handle);
                if (placed == 0) {
                    logSkipped(instance, "no stream sync could be had on an empty set");
                    entry = entry->next();
                    continue;
                }
                break;
            }
            if (!instance->process(renderInterface, &sync, handle)) {
                if (sync)
                    *sync = 0;
                if (handle)
                    renderInterface->releaseStreamOutput(handle);
                // The failed entry is passed over before the break, so the walk goes on with the
                // next entry on the other set and cannot get stuck here.
                entry = entry->next();
                break;
            }
            binder.drawAllPasses(instance, instance->getShaderInstance(), true, handle);
            consume(instance, remaining, vertices, indices16, indices32);
            if (handle)
                renderInterface->releaseStreamOutput(handle);
            ++placed;
            entry = entry->next();
        }
        renderInterface->unmapDynamicBuffers(set);
        set = (set + 1) % 2;
    }
    // No return stands between the allocation and this call, so it is reached whatever was
    // skipped. A return added in between would bypass it.
    renderInterface->allocateDynamicBuffers(0, 0, 0);
    return P_OK;
}

// Dynamic buffers filled by CPU jobs: a set is filled, then the other set
// (filled before) is waited for, unmapped and drawn.
PResult drawImmediateStreamed(PRenderListNode* entry, PPassBinder& binder, PRenderInterface* renderInterface,
                              const PRenderListSums& sums)
{
    // Here a set may hold the whole list, not an eighth of it, so a second set is needed only when
    // a cap applies, the pending list fills up or an instance refuses.
    const Sizes sizes = {
        std::min(std::max(sums.totalVertexBytes, sums.largestVertexBytes), kDynamicVertexBytesCap),
        std::min(std::max(sums.totalIndices16, sums.largestIndices16), kDynamicIndices16Cap),
        std::min(std::max(sums.totalIndices32, sums.largestIndices32), kDynamicIndices32Cap)};
    if (renderInterface->allocateDynamicBuffers(sizes.vertexBytes, sizes.indices16, sizes.indices32) != P_OK)
        return P_OUT_OF_MEMORY;
    PendingList* pending = new PendingList[2];
    // One array serves both sets because drawSet fills it and uses it up before it returns.
    bool finished[kPendingDrawCapacity];
    bool used[2] = {false, false};
    // The order matters. The set's own jobs must be done before its buffers are unmapped, and the
    // unmapping comes before the draws that read them. The kick starts the jobs of the set just
    // filled, so they run while this one is drawn.
    auto drawSet = [&](uint32_t which, bool kick) {
        pending[which].waitAll(renderInterface, finished);
        if (kick)
            kickJobs();
        renderInterface->unmapDynamicBuffers(which);
        pending[which].drawAll(binder, finished);
    };
    uint32_t set = 0;
    while (entry) {
        void* vertexBase = nullptr;
        uint16_t* indices16 = nullptr;
        uint32_t* indices32 = nullptr;
        renderInterface->mapDynamicBuffers(set, &vertexBase, &indices16, &indices32);
        uint8_t* vertices = static_cast<uint8_t*>(vertexBase);
        Sizes remaining = sizes;
        pending[set].count = 0;
        while (entry) {
            PRenderInstance* instance = entry->instance;
            // Taken before add, so it tells whether the entry was the first one tried in this set.
            // A first entry that is refused is skipped; a later one is kept for the next set.
            const bool empty = pending[set].count == 0;
            if (exceeds(instance, remaining)) {
                if (empty) {
                    logSkipped(instance, "its streamed data exceeds a whole set of dynamic buffers");
                    entry = entry->next();
                    continue;
                }
                break;
            }
            const PResult added =
                pending[set].add(renderInterface, vertices, indexPosition(instance, indices16, indices32),
                                 instance, instance->getShaderInstance());
            if (added != P_OK) {
                if (empty) {
                    logSkipped(instance, "it refused to process into an empty set");
                    entry = entry->next();
                    continue;
                }
                break;
            }
            consume(instance, remaining, vertices, indices16, indices32);
            entry = entry->next();
        }
        used[set] = true;
        set = (set + 1) % 2;
        // With three fillings the steps are: fill 0 and kick; fill 1, then wait for 0, kick and
        // draw 0; fill 0 again, then wait for 1, kick and draw 1. The last filling is drawn after
        // the loop. A set is thus always drawn and unmapped before it is mapped again.
        if (used[set])
            drawSet(set, true);
        else
            kickJobs();
    }
    set = (set + 1) % 2;
    // The last set filled had its jobs kicked inside the loop, so it needs no further kick.
    if (used[set])
        drawSet(set, false);
    delete[] pending;
    renderInterface->allocateDynamicBuffers(0, 0, 0);
    return P_OK;
}

// The two halves of the process buffer take turns.
PResult drawProcessBufferStreamed(PRenderListNode* entry, PPassBinder& binder,
                                  PRenderInterface* renderInterface)
{
    // Odd sizes round down: 1001 bytes give two halves of 500. With no buffer set the half is 0
    // and the position null, so every entry is skipped with a log line.
    const uint32_t half = s_processBufferSize / 2;
    PendingList* pending = new PendingList[2];
    bool finished[kPendingDrawCapacity];
    auto drawSet = [&](uint32_t which, bool kick) {
        pending[which].waitAll(renderInterface, finished);
        if (kick)
            kickJobs();
        pending[which].drawAll(binder, finished);
    };
    uint32_t set = 0;
    while (entry) {
        uint8_t* position = s_processBuffer ? s_processBuffer + size_t(set) * half : nullptr;
        uint32_t remaining = half;
        pending[set].count = 0;
        bool consumedAny = false;
        while (entry) {
            PRenderInstance* instance = entry->instance;
            // Vertices and indices share one run of bytes, with the indices right behind the
            // vertices. 1000 vertex bytes and a count of -300 need 1600 bytes; a count of 300
            // needs 2200. The sum is made in 64 bits so that it cannot wrap and seem to fit.
            const uint64_t need = uint64_t(instance->memorySizeForProcess) + 2ull * indices16Of(instance) +
                                  4ull * indices32Of(instance);
            if (need > remaining || !position) {
                if (!consumedAny) {
                    logSkipped(instance, "its streamed data exceeds half of the process buffer");
                    entry = entry->next();
                    continue;
                }
                break;
            }
            const PResult added =
                pending[set].add(renderInterface, position, position + instance->memorySizeForProcess,
                                 instance, instance->getShaderInstance());
            // The pending list is full, so it holds entries to draw. This entry stays current and
            // goes into the other half.
            if (added == P_OUT_OF_MEMORY)
                break;
            position += need;
            remaining -= uint32_t(need);
            consumedAny = true;
            entry = entry->next();
        }
        set = (set + 1) % 2;
        // In the first round the other list is still empty, so this waits for nothing and only
        // kicks the jobs of the half just filled. From then on it also empties the half that the
        // next round writes to.
        drawSet(set, true);
    }
    set = (set + 1) % 2;
    drawSet(set, false);
    delete[] pending;
    return P_OK;
}

} // namespace

void setUseDynamicBuffers(bool use)
{
    s_useDynamicBuffers = use;
}

bool getUseDynamicBuffers()
{
    return s_useDynamicBuffers;
}

// Replaces the buffer and frees the old one if it was allocated here. Size 0 only drops it, even
// when memory is given. Memory passed in stays the caller's and has to outlive its use here. If
// the allocation fails, no buffer is left, as the old one is already gone.
PResult setProcessBuffer(uint32_t size, void* memory)
{
    if (s_processBufferOwned)
        alignedFree(s_processBuffer);
    s_processBuffer = nullptr;
    s_processBufferSize = 0;
    s_processBufferOwned = false;
    if (size == 0)
        return P_OK;
    if (memory) {
        s_processBuffer = static_cast<uint8_t*>(memory);
    } else {
        s_processBuffer = static_cast<uint8_t*>(alignedAllocate(size, 128));
        if (!s_processBuffer)
            return P_OUT_OF_MEMORY;
        s_processBufferOwned = true;
    }
    s_processBufferSize = size;
    return P_OK;
}

void* getProcessBuffer()
{
    return s_processBuffer;
}

uint32_t getProcessBufferSize()
{
    return s_processBufferSize;
}

void setStreamJobKick(PStreamJobKick kick)
{
    s_kick = kick;
}

// The sums must come from flattening this same list, since they choose the loop and size the
// dynamic buffers. A null first node still opens and closes a draw batch and answers P_OK.
PResult drawRenderList(PRenderListNode* first, uint32_t traversalStamp, PShaderContext* context,
                       const PRenderListSums& sums)
{
    PRenderInterface* renderInterface = context->renderInterface;
    renderInterface->beginDrawBatch();
    PResult result = P_OK;
    if (first) {
        PPassBinder binder(context, traversalStamp);
        const bool deviceSide = (renderInterface->getFlags() & PRenderInterface::kDeviceSideStreams) != 0;
        // All three totals must be zero, because a list may stream only indices or only vertices.
        if (sums.totalVertexBytes == 0 && sums.totalIndices16 == 0 && sums.totalIndices32 == 0)
            result = drawStatic(first, binder, renderInterface, deviceSide);
        else if (s_useDynamicBuffers && deviceSide)
            result = drawDeviceStreamed(first, binder, renderInterface, sums);
        else if (s_useDynamicBuffers)
            result = drawImmediateStreamed(first, binder, renderInterface, sums);
        else
            result = drawProcessBufferStreamed(first, binder, renderInterface);
        // Runs whatever the loop answered, so the binder is finished before the batch ends even
        // after an error.
        binder.finish();
    }
    renderInterface->endDrawBatch();
    return result;
}

PResult drawRenderListWithContext(PRenderListNode* first, uint32_t traversalStamp, PObject* camera,
                                  uint32_t passMask, PRenderInterface* renderInterface,
                                  const PRenderListSums& sums)
{
    PShaderContext* context = renderInterface->createShaderContext(camera, passMask);
    if (!context)
        return P_OUT_OF_MEMORY;
    const PResult result = drawRenderList(first, traversalStamp, context, sums);
    renderInterface->destroyShaderContext(context);
    return result;
}

PResult flushRenderQueue(PRenderQueue& queue, PRenderInterface* renderInterface, uint32_t passMask)
{
    PShaderContext* context = renderInterface->createShaderContext(queue.getCamera(), passMask);
    if (!context)
        return P_OUT_OF_MEMORY;
    // The opaque list is drawn first, so that the back to front list is laid over it. If the
    // opaque list fails, the sorted one is not drawn.
    PRenderList* lists[2] = {&queue.getOpaqueList(), &queue.getSortedList()};
    for (PRenderList* list : lists) {
        PRenderListSums sums;
        PRenderListNode* first = list->flatten(sums);
        const PResult result = drawRenderList(first, queue.getStamp(), context, sums);
        if (result != P_OK) {
            renderInterface->destroyShaderContext(context);
            return result;
        }
    }
    renderInterface->destroyShaderContext(context);
    return P_OK;
}

namespace {

PResult flushOneList(PRenderQueue& queue, PRenderList& list, PRenderInterface* renderInterface,
                     uint32_t passMask)
{
    PShaderContext* context = renderInterface->createShaderContext(queue.getCamera(), passMask);
    if (!context)
        return P_OUT_OF_MEMORY;
    PRenderListSums sums;
    PRenderListNode* first = list.flatten(sums);
    drawRenderList(first, queue.getStamp(), context, sums);
    renderInterface->destroyShaderContext(context);
    return P_OK;
}

} // namespace

PResult flushOpaqueList(PRenderQueue& queue, PRenderInterface* renderInterface, uint32_t passMask)
{
    return flushOneList(queue, queue.getOpaqueList(), renderInterface, passMask);
}

PResult flushSortedList(PRenderQueue& queue, PRenderInterface* renderInterface, uint32_t passMask)
{
    return flushOneList(queue, queue.getSortedList(), renderInterface, passMask);
}

// Draws one instance outside any queue. A shader instance passed in takes the place of the
// instance's own. No streaming is started by this function, so streamed data has to be ready
// beforehand. The ways out after beginDrawBatch all end the batch.
PResult drawInstanceAllPasses(PRenderInstance* instance, PRenderInterface* renderInterface, PObject* camera,
                              uint32_t passMask, PShaderInstance* shaderInstance)
{
    renderInterface->beginDrawBatch();
    PShaderInstance* material =
        shaderInstance ? shaderInstance : (instance ? instance->getShaderInstance() : nullptr);
    PShaderGroup* group = material ? material->getShaderGroup() : nullptr;
    if (!instance || !group) {
        renderInterface->endDrawBatch();
        return P_INSUFFICIENT_INFORMATION;
    }
    PShaderInterface* shader = renderInterface->getShader(group);
    if (!shader) {
        renderInterface->endDrawBatch();
        return P_INVALID_ARGUMENT;
    }
    PShaderContext* context = renderInterface->createShaderContext(camera, passMask);
    if (!context) {
        renderInterface->endDrawBatch();
        return P_OUT_OF_MEMORY;
    }
    // A fresh stamp keeps this use of the shader apart from the traversals before it.
    const uint32_t passes = shader->beginShader(context, PTraversal::nextTraversalStamp());
    PResult result = P_OK;
    for (uint32_t pass = 0; pass < passes && result == P_OK; ++pass) {
        // beginPass is asked only for enabled passes, and a pass it refuses gets no endPass.
        if (!shader->isPassEnabled(context, pass) || !shader->beginPass(context, pass))
            continue;
        shader->bindShaderInstance(context, material);
        result = PPassBinder::drawWithHooks(instance, context, shader);
        // Unbinding and ending the pass happen even when the draw failed; the loop condition then
        // stops further passes.
        shader->unbindShaderInstance(context, material);
        shader->endPass(context, pass);
    }
    shader->endShader(context);
    renderInterface->destroyShaderContext(context);
    renderInterface->endDrawBatch();
    return result;
}

} // namespace Zaviz
