/*
 * Orders and searches tree nodes by hash first and name second, so strings are read only when two
 * hashes are equal. Node against node and bare key against node both go through compareKeys, which
 * keeps the two orders the same.
 */
#include "engine/core/objects/PNameTreeNode.h"

#include <cstring>

#include "engine/core/datatypes/PHashName.h"

namespace Zaviz {

namespace {

int compareKeys(const PNameKey& a, const PNameKey& b)
{
    if (a.hash != b.hash)
        return a.hash < b.hash ? -1 : 1;
    // Under equal hashes a null name sorts before a named one and equals another null, so strcmp
    // is only given two strings.
    if (!a.name || !b.name)
        return a.name ? 1 : (b.name ? -1 : 0);
    return std::strcmp(a.name, b.name);
}

} // namespace

int PNameTreeNode::compare(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    return compareKeys(static_cast<const PNameTreeNode*>(a)->key, static_cast<const PNameTreeNode*>(b)->key);
}

int PNameTreeNode::compareKey(const void* key, const PRedBlackTreeNode* node)
{
    return compareKeys(*static_cast<const PNameKey*>(key), static_cast<const PNameTreeNode*>(node)->key);
}

void* PNameTreeNode::find(const PRedBlackTree& tree, const char* name)
{
    if (!name)
        return nullptr;
    return findKey(tree, PNameKey{hashName(name, 0), name});
}

void* PNameTreeNode::findKey(const PRedBlackTree& tree, const PNameKey& key)
{
    PRedBlackTreeNode* node = tree.find(&key, compareKey);
    return node ? static_cast<PNameTreeNode*>(node)->getOwner() : nullptr;
}

} // namespace Zaviz
