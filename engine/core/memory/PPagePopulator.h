// Has the system back a range of fresh memory on a thread of its own, in
// slices from the front, while its owner starts using the range: the kernel
// zeroes the pages beside the owner's work instead of in the middle of it.
// The thread only asks the system to fault the pages in (they read as they
// would have read anyway); it never writes the memory itself, so the owner
// may fill the range at the same time. A system that does not know the
// advice simply leaves the pages to be backed on first use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/threads/PThread.h"

namespace Zaviz {

class PPagePopulator : public PMemoryBase {
public:
    PPagePopulator() = default;
    // Waits for a running job: the range must stay mapped until it ends.
    ~PPagePopulator();
    PPagePopulator(const PPagePopulator&) = delete;
    PPagePopulator& operator=(const PPagePopulator&) = delete;

    // Starts backing [start, start + bytes). False, with nothing started,
    // when a job runs already, the range is empty, the system lacks the
    // advice, or no thread can be had.
    bool start(void* start, std::size_t bytes);
    // Asks the job to stop after its current slice and waits for it; the
    // range may then be freed. Nothing happens when no job runs.
    void finish();
    bool isRunning() const { return m_thread != nullptr; }
    // Bytes of the last job's range that the system was asked to back and
    // did; read after finish.
    std::size_t getPopulatedBytes() const { return m_populated.load(std::memory_order_acquire); }

    // Whether the system backs ranges on request (asked once).
    static bool isSupported();

private:
    static uint32_t threadEntry(void* argument);
    void populate();

    PThreadHandle* m_thread = nullptr;
    uint8_t* m_start = nullptr;
    std::size_t m_bytes = 0;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<std::size_t> m_populated{0};
};

} // namespace Zaviz
