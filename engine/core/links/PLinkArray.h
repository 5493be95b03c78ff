// Arrays of links that are mostly short: a count and one word that holds the
// only element itself while the count is 0 or 1 and otherwise points at heap
// storage of count elements. Resizes go through a PArrayResize so that every
// link is moved or released through the resolver.
#pragma once

#include <cstdint>

#include "engine/core/links/PLinkFields.h"
#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

template <class T> class PLinkArray {
public:
    PLinkArray() = default;
    PLinkArray(const PLinkArray&) = delete;
    PLinkArray& operator=(const PLinkArray&) = delete;

    uint32_t getCount() const { return m_count; }
    // The elements (the inline word while the count is below 2).
    T** data() { return m_count < 2 ? &m_word : reinterpret_cast<T**>(m_word); }
    T* const* data() const { return m_count < 2 ? &m_word : reinterpret_cast<T* const*>(m_word); }
    T* get(uint32_t index) const { return index < m_count ? data()[index] : nullptr; }
    bool isInline() const { return m_count < 2; }

private:
    template <class U> friend class PArrayResize;

    uint32_t m_count = 0;
    // The only element, or the heap storage's address.
    T* m_word = nullptr;
};

// A pending resize: the constructor gets the new storage (the inline word
// when the new count is below 2), the caller moves the elements, commit
// frees the old heap storage and installs the new. The old storage is kept
// here, so that moving the first element into the inline word (2 -> 1),
// which overwrites the old heap address, loses nothing.
template <class T> class PArrayResize {
public:
    PArrayResize(PLinkArray<T>* array, uint32_t count)
        : oldStorage(array->data()), oldCount(array->m_count), newCount(count),
          carriedCount(count < array->m_count ? count : array->m_count), array(array)
    {
        if (count < 2)
            newStorage = &array->m_word;
        else
            newStorage = static_cast<T**>(alignedAllocate(sizeof(T*) * count, 16));
    }
    PArrayResize(const PArrayResize&) = delete;
    PArrayResize& operator=(const PArrayResize&) = delete;

    // The new storage could not be had.
    bool isMissing() const { return !newStorage; }

    void commit()
    {
        if (oldCount >= 2)
            alignedFree(oldStorage);
        array->m_count = newCount;
        if (newCount >= 2)
            array->m_word = reinterpret_cast<T*>(newStorage);
        else if (newCount == 0)
            array->m_word = nullptr;
    }

    T** oldStorage;
    T** newStorage = nullptr;
    uint32_t oldCount;
    uint32_t newCount;
    uint32_t carriedCount;
    PLinkArray<T>* array;
};

// Resizes an array of links of the owner: the first min(old, new) links
// move to the new storage, new elements are null, elements past the new
// count are unlinked. 13 when the new storage cannot be had (the array is
// unchanged), else 0.
template <class T> PResult resizeLinkArray(PLinkArray<T>* array, uint32_t count, PObject* owner)
{
    PArrayResize<T> resize(array, count);
    if (resize.isMissing())
        return P_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < resize.carriedCount; ++i)
        moveFieldLink(&resize.oldStorage[i], &resize.newStorage[i]);
    for (uint32_t i = resize.carriedCount; i < count; ++i)
        resize.newStorage[i] = nullptr;
    for (uint32_t i = count; i < resize.oldCount; ++i)
        unlinkField(owner, &resize.oldStorage[i]);
    resize.commit();
    return P_OK;
}

// The variant that carries nothing (a skin's joints): every old link is
// unlinked and every new element is null. The old links go first, since the
// inline word may be both an old and a new element.
template <class T> PResult resizeLinkArrayDiscarding(PLinkArray<T>* array, uint32_t count, PObject* owner)
{
    PArrayResize<T> resize(array, count);
    if (resize.isMissing())
        return P_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < resize.oldCount; ++i)
        unlinkField(owner, &resize.oldStorage[i]);
    for (uint32_t i = 0; i < count; ++i)
        resize.newStorage[i] = nullptr;
    resize.commit();
    return P_OK;
}

} // namespace Zaviz
