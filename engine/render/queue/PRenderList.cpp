#include "engine/render/queue/PRenderList.h"

#include <algorithm>

#include "engine/render/scene/PRenderInstance.h"

namespace Zaviz {

namespace {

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

} // namespace

PRenderList::PRenderList() : m_pool(sizeof(PRenderListNode), kNodesPerChunk, "BTreeNodes")
{
}

PRenderList::~PRenderList()
{
    m_pool.releaseChunks();
}

bool PRenderList::insert(PRenderInstance* instance, uint64_t key)
{
    if (m_flat)
        clear();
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
    if (m_flat) {
        // Already a list: only the sums are made again.
        PRenderListNode* first = m_root;
        for (PRenderListNode* node = first; node; node = node->right)
            addToSums(node->instance, sums);
        return first;
    }
    PRenderListNode* first = nullptr;
    PRenderListNode* last = nullptr;
    auto take = [&](PRenderListNode* node) {
        addToSums(node->instance, sums);
        // The right child is read before the link overwrites it.
        if (last)
            last->right = node;
        else
            first = node;
        last = node;
    };

    PRenderListNode* node = m_root;
    PRenderListNode* from = nullptr; // parent: coming down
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
    m_flat = true;
    return first;
}

void PRenderList::clear()
{
    if (!m_flat) {
        PRenderListSums sums;
        flatten(sums);
    }
    for (PRenderListNode* node = m_root; node;) {
        PRenderListNode* next = node->right;
        m_pool.free(node);
        node = next;
    }
    m_root = nullptr;
    m_flat = false;
}

} // namespace Zaviz
