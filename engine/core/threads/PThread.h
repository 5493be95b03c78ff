// Engine threads: every thread of the program is started here, named, with
// a priority class and a stack size. Handles are nodes of the process-wide
// thread list.
#pragma once

#include <cstdint>

#include "engine/core/containers/PList.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

using PThreadHandle = PListNode;
using PThreadEntry = uint32_t (*)(void* argument);

// Priority classes of createThread.
enum PThreadPriority : int32_t {
    P_THREAD_PRIORITY_ABOVE_NORMAL = 0,
    P_THREAD_PRIORITY_NORMAL = 1,
    P_THREAD_PRIORITY_BELOW_NORMAL = 2,
};

// Smallest stack a thread gets, whatever is asked: the system's minimum is
// too small for 64-bit code (and for the sanitizer builds).
constexpr uint32_t kThreadMinimumStackSize = 256 * 1024;
// Longest name the system keeps for a thread (the full name is kept too).
constexpr uint32_t kThreadSystemNameLength = 15;

// Starts entry(argument) on a new thread. Below-normal threads run at a lower
// scheduling priority; above normal would need privileges and stays normal.
// 9 when the thread cannot be created, 13 when its handle cannot be had.
PResult createThread(PThreadHandle** handle, uint32_t stackSize, PThreadEntry entry, void* argument,
                     int32_t priority, const char* name);
// Waits without time-out for the thread's end; exitCode receives what its
// entry returned. Waiting again returns the same code. 1 for null.
PResult waitForThread(PThreadHandle* handle, uint32_t* exitCode);
// Forgets the handle (a thread not waited for runs on, detached): 0, 19 when
// not listed, 1 for null.
PResult releaseThread(PThreadHandle* handle);
// The full name given at creation ("" for none).
const char* getThreadName(const PThreadHandle* handle);

// Names the calling thread for debuggers and the system (cut to 15
// characters there).
void nameThreadForDebugger(const char* name);

// The run flag of the engine loading threads: set at start, cleared once by
// the engine stop; the threads leave their loop when they see it cleared.
void stopLoadingThreads();
bool loadingThreadsShouldRun();
// Sets the run flag again, for loading threads started after a stop (a new
// engine start).
void resumeLoadingThreads();

} // namespace Zaviz
