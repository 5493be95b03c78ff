/*
 * Gives equal vertex values one shared index, numbered from 0 in the order they first appear. The
 * low bits of a value's hash choose a bucket, each bucket is a binary tree ordered by the full
 * hash, and different values of equal hash hang in a chain from one tree node. Nodes point at the
 * caller's values instead of copying them, so that memory must stay in place and unchanged until
 * the values have been copied out. Adding values comes first; the copy functions then write each
 * value at its index.
 */
#include "engine/geometry/PVertexAttributeTable.h"

#include <cstring>
#include <vector>

#include "engine/core/memory/PBlockPool.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

PVertexAttributeTable::PVertexAttributeTable(uint32_t componentCount, uint32_t componentSize)
    : m_nodePool(new PBlockPool(uint32_t(sizeof(Node)), kNodesPerChunk, "PVertexAttributeTableNode")),
      m_componentCount(componentCount), m_valueSize(componentCount * componentSize)
{
    std::memset(m_buckets, 0, sizeof m_buckets);
    std::memset(m_insertsSinceBalance, 0, sizeof m_insertsSinceBalance);
}

// Freeing the pool releases the nodes together, without a walk over the trees. The values belong
// to the caller and are not touched.
PVertexAttributeTable::~PVertexAttributeTable()
{
    if (m_nodePool)
        m_nodePool->destroyAndFree(1);
    m_nodePool = nullptr;
    std::memset(m_buckets, 0, sizeof m_buckets);
}

PClassDescriptor* PVertexAttributeTable::classDescriptor()
{
    static PClassDescriptor descriptor(PBase::classDescriptor());
    return &descriptor;
}

const PClassDescriptor* PVertexAttributeTable::getType() const
{
    return classDescriptor();
}

// Compares bytes, not numbers: as floats, 0.0 and -0.0 count as different values.
bool PVertexAttributeTable::isDifferent(const void* stored, const void* candidate) const
{
    return std::memcmp(stored, candidate, m_valueSize) != 0;
}

// Must agree with isDifferent: values that count as equal need equal hashes, or a repeat is sought
// in the wrong place and gets a second index. Overflow simply wraps; the bytes 1 and 2 give 1 *
// 131 + 2 = 133.
uint32_t PVertexAttributeTable::hash(const void* candidate) const
{
    const uint8_t* bytes = static_cast<const uint8_t*>(candidate);
    uint32_t h = 0;
    for (uint32_t i = 0; i < m_valueSize; ++i)
        h = h * 131u + bytes[i];
    return h;
}

void PVertexAttributeTable::copy(void* destination, const void* source) const
{
    std::memcpy(destination, source, m_valueSize);
}

uint32_t PVertexAttributeTable::addValue(const void* value)
{
    const uint32_t h = hash(value);
    // The mask works as a remainder only while kBucketCount is a power of two.
    const uint32_t bucket = h & (kBucketCount - 1);
    // Descend to the place of the hash: a node of an equal hash heads the
    // chain that holds every value of that hash.
    Node** place = &m_buckets[bucket];
    while (*place) {
        Node* node = *place;
        if (h < node->hash) {
            place = &node->left;
        } else if (h > node->hash) {
            place = &node->right;
        } else {
            for (Node* same = node; same; same = same->sameHash) {
                if (!isDifferent(same->value, value))
                    return same->index;
            }
            // No value in the chain matched, so move on to its last, empty link; the new node is
            // hung there and the tree keeps its shape.
            while (*place)
                place = &(*place)->sameHash;
            break;
        }
    }
    // When no node can be had, the table is left as it was and the value gets no index.
    Node* node = m_nodePool ? static_cast<Node*>(m_nodePool->allocate()) : nullptr;
    if (!node)
        return kNoIndex;
    *node = Node{nullptr, nullptr, nullptr, value, h, m_count};
    *place = node;
    ++m_count;
    // Sorted input would otherwise turn the tree into a long list. Chained nodes count as inserts
    // too.
    if (++m_insertsSinceBalance[bucket] > kRebalanceInserts) {
        rebalance(bucket);
        m_insertsSinceBalance[bucket] = 0;
    }
    return node->index;
}

// Flattens the bucket's tree into a sorted array and links it again from the middle outwards.
// Nodes are neither moved nor allocated, so indices stay valid.
void PVertexAttributeTable::rebalance(uint32_t bucket)
{
    // The tree's nodes in ascending hash order (an in-order walk); chains
    // travel with their head.
    std::vector<Node*> sorted;
    std::vector<Node*> stack;
    Node* node = m_buckets[bucket];
    while (node || !stack.empty()) {
        while (node) {
            stack.push_back(node);
            node = node->left;
        }
        node = stack.back();
        stack.pop_back();
        sorted.push_back(node);
        node = node->right;
    }
    // Each run's middle node (n / 2) becomes the root of the run; built
    // without recursion from a work list of runs and the link to fill.
    struct Run {
        size_t first;
        size_t count;
        Node** link;
    };
    std::vector<Run> runs;
    runs.push_back(Run{0, sorted.size(), &m_buckets[bucket]});
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        // Writing null matters: the nodes still carry child links from the old tree, and a stale
        // one could form a loop.
        if (run.count == 0) {
            *run.link = nullptr;
            continue;
        }
        const size_t middle = run.first + run.count / 2;
        Node* root = sorted[middle];
        *run.link = root;
        // The middle node belongs to neither half: a run of 4 takes node 2 as root, leaving 2
        // nodes on the left and 1 on the right.
        runs.push_back(Run{run.first, run.count / 2, &root->left});
        runs.push_back(Run{middle + 1, run.count - run.count / 2 - 1, &root->right});
    }
}

// Reaches every node once, chained ones included, but in no useful order; visitors must place
// their output by the node's index.
template <class Visit> void PVertexAttributeTable::forEachNode(Visit visit) const
{
    std::vector<const Node*> stack;
    for (uint32_t bucket = 0; bucket < kBucketCount; ++bucket) {
        if (m_buckets[bucket])
            stack.push_back(m_buckets[bucket]);
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            if (node->left)
                stack.push_back(node->left);
            if (node->right)
                stack.push_back(node->right);
            for (const Node* same = node; same; same = same->sameHash)
                visit(same);
        }
    }
}

// The destination needs room for the count times the value size. With values of 12 bytes, index 2
// is written at byte 24.
uint32_t PVertexAttributeTable::copyValues(void* destination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    forEachNode([&](const Node* node) { copy(out + size_t(node->index) * m_valueSize, node->value); });
    return m_count;
}

template <class T>
bool PVertexTypeAttributeTable<T>::isDifferent(const void* stored, const void* candidate) const
{
    return std::memcmp(stored, candidate, getComponentCount() * sizeof(T)) != 0;
}

template <class T> uint32_t PVertexTypeAttributeTable<T>::hash(const void* candidate) const
{
    const uint8_t* bytes = static_cast<const uint8_t*>(candidate);
    uint32_t h = 0;
    for (uint32_t i = 0; i < getComponentCount(); ++i) {
        T component;
        // Copied out bytewise, so the value need not be aligned for T.
        std::memcpy(&component, bytes + i * sizeof(T), sizeof(T));
        h = h * 131u + uint32_t(component);
    }
    return h;
}

template <class T> void PVertexTypeAttributeTable<T>::copy(void* destination, const void* source) const
{
    std::memcpy(destination, source, getComponentCount() * sizeof(T));
}

template <class T>
uint32_t PVertexTypeAttributeTable<T>::copyValuesAndComponent(void* destination, uint32_t component,
                                                              T* componentDestination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint32_t valueSize = getValueSize();
    // A null destination or a component out of range drops only the component output; the values
    // are still copied.
    const bool withComponent = componentDestination && component < getComponentCount();
    this->forEachNode([&](const Node* node) {
        copy(out + size_t(node->index) * valueSize, node->value);
        if (withComponent)
            std::memcpy(&componentDestination[node->index],
                        static_cast<const uint8_t*>(node->value) + component * sizeof(T), sizeof(T));
    });
    return getCount();
}

// The template bodies live in this source file, so another component type needs its own line here
// to link.
template class PVertexTypeAttributeTable<unsigned int>;
template class PVertexTypeAttributeTable<unsigned short>;

PUtilityUnique* PUtilityUnique::instance()
{
    static PUtilityUnique utility;
    return &utility;
}

} // namespace Zaviz
