/*
 * A bounded producer-consumer ring between one reading thread and one owner. start allocates the
 * blocks and launches readBlocks, which fills slots in order; acquireNext hands them out,
 * releasePrevious gives their room back, and stop ends the thread before freeing the memory. Three
 * running counts, m_released <= m_acquired <= m_filled, carry the state, and a count modulo
 * kBlockCount gives its slot. One mutex guards them and one condition variable wakes both sides.
 */
#include "engine/core/io/PStreamReadAhead.h"

#include "engine/core/io/PStream.h"
#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

// Blocks start on cache lines, so that the two threads never share one.
constexpr uint32_t kLineSize = 64;

} // namespace

PStreamReadAhead::~PStreamReadAhead()
{
    stop();
}

bool PStreamReadAhead::start(PStream* stream, uint64_t limit, uint32_t frontRoom)
{
    if (m_thread || !stream || limit == 0)
        return false;
    m_stream = stream;
    m_limit = limit;
    // Rounded up to whole lines, 100 becoming 128, so that the data behind the front room starts
    // on a line too.
    m_frontRoom = (frontRoom + kLineSize - 1) & ~(kLineSize - 1);
    m_memory =
        static_cast<uint8_t*>(alignedAllocate(size_t(m_frontRoom + kBlockSize) * kBlockCount, kLineSize));
    if (!m_memory)
        return false;
    m_filled = 0;
    m_acquired = 0;
    m_released = 0;
    m_ended = false;
    m_stopRequested = false;
    if (startKeptThread(&m_thread, 0, &PStreamReadAhead::threadEntry, this, "StreamReadAhead") != P_OK) {
        m_thread = nullptr;
        alignedFree(m_memory);
        m_memory = nullptr;
        return false;
    }
    return true;
}

uint32_t PStreamReadAhead::threadEntry(void* argument)
{
    static_cast<PStreamReadAhead*>(argument)->readBlocks();
    return 0;
}

// Fills the blocks in turn while the owner has room for them. A block the
// stream cannot fill whole ends the read: readDirect delivers less only at
// the end of the data or on a read error, as the owner's own read would.
void PStreamReadAhead::readBlocks()
{
    uint64_t done = 0;
    for (;;) {
        uint64_t number = 0;
        {
            std::unique_lock<std::mutex> lock(m_guard);
            // With 8 filled and none released the thread sleeps; one release lets block 8 reuse
            // slot 0.
            m_changed.wait(lock, [this] { return m_stopRequested || m_filled - m_released < kBlockCount; });
            if (m_stopRequested)
                return;
            number = m_filled;
        }
        const uint32_t slot = uint32_t(number % kBlockCount);
        const uint64_t left = m_limit - done;
        const uint32_t wanted = left < kBlockSize ? uint32_t(left) : kBlockSize;
        uint8_t* data = m_memory + size_t(slot) * (m_frontRoom + kBlockSize) + m_frontRoom;
        // Read without the lock, so the owner can take and release other blocks meanwhile; this
        // slot stays invisible to it until m_filled counts it.
        const uint32_t got = m_stream->readDirect(data, wanted);
        done += got;

        std::lock_guard<std::mutex> lock(m_guard);
        // An empty read is not counted, so the owner never receives a block of 0 bytes.
        if (got > 0) {
            m_sizes[slot] = got;
            ++m_filled;
        }
        if (got < wanted || done == m_limit)
            m_ended = true;
        m_changed.notify_all();
        if (m_ended)
            return;
    }
}

uint8_t* PStreamReadAhead::acquireNext(uint32_t* size)
{
    *size = 0;
    if (!m_thread)
        return nullptr;
    std::unique_lock<std::mutex> lock(m_guard);
    // Blocks filled before the end are still handed out after m_ended is set. An owner holding all
    // 8 unreleased while data remains would wait here forever.
    m_changed.wait(lock, [this] { return m_acquired < m_filled || m_ended || m_stopRequested; });
    if (m_acquired == m_filled || m_stopRequested)
        return nullptr;
    const uint32_t slot = uint32_t(m_acquired % kBlockCount);
    ++m_acquired;
    *size = m_sizes[slot];
    return m_memory + size_t(slot) * (m_frontRoom + kBlockSize) + m_frontRoom;
}

void PStreamReadAhead::releasePrevious()
{
    if (!m_thread)
        return;
    std::lock_guard<std::mutex> lock(m_guard);
    // The first test keeps 0 - 1 from wrapping around.
    if (m_acquired > 0 && m_released < m_acquired - 1) {
        m_released = m_acquired - 1;
        m_changed.notify_all();
    }
}

void PStreamReadAhead::stop()
{
    if (!m_thread)
        return;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_stopRequested = true;
        m_changed.notify_all();
    }
    // A read in progress finishes first, as it still writes into m_memory.
    waitForKeptThread(m_thread, nullptr);
    m_thread = nullptr;
    alignedFree(m_memory);
    m_memory = nullptr;
    m_stream = nullptr;
}

} // namespace Zaviz
