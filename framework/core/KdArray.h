// A counted array of elements in one block. Allocate makes a fixed set;
// Resize grows it (keeping the elements) for the arrays that change size.
#pragma once

#include <cstdint>
#include <utility>

template <class T> class KdArray {
public:
    KdArray() = default;
    ~KdArray() { Clear(); }
    KdArray(const KdArray&) = delete;
    KdArray& operator=(const KdArray&) = delete;

    // n default-constructed elements; any previous block is released first.
    void Allocate(uint32_t n)
    {
        Clear();
        if (n == 0)
            return;
        m_data = new T[n];
        m_count = n;
        m_capacity = n;
    }

    // Sets the count to n, keeping the first elements; the block grows (to at
    // least double its size) when n exceeds its capacity.
    void Resize(uint32_t n)
    {
        if (n > m_capacity) {
            uint32_t capacity = m_capacity * 2;
            if (capacity < n)
                capacity = n;
            T* data = new T[capacity];
            for (uint32_t i = 0; i < m_count; ++i)
                data[i] = std::move(m_data[i]);
            delete[] m_data;
            m_data = data;
            m_capacity = capacity;
        }
        for (uint32_t i = n; i < m_count; ++i)
            m_data[i] = T();
        m_count = n;
    }

    // Appends one element, growing the block when needed.
    void Add(const T& value)
    {
        Resize(m_count + 1);
        m_data[m_count - 1] = value;
    }

    void Clear()
    {
        delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    uint32_t GetCount() const { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }
    T& operator[](uint32_t index) { return m_data[index]; }
    const T& operator[](uint32_t index) const { return m_data[index]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

private:
    T* m_data = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
