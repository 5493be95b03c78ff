#include "engine/core/memory/PLentBlock.h"

#include <new>

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

constexpr std::size_t kLineSize = 64;
constexpr uint32_t kFirstBorrowers = 64;

} // namespace

PLentBlock* PLentBlock::create(std::size_t size)
{
    PLentBlock* block = new (std::nothrow) PLentBlock;
    if (!block)
        return nullptr;
    block->m_data = static_cast<uint8_t*>(alignedAllocate(size ? size : 1, kLineSize));
    if (!block->m_data) {
        delete block;
        return nullptr;
    }
    block->m_size = size;
    return block;
}

PLentBlock::~PLentBlock()
{
    alignedFree(m_borrowers);
    alignedFree(m_data);
}

void PLentBlock::release()
{
    if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool PLentBlock::lend(void* borrower, CopyOut copyOut, uint32_t size, uint32_t* slot)
{
    std::lock_guard<std::mutex> lock(m_guard);
    if (!m_lending)
        return false;
    if (m_borrowerCount == m_borrowerCapacity) {
        const uint32_t capacity = m_borrowerCapacity ? m_borrowerCapacity * 2 : kFirstBorrowers;
        Borrower* grown =
            static_cast<Borrower*>(alignedAllocate(sizeof(Borrower) * capacity, alignof(Borrower)));
        if (!grown)
            return false;
        for (uint32_t i = 0; i < m_borrowerCount; ++i)
            grown[i] = m_borrowers[i];
        alignedFree(m_borrowers);
        m_borrowers = grown;
        m_borrowerCapacity = capacity;
    }
    *slot = m_borrowerCount;
    m_borrowers[m_borrowerCount++] = Borrower{borrower, copyOut, slot, size};
    m_lentBytes += size;
    m_holds.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void PLentBlock::giveBack(uint32_t slot)
{
    {
        std::lock_guard<std::mutex> lock(m_guard);
        // Once lending has ended the list is gone: the slot means nothing.
        if (m_lending && slot < m_borrowerCount) {
            m_lentBytes -= m_borrowers[slot].size;
            // The last borrower moves into the freed place.
            m_borrowers[slot] = m_borrowers[--m_borrowerCount];
            if (slot < m_borrowerCount)
                *m_borrowers[slot].slot = slot;
        }
    }
    release();
}

uint64_t PLentBlock::endLending()
{
    uint32_t copied = 0;
    uint64_t lent = 0;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_lending = false;
        lent = m_lentBytes;
        if (lent < m_size / 4) {
            for (uint32_t i = 0; i < m_borrowerCount; ++i) {
                if (m_borrowers[i].copyOut(m_borrowers[i].borrower)) {
                    lent -= m_borrowers[i].size;
                    ++copied;
                }
            }
        }
        m_lentBytes = lent;
        m_borrowerCount = 0;
        alignedFree(m_borrowers);
        m_borrowers = nullptr;
        m_borrowerCapacity = 0;
    }
    // Each copy let go of its hold; the owner still holds the block.
    m_holds.fetch_sub(copied, std::memory_order_acq_rel);
    return lent;
}

uint64_t PLentBlock::getLentBytes()
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_lentBytes;
}

} // namespace Zaviz
