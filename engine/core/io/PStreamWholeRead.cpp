#include "engine/core/io/PStreamWholeRead.h"

#include <cstring>

#include "engine/core/io/PStream.h"
#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

constexpr size_t kLineSize = 64;

} // namespace

PStreamWholeRead::~PStreamWholeRead()
{
    stop();
}

bool PStreamWholeRead::start(PStream* stream, const uint8_t* kept, uint32_t keptSize, uint64_t limit)
{
    if (m_thread || !stream || limit == 0 || (keptSize != 0 && !kept))
        return false;
    const uint64_t total = uint64_t(keptSize) + limit;
    if (total > SIZE_MAX - kLineSize)
        return false;
    m_block = static_cast<uint8_t*>(alignedAllocate(size_t(total), kLineSize));
    if (!m_block)
        return false;
    if (keptSize != 0)
        std::memcpy(m_block, kept, keptSize);
    m_stream = stream;
    m_keptSize = keptSize;
    m_limit = limit;
    m_ready.store(keptSize, std::memory_order_relaxed);
    m_ended.store(false, std::memory_order_relaxed);
    m_stopRequested.store(false, std::memory_order_relaxed);
    if (createThread(&m_thread, 0, &PStreamWholeRead::threadEntry, this, P_THREAD_PRIORITY_NORMAL,
                     "StreamWholeRead") != P_OK) {
        m_thread = nullptr;
        alignedFree(m_block);
        m_block = nullptr;
        m_stream = nullptr;
        return false;
    }
    return true;
}

uint32_t PStreamWholeRead::threadEntry(void* argument)
{
    static_cast<PStreamWholeRead*>(argument)->readPieces();
    return 0;
}

// Reads piece after piece behind what is ready. A piece the stream cannot
// fill whole ends the read: readDirect delivers less only at the end of the
// data or on a read error.
void PStreamWholeRead::readPieces()
{
    uint64_t done = 0;
    bool ended = false;
    while (!ended && !m_stopRequested.load(std::memory_order_relaxed)) {
        const uint64_t left = m_limit - done;
        const uint32_t wanted = left < kPieceSize ? uint32_t(left) : kPieceSize;
        const uint32_t got = m_stream->readDirect(m_block + m_keptSize + done, wanted);
        done += got;
        ended = got < wanted || done == m_limit;
        std::lock_guard<std::mutex> lock(m_guard);
        m_ready.store(m_keptSize + done, std::memory_order_release);
        if (ended)
            m_ended.store(true, std::memory_order_release);
        if (m_waiting)
            m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_guard);
    m_ended.store(true, std::memory_order_release);
    m_changed.notify_all();
}

uint64_t PStreamWholeRead::waitFor(uint64_t end)
{
    uint64_t ready = m_ready.load(std::memory_order_acquire);
    if (ready >= end || !m_thread)
        return ready;
    std::unique_lock<std::mutex> lock(m_guard);
    m_waiting = true;
    m_changed.wait(lock, [this, end] {
        return m_ready.load(std::memory_order_acquire) >= end || m_ended.load(std::memory_order_acquire);
    });
    m_waiting = false;
    return m_ready.load(std::memory_order_acquire);
}

void PStreamWholeRead::stop()
{
    if (m_thread) {
        m_stopRequested.store(true, std::memory_order_relaxed);
        waitForThread(m_thread, nullptr);
        releaseThread(m_thread);
        m_thread = nullptr;
    }
    alignedFree(m_block);
    m_block = nullptr;
    m_stream = nullptr;
}

} // namespace Zaviz
