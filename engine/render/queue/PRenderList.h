// A render list: the instances of one kind (opaque or sorted) queued by a
// visible walk, read back in ascending key order, equal keys newest first.
// Insertion appends the key and instance to an array; flattening orders the
// array once and writes the entries out as nodes in key order, side by side
// in memory. Keys that came sorted, reversed or all equal are seen in one
// pass and cost no sort at all; others are split on their highest differing
// bits into parts of a few entries each (a stable radix sort from the top,
// whose work depends on the keys, never on the order they came in), and
// the parts finished by an insertion sort. The arrays are kept from frame
// to frame, so a frame's insertions cost no heap calls once the list has
// held as many.
#pragma once

#include <cstdint>

namespace Zaviz {

class PRenderInstance;

// What the flattening adds up over the instances of a list, to size the
// streaming memory of the draw.
struct PRenderListSums {
    uint32_t largestVertexBytes = 0;
    uint32_t totalVertexBytes = 0;
    uint32_t largestIndices32 = 0;
    uint32_t totalIndices32 = 0;
    uint32_t largestIndices16 = 0;
    uint32_t totalIndices16 = 0;
};

// One entry of a flattened list; `link` is the next entry in key order.
struct PRenderListNode {
    PRenderListNode* link;
    PRenderInstance* instance;
    uint64_t sortKey;

    uint64_t key() const { return sortKey; }
    PRenderListNode* next() const { return link; }
};

class PRenderList {
public:
    PRenderList() = default;
    ~PRenderList();
    PRenderList(const PRenderList&) = delete;
    PRenderList& operator=(const PRenderList&) = delete;

    // What is sorted: a key and its instance.
    struct Entry {
        uint64_t key;
        PRenderInstance* instance;
    };

    // Adds the instance under the key: false (nothing added) when the list
    // could not grow. Of equal keys the later insertion comes first.
    bool insert(PRenderInstance* instance, uint64_t key)
    {
        Entry* end = m_end;
        if (end == m_limit)
            return insertSlowly(instance, key);
        *end = {key, instance};
        m_end = end + 1;
        return true;
    }
    // Puts the entries in ascending key order and adds each instance's
    // streamed sizes to the sums, which are zeroed first. The first entry,
    // or null. The list stays (flattening again gives it again) until clear
    // or the next insert, which starts a new list.
    PRenderListNode* flatten(PRenderListSums& sums);
    // Empties the list; it keeps its memory for the next insertions.
    void clear();
    bool isEmpty() const { return m_end == m_entries; }

private:
    // An insertion that starts a new list or needs a larger block.
    bool insertSlowly(PRenderInstance* instance, uint64_t key);
    bool grow();
    PRenderListNode* order();
    uint32_t count() const { return uint32_t(m_end - m_entries); }

    // One block holds the entries in insertion order, the sort's second
    // buffer and the nodes, each `m_capacity` long.
    void* m_block = nullptr;
    Entry* m_entries = nullptr;
    Entry* m_scratch = nullptr;
    PRenderListNode* m_nodes = nullptr;
    // Past the last entry; and where an insertion must take the slow path:
    // the block's end, or the last entry's end once flattened.
    Entry* m_end = nullptr;
    Entry* m_limit = nullptr;
    uint32_t m_capacity = 0;
    // Once flattened: the first node.
    PRenderListNode* m_first = nullptr;
    bool m_flat = false;
};

} // namespace Zaviz
