// A counted array that keeps a single element inline and two or more on the
// heap, for the short arrays of plain records that engine objects carry
// (arrays of links are PLinkArray). Every resize zero-fills the elements it
// does not carry over.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

template <class T> class PSmallArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "elements are moved and cleared as bytes");

public:
    PSmallArray() { m_heap = nullptr; }
    ~PSmallArray()
    {
        if (m_count >= 2)
            alignedFree(m_heap);
    }
    PSmallArray(const PSmallArray&) = delete;
    PSmallArray& operator=(const PSmallArray&) = delete;

    uint32_t getCount() const { return m_count; }
    // The elements live in the array object itself while the count is below 2.
    bool isInline() const { return m_count < 2; }
    T* data() { return m_count < 2 ? reinterpret_cast<T*>(m_inline) : m_heap; }
    const T* data() const { return m_count < 2 ? reinterpret_cast<const T*>(m_inline) : m_heap; }
    T& operator[](uint32_t index) { return data()[index]; }
    const T& operator[](uint32_t index) const { return data()[index]; }

    // Keeps the first min(old, new) elements and zero-fills the rest: 0, or
    // 13 when heap storage cannot be had (the array is then unchanged).
    PResult resize(uint32_t count) { return resizeTo(count, true); }
    // Drops the contents: every element of the new count is zero. 0 or 13
    // as resize.
    PResult resizeZeroed(uint32_t count) { return resizeTo(count, false); }

private:
    PResult resizeTo(uint32_t count, bool keep)
    {
        T* storage = nullptr;
        if (count >= 2) {
            storage = static_cast<T*>(
                alignedAllocate(sizeof(T) * std::size_t(count), alignof(T) > 16 ? alignof(T) : 16));
            if (!storage)
                return P_OUT_OF_MEMORY;
        }
        const uint32_t carried = keep ? (count < m_count ? count : m_count) : 0;
        if (count < 2) {
            // The inline slot may also hold the heap address being given up:
            // the kept element goes through a copy.
            unsigned char element[sizeof(T)] = {};
            if (carried)
                std::memcpy(element, data(), sizeof(T));
            if (m_count >= 2)
                alignedFree(m_heap);
            std::memcpy(m_inline, element, sizeof(T));
        } else {
            if (carried)
                std::memcpy(storage, data(), sizeof(T) * carried);
            std::memset(static_cast<void*>(storage + carried), 0, sizeof(T) * (count - carried));
            if (m_count >= 2)
                alignedFree(m_heap);
            m_heap = storage;
        }
        m_count = count;
        return P_OK;
    }

    uint32_t m_count = 0;
    union {
        T* m_heap;
        alignas(T) unsigned char m_inline[sizeof(T)];
    };
};

} // namespace Zaviz
