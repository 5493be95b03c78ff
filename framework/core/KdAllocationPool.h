// A named pool of a fixed number of elements, all constructed up front, so
// that frequently made objects cost no allocation after start-up.
#pragma once

#include <cstdint>

#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"

// Base of every pooled class: the link of the pool's free list. While the
// element is in use the pool keeps nothing in it.
template <class T> class KdAllocationPoolElement {
public:
    T* m_poolNext = nullptr;
};

// Allocate, Free, IsInUse and GetUsedCount take constant time: the pool keeps
// a flag per element and a count of those in use, so giving back an element
// costs the same however many others are live.
template <class T> class KdAllocationPool {
public:
    KdAllocationPool(uint32_t capacity, const char* name)
        : m_capacity(capacity), m_elements(capacity ? new T[capacity] : nullptr),
          m_inUse(capacity ? new bool[capacity]() : nullptr), m_name(name)
    {
        for (uint32_t i = 0; i < capacity; ++i)
            m_elements[i].m_poolNext = i + 1 < capacity ? &m_elements[i + 1] : nullptr;
        m_freeHead = capacity ? &m_elements[0] : nullptr;
    }
    ~KdAllocationPool()
    {
        delete[] m_inUse;
        delete[] m_elements;
    }
    KdAllocationPool(const KdAllocationPool&) = delete;
    KdAllocationPool& operator=(const KdAllocationPool&) = delete;

    // The most recently freed element, else the next never-used one; null
    // when every element is in use.
    T* Allocate()
    {
        T* element = m_freeHead;
        if (!element) {
            KdLog::Printf("KdAllocationPool::Allocate: pool \"%s\" is exhausted\n", m_name.GetText());
            return nullptr;
        }
        m_freeHead = element->m_poolNext;
        element->m_poolNext = nullptr;
        m_inUse[element - m_elements] = true;
        ++m_usedCount;
        return element;
    }

    // Gives an element back. An element that is not in use (already free, or
    // not of this pool) is ignored, so the free list stays intact.
    void Free(T* element)
    {
        const uint32_t index = IndexOf(element);
        if (index == kNotOurs || !m_inUse[index])
            return;
        m_inUse[index] = false;
        --m_usedCount;
        element->m_poolNext = m_freeHead;
        m_freeHead = element;
    }

    // True when Allocate would hand out an element.
    bool HasFree() const { return m_freeHead != nullptr; }

    // True when the element is taken and not given back.
    bool IsInUse(const T* element) const
    {
        const uint32_t index = IndexOf(element);
        return index != kNotOurs && m_inUse[index];
    }

    uint32_t GetCapacity() const { return m_capacity; }
    // True when every element is in use: Allocate would answer null.
    bool IsExhausted() const { return m_freeHead == nullptr; }
    // Elements in use.
    uint32_t GetUsedCount() const { return m_usedCount; }
    const KdString& GetName() const { return m_name; }
    // Element by array index (for tests and diagnostics).
    T* GetElement(uint32_t index) { return index < m_capacity ? &m_elements[index] : nullptr; }

private:
    static constexpr uint32_t kNotOurs = UINT32_MAX;

    // The element's index in the array; kNotOurs for a pointer that is not
    // one of its elements (compared as addresses, so any pointer is safe).
    uint32_t IndexOf(const T* element) const
    {
        const uintptr_t address = reinterpret_cast<uintptr_t>(element);
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_elements);
        if (!element || address < base)
            return kNotOurs;
        const uintptr_t offset = address - base;
        if (offset % sizeof(T) != 0 || offset / sizeof(T) >= m_capacity)
            return kNotOurs;
        return uint32_t(offset / sizeof(T));
    }

    uint32_t m_capacity;
    T* m_elements;
    bool* m_inUse;
    KdStringCopy m_name;
    T* m_freeHead = nullptr;
    uint32_t m_usedCount = 0;
};
