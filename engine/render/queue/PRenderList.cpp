#include "engine/render/queue/PRenderList.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/render/scene/PRenderInstance.h"

namespace Zaviz {

namespace {

using Entry = PRenderList::Entry;

// The first block holds this many entries; each growth doubles it.
constexpr uint32_t kFirstCapacity = 256;
// Up to this many entries an insertion sort beats the other sorts.
constexpr uint32_t kInsertionSortLimit = 32;
// Up to this many entries a merge sort beats the radix passes, whose eight
// tables of 256 counts cost the same at any size.
constexpr uint32_t kMergeSortLimit = 256;

void addToSums(const PRenderInstance* instance, PRenderListSums& sums)
{
    if (!instance)
        return;
    const uint32_t bytes = instance->memorySizeForProcess;
    const int32_t count = instance->s_indexCountForProcess;
    const uint32_t count32 = count > 0 ? uint32_t(count) : 0;
    const uint32_t count16 = count < 0 ? uint32_t(-int64_t(count)) : 0;
    sums.largestVertexBytes = std::max(sums.largestVertexBytes, bytes);
    sums.totalVertexBytes += bytes;
    sums.largestIndices32 = std::max(sums.largestIndices32, count32);
    sums.totalIndices32 += count32;
    sums.largestIndices16 = std::max(sums.largestIndices16, count16);
    sums.totalIndices16 += count16;
}

void insertionSort(Entry* entries, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        const Entry entry = entries[i];
        uint32_t j = i;
        for (; j > 0 && entries[j - 1].key > entry.key; --j)
            entries[j] = entries[j - 1];
        entries[j] = entry;
    }
}

// A stable sort on the key of the entries read from the last to the first
// (so that of equal keys the later one comes first), one byte a pass from
// the lowest; a byte that every key shares costs no pass. The result is in
// `entries` or in `scratch`: the one returned. Some byte must differ.
Entry* radixSortNewestFirst(Entry* entries, Entry* scratch, uint32_t count)
{
    uint32_t counts[8][256] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t key = entries[i].key;
        for (uint32_t byte = 0; byte < 8; ++byte)
            ++counts[byte][(key >> (8 * byte)) & 0xFF];
    }
    Entry* from = entries;
    Entry* to = scratch;
    const uint64_t firstKey = entries[0].key;
    bool firstPass = true;
    for (uint32_t byte = 0; byte < 8; ++byte) {
        const uint32_t shift = 8 * byte;
        const uint32_t* digitCounts = counts[byte];
        if (digitCounts[(firstKey >> shift) & 0xFF] == count)
            continue;
        uint32_t offsets[256];
        uint32_t sum = 0;
        for (uint32_t digit = 0; digit < 256; ++digit) {
            offsets[digit] = sum;
            sum += digitCounts[digit];
        }
        if (firstPass) {
            for (uint32_t i = count; i-- > 0;) {
                const Entry entry = from[i];
                to[offsets[(entry.key >> shift) & 0xFF]++] = entry;
            }
            firstPass = false;
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                const Entry entry = from[i];
                to[offsets[(entry.key >> shift) & 0xFF]++] = entry;
            }
        }
        std::swap(from, to);
    }
    return from;
}

// Writes the entries out as linked nodes, side by side; `step` is 1 or -1.
PRenderListNode* link(const Entry* entries, uint32_t count, int step, PRenderListNode* nodes)
{
    const Entry* entry = step > 0 ? entries : entries + count - 1;
    for (uint32_t k = 0; k < count; ++k, entry += step)
        nodes[k] = {nodes + k + 1, entry->instance, entry->key};
    nodes[count - 1].link = nullptr;
    return nodes;
}

} // namespace

PRenderList::~PRenderList()
{
    alignedFree(m_block);
}

bool PRenderList::grow()
{
    const uint64_t capacity = m_capacity ? uint64_t(m_capacity) * 2 : kFirstCapacity;
    if (capacity > UINT32_MAX)
        return false;
    const size_t bytes = size_t(capacity) * (2 * sizeof(Entry) + sizeof(PRenderListNode));
    void* block = alignedAllocate(bytes, 64);
    if (!block)
        return false;
    auto* entries = static_cast<Entry*>(block);
    if (m_count)
        std::memcpy(entries, m_entries, size_t(m_count) * sizeof(Entry));
    alignedFree(m_block);
    m_block = block;
    m_entries = entries;
    m_scratch = entries + capacity;
    m_nodes = reinterpret_cast<PRenderListNode*>(m_scratch + capacity);
    m_capacity = uint32_t(capacity);
    return true;
}

bool PRenderList::insert(PRenderInstance* instance, uint64_t key)
{
    if (m_flat)
        clear();
    if (m_count == m_capacity && !grow())
        return false;
    m_entries[m_count++] = {key, instance};
    return true;
}

PRenderListNode* PRenderList::order()
{
    const uint32_t count = m_count;
    Entry* entries = m_entries;
    // Keys that rise all along are the list as they stand; keys that never
    // rise are the list read backwards (equal keys newest first).
    bool rising = true;
    bool neverRising = true;
    for (uint32_t i = 1; i < count && (rising || neverRising); ++i) {
        rising = rising && entries[i - 1].key < entries[i].key;
        neverRising = neverRising && entries[i - 1].key >= entries[i].key;
    }
    if (rising)
        return link(entries, count, 1, m_nodes);
    if (neverRising)
        return link(entries, count, -1, m_nodes);
    if (count > kMergeSortLimit)
        return link(radixSortNewestFirst(entries, m_scratch, count), count, 1, m_nodes);
    // Small lists: the entries newest first, then a stable sort.
    std::reverse_copy(entries, entries + count, m_scratch);
    if (count <= kInsertionSortLimit)
        insertionSort(m_scratch, count);
    else
        std::stable_sort(m_scratch, m_scratch + count,
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return link(m_scratch, count, 1, m_nodes);
}

PRenderListNode* PRenderList::flatten(PRenderListSums& sums)
{
    sums = PRenderListSums();
    if (!m_flat) {
        m_first = m_count ? order() : nullptr;
        m_flat = true;
    }
    for (PRenderListNode* node = m_first; node; node = node->link)
        addToSums(node->instance, sums);
    return m_first;
}

void PRenderList::clear()
{
    m_count = 0;
    m_first = nullptr;
    m_flat = false;
}

} // namespace Zaviz
