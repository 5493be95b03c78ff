// Reads a stream into one block on a thread of its own, publishing how far
// it has come, so that the owner can work on the front of a big input (and
// hand parts of it to other threads) while the rest is still being read.
// Unlike PStreamReadAhead's ring, nothing is ever overwritten: every byte
// read stays where it is until the reader is stopped. A stream that can read
// ahead of its position (a file) is read by two threads, piece by piece in
// any order; the bytes count as ready up to the first piece not in yet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/threads/PKeptThreads.h"

namespace Zaviz {

class PLentBlock;
class PStream;

class PStreamWholeRead {
public:
    // Bytes asked of the stream at a time: how often the owner hears of
    // progress.
    static constexpr uint32_t kPieceSize = 1024 * 1024;
    // Threads reading a stream that can read ahead of its position.
    static constexpr uint32_t kAheadReaders = 2;

    PStreamWholeRead() = default;
    // Stops the thread and frees the block.
    ~PStreamWholeRead();
    PStreamWholeRead(const PStreamWholeRead&) = delete;
    PStreamWholeRead& operator=(const PStreamWholeRead&) = delete;

    // Copies the `keptSize` bytes already taken from the stream to the front
    // of a block of keptSize + limit bytes, then reads at most `limit` more
    // behind them on a thread of its own. False, with nothing started and
    // the stream untouched, when the block or the thread cannot be had.
    bool start(PStream* stream, const uint8_t* kept, uint32_t keptSize, uint64_t limit);
    bool isRunning() const { return m_threadCount != 0; }

    // The block: bytes [0, ready) of it are final.
    const uint8_t* data() const { return m_block; }
    // The block lends its final bytes to the objects loaded from them,
    // until stop, which ends lending; the block then lives on as long as
    // they hold it. Null while nothing is read.
    PLentBlock* getLender() const { return m_lender; }
    // Waits until at least `end` bytes of the block are ready or the read
    // has ended (the stream delivered less than asked: its end or a read
    // error); the bytes ready.
    uint64_t waitFor(uint64_t end);
    // Whether the read has ended short of the limit or reached it.
    bool hasEnded() const { return m_ended.load(std::memory_order_acquire); }

    // Stops the threads, waits for them, ends the block's lending and lets
    // it go (freed unless objects hold bytes of it); the stream then belongs
    // to its owner again, past the bytes made ready.
    void stop();

    // The processor time every reading thread has spent in its reads so
    // far, in nanoseconds, summed over all reads of the process: read where
    // a thread's turn starts and where it ends.
    static uint64_t getReadNanosecondsInAll();

private:
    static uint32_t threadEntry(void* argument);
    void readPieces();
    // Reading ahead: pieces taken in turn, each recorded as it comes in.
    void readPiecesAhead();
    void recordPiece(uint64_t index, uint32_t got);

    PStream* m_stream = nullptr;
    PLentBlock* m_lender = nullptr;
    uint8_t* m_block = nullptr;
    uint64_t m_keptSize = 0;
    uint64_t m_limit = 0;
    PKeptThread* m_threads[kAheadReaders] = {};
    uint32_t m_threadCount = 0;

    // Reading ahead: where the back end's bytes start in the block, how
    // many are asked for, and per piece what came in (UINT32_MAX while it
    // has not), under m_guard with the pieces made ready so far.
    bool m_readingAhead = false;
    uint64_t m_aheadStart = 0;
    uint64_t m_aheadSize = 0;
    uint64_t m_pieceCount = 0;
    std::atomic<uint64_t> m_nextPiece{0};
    uint32_t* m_pieceGot = nullptr;
    uint64_t m_piecesReady = 0;
    uint64_t m_aheadReady = 0;

    // Published by the thread: bytes ready and whether it has ended. The
    // owner waits under m_guard only when the bytes it needs are not in.
    std::atomic<uint64_t> m_ready{0};
    // When a piece last came in (or the read started), on the steady clock.
    std::atomic<int64_t> m_lastLanded{0};
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_guard;
    std::condition_variable m_changed;
    bool m_waiting = false;
};

} // namespace Zaviz
