// A render list: the instances of one kind (opaque or sorted) queued by a
// visible walk, read back in ascending key order, equal keys newest first.
// Insertion appends the key and instance to an array; flattening orders the
// array once, with a stable radix sort on the 64-bit key whose cost does not
// depend on the order the keys came in (keys that came sorted, reversed or
// all equal are seen in one pass and cost no sort at all), and writes the
// entries out as nodes in key order, side by side in memory. The arrays are
// kept from frame to frame, so a frame's insertions cost no heap calls once
// the list has held as many.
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

    // Adds the instance under the key: false (nothing added) when the list
    // could not grow. Of equal keys the later insertion comes first.
    bool insert(PRenderInstance* instance, uint64_t key);
    // Puts the entries in ascending key order and adds each instance's
    // streamed sizes to the sums, which are zeroed first. The first entry,
    // or null. The list stays (flattening again gives it again) until clear
    // or the next insert, which starts a new list.
    PRenderListNode* flatten(PRenderListSums& sums);
    // Empties the list; it keeps its memory for the next insertions.
    void clear();
    bool isEmpty() const { return m_count == 0; }

    // What is sorted: a key and its instance.
    struct Entry {
        uint64_t key;
        PRenderInstance* instance;
    };

private:
    bool grow();
    PRenderListNode* order();

    // One block holds the entries in insertion order, the sort's second
    // buffer and the nodes, each `m_capacity` long.
    void* m_block = nullptr;
    Entry* m_entries = nullptr;
    Entry* m_scratch = nullptr;
    PRenderListNode* m_nodes = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    // Once flattened: the first node.
    PRenderListNode* m_first = nullptr;
    bool m_flat = false;
};

} // namespace Zaviz
