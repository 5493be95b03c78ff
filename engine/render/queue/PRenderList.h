// A render list: the instances of one kind (opaque or sorted) queued by a
// visible walk, kept in an unbalanced search tree on a 64-bit key and read
// back in ascending key order. Tree nodes come from a block pool so that a
// frame's insertions cost no heap calls once the pool has its chunks.
#pragma once

#include <cstdint>

#include "engine/core/memory/PBlockPool.h"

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

// One tree node; after flattening, `right` links the entries in key order.
struct PRenderListNode {
    PRenderListNode* left;
    PRenderListNode* right;
    PRenderListNode* parent;
    PRenderInstance* instance;
    uint32_t keyLow;
    uint32_t keyHigh;

    uint64_t key() const { return (uint64_t(keyHigh) << 32) | keyLow; }
    PRenderListNode* next() const { return right; }
};

class PRenderList {
public:
    static constexpr uint32_t kNodesPerChunk = 100;

    PRenderList();
    ~PRenderList();
    PRenderList(const PRenderList&) = delete;
    PRenderList& operator=(const PRenderList&) = delete;

    // Adds the instance under the key: false when no node could be had. A
    // key equal to one already there goes to its left, so of equal keys the
    // later insertion comes first.
    bool insert(PRenderInstance* instance, uint64_t key);
    // Turns the tree into a list in ascending key order (without a stack,
    // through the parent links) and adds each instance's streamed sizes to
    // the sums, which are zeroed first. The first entry, or null. The tree
    // is gone afterwards: the list stays (flattening again gives it again)
    // until clear or the next insert, which starts a new list.
    PRenderListNode* flatten(PRenderListSums& sums);
    // Gives every node back to the pool, which keeps its chunks for the
    // next insertions.
    void clear();
    bool isEmpty() const { return m_root == nullptr; }

private:
    PBlockPool m_pool;
    PRenderListNode* m_root = nullptr;
    // Set once flattened: m_root is then the first list entry.
    bool m_flat = false;
};

} // namespace Zaviz
