// Reads a stream ahead of its reader on a thread of its own, into a small
// ring of blocks, so that the disk read of a big input overlaps its
// decoding: a load then costs about the longer of the two instead of their
// sum. While it runs the stream belongs to its thread; the owner reads only
// the blocks handed out here, in the stream's order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "engine/core/threads/PKeptThreads.h"

namespace Zaviz {

class PStream;

class PStreamReadAhead {
public:
    // Bytes read into one block, and blocks in the ring: the thread runs
    // at most this far ahead of the owner.
    static constexpr uint32_t kBlockSize = 512 * 1024;
    static constexpr uint32_t kBlockCount = 8;

    PStreamReadAhead() = default;
    // Stops the thread and waits for it.
    ~PStreamReadAhead();
    PStreamReadAhead(const PStreamReadAhead&) = delete;
    PStreamReadAhead& operator=(const PStreamReadAhead&) = delete;

    // Starts reading at most `limit` bytes of the stream. Every block has
    // `frontRoom` writable bytes in front of its data, where the owner may
    // put the unread end of the block before it. False, with nothing
    // started and the stream untouched, when the blocks or the thread
    // cannot be had.
    bool start(PStream* stream, uint64_t limit, uint32_t frontRoom);
    bool isRunning() const { return m_thread != nullptr; }

    // The next block in the stream's order, waiting for the thread to
    // fill it; *size receives its byte count. Null once the data has ended
    // (the stream delivered less than asked: its end or a read error) or
    // the read-ahead was stopped. Blocks handed out stay valid until
    // releasePrevious or stop.
    uint8_t* acquireNext(uint32_t* size);
    // Gives every block handed out before the last one back to the thread.
    void releasePrevious();
    // Asks the thread to stop, waits for it and frees the blocks; the
    // stream then belongs to its owner again. Nothing happens when it does
    // not run.
    void stop();

private:
    static uint32_t threadEntry(void* argument);
    void readBlocks();

    PStream* m_stream = nullptr;
    uint64_t m_limit = 0;
    uint32_t m_frontRoom = 0;
    uint8_t* m_memory = nullptr;
    PKeptThread* m_thread = nullptr;

    // Everything below is shared with the thread, under m_guard.
    std::mutex m_guard;
    std::condition_variable m_changed;
    uint32_t m_sizes[kBlockCount] = {};
    // Blocks filled by the thread, handed out to the owner, and given back.
    uint64_t m_filled = 0;
    uint64_t m_acquired = 0;
    uint64_t m_released = 0;
    // The thread has filled its last block.
    bool m_ended = false;
    bool m_stopRequested = false;
};

} // namespace Zaviz
