#include "engine/render/queue/PRenderList.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/render/scene/PRenderInstance.h"

namespace Zaviz {

namespace {

using Entry = PRenderList::Entry;

// The first block holds this many entries; each growth doubles it.
constexpr uint32_t kFirstCapacity = 256;
// Up to this many entries an insertion sort finishes a run of entries.
constexpr uint32_t kInsertionSortLimit = 16;
// A split parts the entries on at most this many key bits at once.
constexpr uint32_t kLargestSplitBits = 8;

// Adds up the streamed sizes of the nodes' instances. The sums are kept in
// registers, so that the instances' reads overlap rather than wait on each
// other's stores.
PRenderListSums sumsOf(const PRenderListNode* nodes, uint32_t count)
{
    uint32_t largestVertexBytes = 0, totalVertexBytes = 0;
    uint32_t largestIndices32 = 0, totalIndices32 = 0;
    uint32_t largestIndices16 = 0, totalIndices16 = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const PRenderInstance* instance = nodes[k].instance;
        if (!instance)
            continue;
        const uint32_t bytes = instance->memorySizeForProcess;
        const int32_t indices = instance->s_indexCountForProcess;
        const uint32_t indices32 = indices > 0 ? uint32_t(indices) : 0;
        const uint32_t indices16 = indices < 0 ? uint32_t(-int64_t(indices)) : 0;
        largestVertexBytes = std::max(largestVertexBytes, bytes);
        totalVertexBytes += bytes;
        largestIndices32 = std::max(largestIndices32, indices32);
        totalIndices32 += indices32;
        largestIndices16 = std::max(largestIndices16, indices16);
        totalIndices16 += indices16;
    }
    PRenderListSums sums;
    sums.largestVertexBytes = largestVertexBytes;
    sums.totalVertexBytes = totalVertexBytes;
    sums.largestIndices32 = largestIndices32;
    sums.totalIndices32 = totalIndices32;
    sums.largestIndices16 = largestIndices16;
    sums.totalIndices16 = totalIndices16;
    return sums;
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

// Writes the entries out as nodes side by side, each linked to the next;
// the last node's link is set by the caller.
void writeNodes(const Entry* entries, uint32_t count, PRenderListNode* nodes)
{
    for (uint32_t k = 0; k < count; ++k)
        nodes[k] = {nodes + k + 1, entries[k].instance, entries[k].key};
}

// The bits where some key of the entries differs from the first's.
uint64_t differingBits(const Entry* entries, uint32_t count)
{
    const uint64_t first = entries[0].key;
    uint64_t differ = 0;
    for (uint32_t i = 1; i < count; ++i)
        differ |= entries[i].key ^ first;
    return differ;
}

// Sorts the entries stably on their keys and writes them out as nodes in
// key order; entries of equal keys keep the order they stand in, read from
// the last to the first when `backwards`. The keys are split on their
// highest bits that differ (as many bits as make parts of a few entries,
// at most kLargestSplitBits) into `other`, and each part is sorted the
// same way with its room in `entries` as its own `other`, down to parts
// that share every key or that an insertion sort finishes. Each split
// takes bits below the last one's, so at most 64 / 4 splits stand one
// inside another. Only the entries' keys decide the work, never the order
// they came in.
template <bool backwards>
void sortToNodes(Entry* entries, Entry* other, uint32_t count, PRenderListNode* nodes)
{
    if (count <= kInsertionSortLimit) {
        if (backwards) {
            std::reverse_copy(entries, entries + count, other);
            entries = other;
        }
        insertionSort(entries, count);
        writeNodes(entries, count, nodes);
        return;
    }
    const uint64_t differ = differingBits(entries, count);
    if (!differ) {
        if (backwards) {
            std::reverse_copy(entries, entries + count, other);
            entries = other;
        }
        writeNodes(entries, count, nodes);
        return;
    }
    const uint32_t highest = uint32_t(63 - std::countl_zero(differ));
    const uint32_t bits = std::min({kLargestSplitBits, uint32_t(std::bit_width(count)) - 1, highest + 1});
    const uint32_t shift = highest + 1 - bits;
    const uint32_t digits = 1u << bits;
    const uint64_t mask = digits - 1;
    uint32_t offsets[1u << kLargestSplitBits];
    std::fill_n(offsets, digits, 0u);
    for (uint32_t i = 0; i < count; ++i)
        ++offsets[(entries[i].key >> shift) & mask];
    uint32_t sum = 0;
    for (uint32_t digit = 0; digit < digits; ++digit) {
        const uint32_t digitCount = offsets[digit];
        offsets[digit] = sum;
        sum += digitCount;
    }
    if (backwards) {
        for (uint32_t i = count; i-- > 0;) {
            const Entry entry = entries[i];
            other[offsets[(entry.key >> shift) & mask]++] = entry;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const Entry entry = entries[i];
            other[offsets[(entry.key >> shift) & mask]++] = entry;
        }
    }
    // Each offset is now where the next part begins.
    uint32_t begin = 0;
    for (uint32_t digit = 0; digit < digits; ++digit) {
        const uint32_t end = offsets[digit];
        if (end - begin > 1)
            sortToNodes<false>(other + begin, entries + begin, end - begin, nodes + begin);
        else if (end > begin)
            writeNodes(other + begin, 1, nodes + begin);
        begin = end;
    }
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
    const uint32_t count = this->count();
    if (count)
        std::memcpy(entries, m_entries, size_t(count) * sizeof(Entry));
    alignedFree(m_block);
    m_block = block;
    m_entries = entries;
    m_scratch = entries + capacity;
    m_nodes = reinterpret_cast<PRenderListNode*>(m_scratch + capacity);
    m_end = entries + count;
    m_limit = entries + capacity;
    m_capacity = uint32_t(capacity);
    return true;
}

bool PRenderList::insertSlowly(PRenderInstance* instance, uint64_t key)
{
    if (m_flat)
        clear();
    if (count() == m_capacity && !grow())
        return false;
    *m_end++ = {key, instance};
    return true;
}

PRenderListNode* PRenderList::order()
{
    const uint32_t count = this->count();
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
    // Otherwise the entries newest first, sorted stably.
    sortToNodes<true>(entries, m_scratch, count, m_nodes);
    m_nodes[count - 1].link = nullptr;
    return m_nodes;
}

PRenderListNode* PRenderList::flatten(PRenderListSums& sums)
{
    if (!m_flat) {
        m_first = isEmpty() ? nullptr : order();
        m_flat = true;
        m_limit = m_end;
    }
    // The nodes stand side by side in key order.
    sums = sumsOf(m_nodes, count());
    return m_first;
}

void PRenderList::clear()
{
    m_end = m_entries;
    m_limit = m_entries + m_capacity;
    m_first = nullptr;
    m_flat = false;
}

} // namespace Zaviz
