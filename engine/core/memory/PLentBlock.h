// A block of bytes whose ranges are lent to the objects made from them, so
// that they keep no copy of their own: a big file read whole lends each
// binary object its data where it stands. The block is freed when its owner
// and every borrower have let it go. While the owner lends, it lists the
// borrowers; when it ends lending with less than a quarter of the block
// lent, each borrower takes a copy of its bytes and lets the block go, so
// that a block is never kept for a small share of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Zaviz {

class PLentBlock {
public:
    // A borrower's copy of its bytes, made when lending ends with a small
    // share lent: true when the borrower now holds its own copy (it then no
    // longer holds the block), false when it keeps the lent bytes.
    using CopyOut = bool (*)(void* borrower);

    // A block of `size` bytes (at least 1) aligned to a cache line, held by
    // its owner, lending; null when it cannot be had.
    static PLentBlock* create(std::size_t size);

    uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // The owner's hold: given up once, after ending lending.
    void releaseOwner() { release(); }

    // While lending: `size` bytes of the block are the borrower's, which
    // holds the block until giveBack. `slot` is the borrower's own word,
    // which the block keeps up to date while it lists it. False when the
    // block cannot list it (no room) or lending has ended; nothing held.
    bool lend(void* borrower, CopyOut copyOut, uint32_t size, uint32_t* slot);
    // The borrower lets the block go (its `slot` from lend); the last hold
    // frees the block.
    void giveBack(uint32_t slot);

    // Ends lending: with fewer bytes lent than a quarter of the block, every
    // listed borrower is asked for a copy; those that made one let the
    // block go. The borrowers must not be lent to nor given back meanwhile
    // on other threads (their loads have ended). The bytes lent, which
    // stay with the block.
    uint64_t endLending();
    // The bytes lent: while lending, those of the borrowers listed; once it
    // has ended, those that stayed with the block then.
    uint64_t getLentBytes();

private:
    struct Borrower {
        void* borrower;
        CopyOut copyOut;
        uint32_t* slot;
        uint32_t size;
    };

    PLentBlock() = default;
    ~PLentBlock();
    void release();

    uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    // The owner's hold and one per borrower.
    std::atomic<uint32_t> m_holds{1};
    // Under m_guard: the borrowers listed while lending is open.
    std::mutex m_guard;
    Borrower* m_borrowers = nullptr;
    uint32_t m_borrowerCount = 0;
    uint32_t m_borrowerCapacity = 0;
    uint64_t m_lentBytes = 0;
    bool m_lending = true;
};

} // namespace Zaviz
