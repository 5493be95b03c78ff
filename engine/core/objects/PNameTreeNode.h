// A node of a name tree: the red-black tree keyed {hash, name} that finds
// element types by element name. Keys are ordered by hash (unsigned), then by
// byte-wise name comparison.
#pragma once

#include <cstdint>

#include "engine/core/containers/PRedBlackTree.h"

namespace Zaviz {

struct PNameKey {
    uint32_t hash;
    const char* name;
};

class PNameTreeNode : public PRedBlackTreeNode {
public:
    explicit PNameTreeNode(void* owner) : m_owner(owner) {}

    // The object the node is embedded in.
    void* getOwner() const { return m_owner; }

    PNameKey key{0, nullptr};

    static int compare(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b);
    // `key` points to a PNameKey.
    static int compareKey(const void* key, const PRedBlackTreeNode* node);
    // The owner of the node keyed {hashName(name), name}, or null.
    static void* find(const PRedBlackTree& tree, const char* name);
    static void* findKey(const PRedBlackTree& tree, const PNameKey& key);

private:
    void* m_owner;
};

} // namespace Zaviz
