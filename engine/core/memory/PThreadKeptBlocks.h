// Blocks of the aligned heap freed on a thread and kept there for the next
// request of the same size on that thread: objects made and dropped again and
// again (small databases loaded one after another) then take their blocks
// back without the C library's search of its bins for blocks of that size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

// Each `Owner` has `Kept` places a thread. A block is kept under its size in
// the owner's own measure (bytes, or slots of a table: one measure an owner)
// and given back only for that size. The blocks still kept when the thread
// ends are freed then; blocks offered after that are refused, so that their
// owner frees them at once. Which blocks are worth keeping is the owner's
// choice: it offers only those.
template <typename Owner, uint32_t Kept> class PThreadKeptBlocks {
public:
    // A block of `size` kept on this thread (the last one kept of that size),
    // or null when there is none.
    static void* take(std::size_t size)
    {
        State& kept = s_state;
        for (uint32_t i = kept.count; i-- > 0;) {
            if (kept.size[i] == size) {
                void* start = kept.start[i];
                --kept.count;
                kept.start[i] = kept.start[kept.count];
                kept.size[i] = kept.size[kept.count];
                return start;
            }
        }
        return nullptr;
    }

    // Keeps `start`, a block of `size` from alignedAllocate, when this thread
    // has room for it; false when it has none and the caller frees it.
    static bool keep(void* start, std::size_t size)
    {
        State& kept = s_state;
        if (kept.count == Kept || kept.closed)
            return false;
        if (!kept.count)
            arm();
        kept.start[kept.count] = start;
        kept.size[kept.count] = size;
        ++kept.count;
        return true;
    }

    // The blocks kept on this thread now.
    static uint32_t keptCount() { return s_state.count; }

private:
    struct State {
        void* start[Kept];
        std::size_t size[Kept];
        uint32_t count;
        // Set once the thread's blocks have been freed at its end.
        bool closed;
    };

    // Makes sure the thread frees its kept blocks when it ends; called as the
    // first block is kept, so out of the way of the keeping itself.
    [[gnu::noinline, gnu::cold]] static void arm() { s_release.armed = true; }

    // Frees the thread's kept blocks when the thread ends.
    struct Release {
        bool armed = false;
        ~Release()
        {
            State& kept = s_state;
            for (uint32_t i = 0; i < kept.count; ++i)
                alignedFree(kept.start[i]);
            kept.count = 0;
            kept.closed = true;
        }
    };

    static constinit inline thread_local State s_state{};
    static inline thread_local Release s_release;
};

} // namespace Zaviz
