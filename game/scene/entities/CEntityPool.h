// A fixed pool of scene entities, made at boot so that nothing is allocated
// during play: one array of constructed elements with a free list and a used
// list threaded through each element's link (`m_poolNext`). Take moves the
// head of the free list to the front of the used list; Give moves an element
// from the used list to the front of the free list. An empty pool and an
// element that is not in use are refused with a log line.
#pragma once

#include <cstdint>

#include "framework/core/KdLog.h"

template <class T> class CEntityPool {
public:
    CEntityPool(int32_t capacity, const char* name)
        : m_elements(new T[size_t(capacity > 0 ? capacity : 0)]), m_capacity(capacity > 0 ? capacity : 0),
          m_name(name)
    {
        // The free list in array order.
        for (int32_t index = m_capacity - 1; index >= 0; --index) {
            m_elements[index].m_poolNext = m_free;
            m_free = &m_elements[index];
        }
    }
    ~CEntityPool() { delete[] m_elements; }
    CEntityPool(const CEntityPool&) = delete;
    CEntityPool& operator=(const CEntityPool&) = delete;

    // Null (and a log line) when every element is in use.
    T* Take()
    {
        T* element = m_free;
        if (!element) {
            KdLog::Printf("CEntityPool::Take: all %d %s are in use", m_capacity, m_name);
            return nullptr;
        }
        m_free = element->m_poolNext;
        element->m_poolNext = m_used;
        m_used = element;
        ++m_usedCount;
        return element;
    }
    // False (and a log line) for an element that is not in use here.
    bool Give(T* element)
    {
        for (T** link = &m_used; *link; link = &(*link)->m_poolNext) {
            if (*link != element)
                continue;
            *link = element->m_poolNext;
            element->m_poolNext = m_free;
            m_free = element;
            --m_usedCount;
            return true;
        }
        if (element)
            KdLog::Printf("CEntityPool::Give: the element is not one of the %s in use", m_name);
        return false;
    }

    // The used list, most recently taken first.
    T* GetFirstUsed() const { return m_used; }
    static T* GetNextUsed(const T* element) { return element ? element->m_poolNext : nullptr; }
    int32_t GetUsedCount() const { return m_usedCount; }
    int32_t GetCapacity() const { return m_capacity; }

private:
    T* m_elements;
    int32_t m_capacity;
    const char* m_name;
    T* m_free = nullptr;
    T* m_used = nullptr;
    int32_t m_usedCount = 0;
};
