// Drawing the render queue: each list is flattened in key order and drawn
// through the pass binder. Static lists draw directly; lists with streamed
// instances fill two alternating sets of streaming memory (device dynamic
// buffers, or the halves of the CPU process buffer) so that one set's
// filling runs while the other set is drawn.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PCameraNode;
class PObject;
class PRenderInstance;
class PRenderInterface;
class PRenderQueue;
class PShaderContext;
class PShaderInstance;
struct PRenderListNode;
struct PRenderListSums;

// Entries a set of streaming memory takes before it is drawn.
constexpr uint32_t kPendingDrawCapacity = 256;
// Caps of one set of dynamic buffers.
constexpr uint32_t kDynamicVertexBytesCap = 0x1000000;
constexpr uint32_t kDynamicIndices16Cap = 0x80000;
constexpr uint32_t kDynamicIndices32Cap = 0x40000;

// Both lists drawn in one shader context: 13 when no context could be made,
// else the first failing list's result, else 0.
PResult flushRenderQueue(PRenderQueue& queue, PRenderInterface* renderInterface, uint32_t passMask);
// One list in its own context: 13 without a context, else 0 whatever the
// drawing gave.
PResult flushOpaqueList(PRenderQueue& queue, PRenderInterface* renderInterface, uint32_t passMask);
PResult flushSortedList(PRenderQueue& queue, PRenderInterface* renderInterface, uint32_t passMask);

// Draws a flattened list in the context (whose render interface draws),
// choosing the static or a streamed path from the sums. 14 when an instance
// of a static list refuses to process; 13 when the dynamic buffers cannot be
// had; else 0. An entry that can never be placed in a set of streaming
// memory is skipped with a log line.
PResult drawRenderList(PRenderListNode* first, uint32_t traversalStamp, PShaderContext* context,
                       const PRenderListSums& sums);
PResult drawRenderListWithContext(PRenderListNode* first, uint32_t traversalStamp, PObject* camera,
                                  uint32_t passMask, PRenderInterface* renderInterface,
                                  const PRenderListSums& sums);

// One instance drawn at once with every pass of its group (streamed
// instances are not processed): 7 without shader instance or group, 5 when
// the interface has no shader for the group, 13 without context, 9 when a
// draw failed. The shader instance overrides the instance's own when given.
PResult drawInstanceAllPasses(PRenderInstance* instance, PRenderInterface* renderInterface, PObject* camera,
                              uint32_t passMask, PShaderInstance* shaderInstance);

// Device dynamic buffers (true) or the process buffer (false) receive
// streamed data; false until start-up chooses.
void setUseDynamicBuffers(bool use);
bool getUseDynamicBuffers();

// Replaces the process buffer, freeing an owned one: size 0 clears it;
// given memory is used as it stands and not owned; otherwise size bytes
// aligned to 128 are allocated and owned (13 when that fails). 0.
PResult setProcessBuffer(uint32_t size, void* memory);
void* getProcessBuffer();
uint32_t getProcessBufferSize();

// Called when one set's streaming jobs may start (the modifier-network job
// pool's kick); null calls nothing.
using PStreamJobKick = void (*)();
void setStreamJobKick(PStreamJobKick kick);

} // namespace Zaviz
