// Hands out reusable buffers to node outputs while a network is planned:
// the smallest free buffer that holds the size, else the largest free one
// (grown to the size), else a new one. An acceptance test lets the caller
// refuse buffers, so that a node is never given a buffer it still reads.
#pragma once

#include <cstdint>

#include "engine/core/containers/PSmallArray.h"

namespace Zaviz {

class PNetworkOptimizeBufferAllocator {
public:
    class PBufferAcceptance {
    public:
        virtual ~PBufferAcceptance() = default;
        virtual bool accept(int32_t buffer) const = 0;
    };

    virtual ~PNetworkOptimizeBufferAllocator() = default;

    // The buffer index, or -1 when the table cannot grow.
    int32_t acquire(uint32_t size, const PBufferAcceptance& acceptance);
    void release(int32_t buffer);

    uint32_t getEntryCount() const { return m_entries.getCount(); }

private:
    struct Entry {
        uint8_t inUse;
        uint32_t capacity;
    };

    int32_t pick(uint32_t size, const PBufferAcceptance& acceptance) const;

    PSmallArray<Entry> m_entries;
};

} // namespace Zaviz
