// Threads kept asleep between uses, for work that wants threads of its own
// for a while and then ends them: a load's part workers, a file's whole
// read. Making and ending a thread costs the system a few hundred
// microseconds of processor time (its stacks, its tables), which on a load
// of a few megabytes weighs as much as a good share of the load itself; a
// kept thread costs one wake. A handle runs one entry; waiting for it puts
// the thread back to sleep, to be taken by the next start.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/threads/PThread.h"

namespace Zaviz {

struct PKeptThread;

// Threads kept asleep at most; a start finding none free past that runs
// its entry on a thread of its own, ended when it is waited for.
constexpr uint32_t kMostKeptThreads = 32;
// Longest thread name a start keeps (the system shows 15 characters).
constexpr uint32_t kKeptNameLength = 63;

// Runs entry(argument) on a sleeping kept thread with at least `stackSize`
// bytes of stack and the calling thread's niceness, else on one made for
// it, named `name` while it runs (copied; null: unnamed). 0, or 9 when no
// thread can be had (nothing runs then).
PResult startKeptThread(PKeptThread** handle, uint32_t stackSize, PThreadEntry entry, void* argument,
                        const char* name);
// Waits for the entry's return (exitCode receives what it returned) and
// gives the thread back; the handle is then gone. 1 for null.
PResult waitForKeptThread(PKeptThread* handle, uint32_t* exitCode);
// Gives the thread back without running the entry when it has not begun it
// yet (a thread woken for a start may wait long for a processor here): true,
// and the handle is then gone, as after waitForKeptThread. False when the
// entry has begun (or the thread is not one kept): wait for it then.
bool withdrawKeptThread(PKeptThread* handle);
// Threads made for starts so far, and threads now asleep: a start that
// found a sleeping thread made none.
uint32_t getKeptThreadsMade();
uint32_t getKeptThreadsAsleep();

} // namespace Zaviz
