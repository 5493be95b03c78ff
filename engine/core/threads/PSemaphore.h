// Counting semaphores and manual-reset events. Their handles are nodes of
// process-wide handle lists; every operation returns a result code: 1 for a
// null handle, 9 when the system fails, 13 when the handle cannot be had, 19
// when destroying a handle that is not listed.
#pragma once

#include <cstdint>

#include "engine/core/containers/PList.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

using PSemaphoreHandle = PListNode;
using PEventHandle = PListNode;

// The maximum is capped at 0x7FFFFFFF; the initial count must not exceed it.
PResult createSemaphore(PSemaphoreHandle** handle, int32_t initialCount, int32_t maximumCount);
// Waits without time-out for a count and takes it.
PResult waitSemaphore(PSemaphoreHandle* handle);
// Takes a count when one is there (taken tells), without waiting.
PResult tryWaitSemaphore(PSemaphoreHandle* handle, bool* taken);
// Releases one count; 9 when that would pass the maximum.
PResult signalSemaphore(PSemaphoreHandle* handle, int32_t* previousCount = nullptr);
// The current count (for bookkeeping checks and diagnostics).
PResult getSemaphoreCount(PSemaphoreHandle* handle, int32_t* count);
PResult destroySemaphore(PSemaphoreHandle* handle);

// Manual-reset events, created non-signalled.
PResult createEvent(PEventHandle** handle);
PResult waitEvent(PEventHandle* handle);
PResult signalEvent(PEventHandle* handle);
PResult resetEvent(PEventHandle* handle);
PResult destroyEvent(PEventHandle* handle);

} // namespace Zaviz
