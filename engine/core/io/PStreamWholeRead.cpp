#include "engine/core/io/PStreamWholeRead.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "engine/core/io/PStream.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PLentBlock.h"
#include "engine/core/threads/PSpinWait.h"

namespace Zaviz {

namespace {

std::atomic<uint64_t> g_readNanoseconds{0};

// How long the owner watches for the bytes it waits for before it sleeps:
// a few pieces' time. A thread woken by a reading thread is put behind it,
// which reads on without a pause: it could sleep on until the read ends.
// It watches only while pieces come in that fast (a file the system holds
// in memory); waiting on a disk, it sleeps at once.
constexpr auto kWatchTime = std::chrono::microseconds(300);

int64_t nanosecondsOf(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

int64_t steadyNow()
{
    return nanosecondsOf(std::chrono::steady_clock::now());
}

uint64_t threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

} // namespace

uint64_t PStreamWholeRead::getReadNanosecondsInAll()
{
    return g_readNanoseconds.load(std::memory_order_relaxed);
}

PStreamWholeRead::~PStreamWholeRead()
{
    stop();
}

bool PStreamWholeRead::start(PStream* stream, const uint8_t* kept, uint32_t keptSize, uint64_t limit)
{
    if (m_threadCount != 0 || m_block || !stream || limit == 0 || (keptSize != 0 && !kept))
        return false;
    const uint64_t total = uint64_t(keptSize) + limit;
    if (total > SIZE_MAX / 2)
        return false;
    m_lender = PLentBlock::create(size_t(total));
    if (!m_lender)
        return false;
    m_block = m_lender->data();
    if (keptSize != 0)
        std::memcpy(m_block, kept, keptSize);
    m_stream = stream;
    m_keptSize = keptSize;
    m_limit = limit;
    m_ready.store(keptSize, std::memory_order_relaxed);
    m_lastLanded.store(steadyNow(), std::memory_order_relaxed);
    m_ended.store(false, std::memory_order_relaxed);
    m_stopRequested.store(false, std::memory_order_relaxed);

    // A stream that reads ahead of its position: its buffered bytes are
    // copied here, and the rest is read in pieces by two threads. The
    // threads are started before anything is taken from the stream, so that
    // a start that fails leaves it untouched.
    m_readingAhead = false;
    if (stream->canReadRawAhead()) {
        const uint64_t buffered = stream->getBufferedBytes() < limit ? stream->getBufferedBytes() : limit;
        m_aheadStart = keptSize + buffered;
        m_aheadSize = limit - buffered;
        m_pieceCount = (m_aheadSize + kPieceSize - 1) / kPieceSize;
        m_pieceGot = m_pieceCount
                         ? static_cast<uint32_t*>(alignedAllocate(sizeof(uint32_t) * m_pieceCount, 16))
                         : nullptr;
        if (m_pieceCount == 0 || m_pieceGot) {
            for (uint64_t i = 0; i < m_pieceCount; ++i)
                m_pieceGot[i] = UINT32_MAX;
            m_nextPiece.store(0, std::memory_order_relaxed);
            m_piecesReady = 0;
            m_aheadReady = 0;
            m_readingAhead = true;
            while (m_pieceCount != 0 && m_threadCount < kAheadReaders &&
                   startKeptThread(&m_threads[m_threadCount], 0, &PStreamWholeRead::threadEntry, this,
                                   "StreamWholeRead") == P_OK)
                ++m_threadCount;
            if (m_pieceCount != 0 && m_threadCount == 0) {
                m_readingAhead = false;
                alignedFree(m_pieceGot);
                m_pieceGot = nullptr;
            }
        }
        if (m_readingAhead) {
            if (buffered != 0)
                stream->readDirect(m_block + keptSize, uint32_t(buffered));
            std::lock_guard<std::mutex> lock(m_guard);
            m_ready.store(m_aheadStart + m_aheadReady, std::memory_order_release);
            if (m_pieceCount == 0)
                m_ended.store(true, std::memory_order_release);
            return true;
        }
    }

    if (startKeptThread(&m_threads[0], 0, &PStreamWholeRead::threadEntry, this, "StreamWholeRead") != P_OK) {
        m_lender->endLending();
        m_lender->releaseOwner();
        m_lender = nullptr;
        m_block = nullptr;
        m_stream = nullptr;
        return false;
    }
    m_threadCount = 1;
    return true;
}

uint32_t PStreamWholeRead::threadEntry(void* argument)
{
    PStreamWholeRead* self = static_cast<PStreamWholeRead*>(argument);
    // A thread's turn counts as a whole; stop waits for it to end.
    const uint64_t start = threadNanoseconds();
    if (self->m_readingAhead)
        self->readPiecesAhead();
    else
        self->readPieces();
    g_readNanoseconds.fetch_add(threadNanoseconds() - start, std::memory_order_relaxed);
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
        m_lastLanded.store(steadyNow(), std::memory_order_relaxed);
        if (ended)
            m_ended.store(true, std::memory_order_release);
        if (m_waiting)
            m_changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_guard);
    m_ended.store(true, std::memory_order_release);
    m_changed.notify_all();
}

void PStreamWholeRead::readPiecesAhead()
{
    while (!m_stopRequested.load(std::memory_order_relaxed)) {
        const uint64_t index = m_nextPiece.fetch_add(1, std::memory_order_relaxed);
        if (index >= m_pieceCount)
            return;
        const uint64_t offset = index * kPieceSize;
        const uint64_t left = m_aheadSize - offset;
        const uint32_t wanted = left < kPieceSize ? uint32_t(left) : kPieceSize;
        const uint32_t got = m_stream->readRawAhead(offset, m_block + m_aheadStart + offset, wanted);
        recordPiece(index, got < wanted ? got : wanted);
    }
}

// Pieces count as ready in order; a piece that came in short (the end of the
// data or a read error) ends the read where it ends.
void PStreamWholeRead::recordPiece(uint64_t index, uint32_t got)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_pieceGot[index] = got;
    bool ended = m_ended.load(std::memory_order_relaxed);
    while (!ended && m_piecesReady < m_pieceCount && m_pieceGot[m_piecesReady] != UINT32_MAX) {
        const uint64_t offset = m_piecesReady * kPieceSize;
        const uint64_t left = m_aheadSize - offset;
        const uint32_t wanted = left < kPieceSize ? uint32_t(left) : kPieceSize;
        m_aheadReady = offset + m_pieceGot[m_piecesReady];
        ++m_piecesReady;
        ended = m_pieceGot[m_piecesReady - 1] < wanted || m_piecesReady == m_pieceCount;
    }
    m_ready.store(m_aheadStart + m_aheadReady, std::memory_order_release);
    m_lastLanded.store(steadyNow(), std::memory_order_relaxed);
    if (ended)
        m_ended.store(true, std::memory_order_release);
    if (m_waiting)
        m_changed.notify_all();
}

uint64_t PStreamWholeRead::waitFor(uint64_t end)
{
    uint64_t ready = m_ready.load(std::memory_order_acquire);
    if (ready >= end || m_threadCount == 0)
        return ready;
    const bool flowing =
        nanosecondsOf(std::chrono::steady_clock::now()) - m_lastLanded.load(std::memory_order_relaxed) <
        std::chrono::nanoseconds(kWatchTime).count();
    // The end is published after the last bytes.
    if (flowing && spinUntil(
                       [this, end] {
                           return m_ended.load(std::memory_order_acquire) ||
                                  m_ready.load(std::memory_order_acquire) >= end;
                       },
                       kWatchTime))
        return m_ready.load(std::memory_order_acquire);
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
    m_stopRequested.store(true, std::memory_order_relaxed);
    for (uint32_t i = 0; i < m_threadCount; ++i) {
        waitForKeptThread(m_threads[i], nullptr);
        m_threads[i] = nullptr;
    }
    m_threadCount = 0;
    // Read ahead, the stream's position has not moved: it moves past what
    // was made ready, as the stream's own reads would have moved it.
    if (m_readingAhead && m_stream && m_aheadReady != 0)
        m_stream->skip(uint32_t(m_aheadReady));
    m_readingAhead = false;
    alignedFree(m_pieceGot);
    m_pieceGot = nullptr;
    if (m_lender) {
        m_lender->endLending();
        m_lender->releaseOwner();
    }
    m_lender = nullptr;
    m_block = nullptr;
    m_stream = nullptr;
}

} // namespace Zaviz
