// A named pool of a fixed number of elements, all constructed up front, so
// that frequently made objects cost no allocation after start-up.
#pragma once

#include <cstdint>

#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"

// Base of every pooled class: the link used by the pool's free and used lists.
template <class T> class KdAllocationPoolElement {
public:
    T* m_poolNext = nullptr;
};

template <class T> class KdAllocationPool {
public:
    KdAllocationPool(uint32_t capacity, const char* name)
        : m_capacity(capacity), m_elements(capacity ? new T[capacity] : nullptr), m_name(name)
    {
        for (uint32_t i = 0; i < capacity; ++i)
            m_elements[i].m_poolNext = i + 1 < capacity ? &m_elements[i + 1] : nullptr;
        m_freeHead = capacity ? &m_elements[0] : nullptr;
    }
    ~KdAllocationPool() { delete[] m_elements; }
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
        element->m_poolNext = m_usedHead;
        m_usedHead = element;
        return element;
    }

    // Gives an element back. An element that is not in use (already free, or
    // not of this pool) is ignored, so the free list stays intact.
    void Free(T* element)
    {
        T** link = &m_usedHead;
        while (*link && *link != element)
            link = &(*link)->m_poolNext;
        if (!*link)
            return;
        *link = element->m_poolNext;
        element->m_poolNext = m_freeHead;
        m_freeHead = element;
    }

    // True when Allocate would hand out an element.
    bool HasFree() const { return m_freeHead != nullptr; }

    // True when the element is on the used list: taken and not given back.
    bool IsInUse(const T* element) const
    {
        for (const T* used = m_usedHead; used; used = used->m_poolNext) {
            if (used == element)
                return true;
        }
        return false;
    }

    uint32_t GetCapacity() const { return m_capacity; }
    // True when every element is in use: Allocate would answer null.
    bool IsExhausted() const { return m_freeHead == nullptr; }
    // Elements in use (walks the used list; for diagnostics and tests).
    uint32_t GetUsedCount() const
    {
        uint32_t count = 0;
        for (const T* element = m_usedHead; element; element = element->m_poolNext)
            ++count;
        return count;
    }
    const KdString& GetName() const { return m_name; }
    // Element by array index (for tests and diagnostics).
    T* GetElement(uint32_t index) { return index < m_capacity ? &m_elements[index] : nullptr; }

private:
    uint32_t m_capacity;
    T* m_elements;
    KdStringCopy m_name;
    T* m_freeHead = nullptr;
    T* m_usedHead = nullptr;
};
