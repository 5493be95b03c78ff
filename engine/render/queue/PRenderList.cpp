#include "engine/render/queue/PRenderList.h"

#include <algorithm>

#include "engine/render/scene/PRenderInstance.h"

namespace Zaviz {

PRenderList::PRenderList() : m_pool(sizeof(PRenderListNode), kNodesPerChunk, "BTreeNodes") {}

PRenderList::~PRenderList()
{
    m_pool.releaseChunks();
}

bool PRenderList::insert(PRenderInstance* instance, uint64_t key)
{
    PRenderListNode* node = static_cast<PRenderListNode*>(m_pool.allocate());
    if (!node)
        return false;
    node->left = nullptr;
    node->right = nullptr;
    node->parent = nullptr;
    node->instance = instance;
    node->keyLow = uint32_t(key);
    node->keyHigh = uint32_t(key >> 32);
    PRenderListNode** link = &m_root;
    while (*link) {
        node->parent = *link;
        link = key <= (*link)->key() ? &(*link)->left : &(*link)->right;
    }
    *link = node;
    return true;
}

PRenderListNode* PRenderList::flatten(PRenderListSums& sums)
{
    sums = PRenderListSums();
    PRenderListNode* first = nullptr;
    PRenderListNode* last = nullptr;
    auto take = [&](PRenderListNode* node) {
        PRenderInstance* instance = node->instance;
        if (instance) {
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
        // The right child is read before the link overwrites it.
        if (last)
            last->right = node;
        else
            first = node;
        last = node;
    };

    PRenderListNode* node = m_root;
    PRenderListNode* from = nullptr;  // parent: coming down
    bool fromParent = true;
    while (node) {
        if (fromParent) {
            if (node->left) {
                node = node->left;
                continue;
            }
        }
        PRenderListNode* right = node->right;
        if (fromParent || from == node->left) {
            // Coming down without a left child, or up from the left child.
            take(node);
            if (right) {
                node = right;
                fromParent = true;
                continue;
            }
        }
        // Up: from the right subtree, or after taking a node without right
        // child.
        from = node;
        node = node->parent;
        fromParent = false;
        // Coming up from a right child goes on up; the taken node's right
        // word is already a list link, so the test is on the left side.
        while (node && from != node->left) {
            from = node;
            node = node->parent;
        }
    }
    if (last)
        last->right = nullptr;
    m_root = first;
    return first;
}

void PRenderList::clear()
{
    m_pool.releaseChunks();
    m_root = nullptr;
}

} // namespace Zaviz
