/*
 * Checks an intrusive red-black tree, whose nodes sit inside the callers' own entries and are
 * linked by address. Ordering comes from the comparison function passed to each insert or find, so
 * one tree must be used with one consistent order. After changes, checkSubtree proves the
 * structure while keysInOrder or the iterator proves the contents, the random test comparing these
 * with a std::set. Entries must stay at their addresses while they are linked, which decides how
 * each test stores them.
 */
#include "engine/core/containers/PRedBlackTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

using Zaviz::PRedBlackTree;
using Zaviz::PRedBlackTreeNode;

namespace {

// The node must stay the first member: entryOf turns a node's address straight into the entry's
// address.
struct Entry {
    PRedBlackTreeNode node;
    int key = 0;
};

const Entry* entryOf(const PRedBlackTreeNode* node)
{
    return reinterpret_cast<const Entry*>(node);
}

int compareKeys(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    // Plain subtraction gives the sign without overflow because the keys here are small and not
    // negative, at most 2049.
    return entryOf(a)->key - entryOf(b)->key;
}

// The searched key stands on the left, as the first node does in compareKeys, so both give the
// same sign and a search turns the way the insert did.
int compareKey(const void* key, const PRedBlackTreeNode* node)
{
    return *static_cast<const int*>(key) - entryOf(node)->key;
}

// Makes each node its own key, so only the same node can compare equal.
int compareAddresses(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Checks the red-black rules and the parent links below `node`; returns the
// black height, or -1 after reporting a failure.
int checkSubtree(const PRedBlackTree& tree, const PRedBlackTreeNode* node, const PRedBlackTreeNode* parent)
{
    // The nil node counts as one black level, so an empty tree gives 1 and passes the callers'
    // check for a result above 0.
    if (node == tree.nil())
        return 1;
    if (node->parent() != parent) {
        ADD_FAILURE() << "broken parent link";
        return -1;
    }
    // Either child may be the nil node, which therefore has to read as black.
    if (node->isRed() && (node->left()->isRed() || node->right()->isRed())) {
        ADD_FAILURE() << "red node with a red child";
        return -1;
    }
    const int left = checkSubtree(tree, node->left(), node);
    const int right = checkSubtree(tree, node->right(), node);
    // The failure was already reported further down, so it is only passed up.
    if (left < 0 || right < 0)
        return -1;
    if (left != right) {
        ADD_FAILURE() << "unequal black heights";
        return -1;
    }
    // A black root with two red leaves gives 1 for each leaf and 2 for the root.
    return left + (node->isRed() ? 0 : 1);
}

std::vector<int> keysInOrder(const PRedBlackTree& tree)
{
    std::vector<int> keys;
    for (Zaviz::PRedBlackTreeIterator it(tree); it.isValid(); it.next())
        keys.push_back(entryOf(it.get())->key);
    return keys;
}

} // namespace

TEST(PRedBlackTree, RandomInsertsAndErasesMatchAStdSet)
{
    constexpr int kKeys = 512;
    // Sized once and never grown, since moving the entries would leave the tree pointing at old
    // addresses.
    std::vector<Entry> entries(kKeys);
    for (int i = 0; i < kKeys; ++i)
        entries[i].key = i;
    PRedBlackTree tree;
    std::set<int> expected;
    // The fixed seed repeats the same sequence of steps in each run.
    std::mt19937 random(1234);
    for (int step = 0; step < 20000; ++step) {
        const int key = static_cast<int>(random() % kKeys);
        Entry& entry = entries[key];
        if (random() % 2) {
            const int result = tree.insert(&entry.node, compareKeys);
            // The set tells whether the key was new: the tree must then return 0, and 18 for a
            // node already entered.
            EXPECT_EQ(result, expected.insert(key).second ? 0 : 18);
        } else {
            // The node is often not in the tree at this point; such an erase must change nothing.
            tree.erase(&entry.node);
            expected.erase(key);
            EXPECT_FALSE(entry.node.isInTree());
        }
        // A check visits the whole tree, so it runs only at step 0 and each 997th step after it,
        // 21 times in all.
        if (step % 997 == 0) {
            ASSERT_FALSE(tree.root()->isRed());
            // The root's parent link leads to the tree's holder node and not to null.
            ASSERT_GT(checkSubtree(tree, tree.root(), tree.rootHolder()), 0);
        }
    }
    ASSERT_GT(checkSubtree(tree, tree.root(), tree.rootHolder()), 0);
    EXPECT_EQ(keysInOrder(tree), std::vector<int>(expected.begin(), expected.end()));
    EXPECT_EQ(tree.count(), expected.size());
    for (int key : {0, 100, 511}) {
        const PRedBlackTreeNode* found = tree.find(&key, compareKey);
        EXPECT_EQ(found != nullptr, expected.count(key) == 1) << key;
    }
    if (!expected.empty()) {
        EXPECT_EQ(entryOf(tree.first())->key, *expected.begin());
        EXPECT_EQ(entryOf(tree.last())->key, *expected.rbegin());
        EXPECT_EQ(tree.predecessor(tree.first()), nullptr);
        EXPECT_EQ(tree.successor(tree.last()), nullptr);
    }
    tree.clear();
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_FALSE(Zaviz::PRedBlackTreeIterator(tree).isValid());
}

TEST(PRedBlackTree, AddressOrderedNodes)
{
    // Elements of one vector lie at rising addresses, so address order is also index order.
    std::vector<Entry> entries(1000);
    PRedBlackTree tree;
    for (Entry& entry : entries)
        ASSERT_EQ(tree.insert(&entry.node, compareAddresses), 0);
    EXPECT_EQ(tree.insert(&entries[10].node, compareAddresses), 18);
    EXPECT_EQ(tree.count(), 1000u);

    for (size_t i = 0; i < entries.size(); i += 2)
        tree.erase(&entries[i].node);
    // A second erase of the same node does nothing.
    tree.erase(&entries[0].node);
    ASSERT_GT(checkSubtree(tree, tree.root(), tree.rootHolder()), 0);
    std::vector<const PRedBlackTreeNode*> visited;
    for (Zaviz::PRedBlackTreeIterator it(tree); it.isValid(); it.next())
        visited.push_back(it.get());
    ASSERT_EQ(visited.size(), 500u);
    // The even indices were erased, so visited[0] is entry 1 and visited[499] is entry 999.
    for (size_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ(visited[i], &entries[2 * i + 1].node);
    tree.clear();
}

TEST(PRedBlackTree, TreesBuiltFromSortedNodesKeepTheRulesAndTakeChanges)
{
    // The counts lie around full levels: 7 nodes fill three levels and an eighth opens a fourth;
    // 1023 to 1025 do the same at ten levels.
    for (const int count : {0, 1, 2, 3, 4, 6, 7, 8, 9, 100, 1023, 1024, 1025}) {
        SCOPED_TRACE(count);
        // Each entry has its own allocation, so the vector may grow without moving a linked node.
        std::vector<std::unique_ptr<Entry>> entries;
        std::vector<PRedBlackTreeNode*> nodes;
        for (int i = 0; i < count; ++i) {
            entries.push_back(std::make_unique<Entry>());
            // Even keys leave a gap after each one for the odd keys inserted later.
            entries.back()->key = i * 2;
            nodes.push_back(&entries.back()->node);
        }
        PRedBlackTree tree;
        ASSERT_EQ(tree.buildSorted(nodes.data(), uint32_t(count)), 0);
        ASSERT_GT(checkSubtree(tree, tree.root(), tree.rootHolder()), 0);
        EXPECT_FALSE(tree.root()->isRed());
        std::vector<int> expected;
        for (int i = 0; i < count; ++i)
            expected.push_back(i * 2);
        EXPECT_EQ(keysInOrder(tree), expected);
        for (int i = 0; i < count; ++i) {
            const int key = i * 2;
            EXPECT_EQ(tree.find(&key, compareKey), nodes[size_t(i)]);
        }

        // Odd keys go in between and every other node comes out again.
        std::vector<std::unique_ptr<Entry>> added;
        for (int i = 0; i < count; ++i) {
            added.push_back(std::make_unique<Entry>());
            added.back()->key = i * 2 + 1;
            ASSERT_EQ(tree.insert(&added.back()->node, compareKeys), 0);
        }
        for (int i = 0; i < count; i += 2)
            tree.erase(nodes[size_t(i)]);
        ASSERT_GT(checkSubtree(tree, tree.root(), tree.rootHolder()), 0);
        // Of 7 built nodes, positions 0, 2, 4 and 6 are erased; with 7 added, 10 remain, which is
        // 7 + 7 / 2.
        EXPECT_EQ(tree.count(), uint32_t(count + count / 2));
        // The added entries are destroyed before the tree, so it is emptied while they still
        // exist.
        tree.clear();
    }
}

TEST(PRedBlackTree, BuildingIntoATreeWithNodesAndHeldNodes)
{
    Entry first, second, held;
    first.key = 1;
    second.key = 2;
    PRedBlackTree tree;
    ASSERT_EQ(tree.insert(&first.node, compareKeys), 0);
    PRedBlackTreeNode* nodes[] = {&second.node};
    // Building is only accepted into an empty tree; the refusal leaves the existing node in place.
    EXPECT_EQ(tree.buildSorted(nodes, 1), Zaviz::P_INVALID_ARGUMENT);
    EXPECT_EQ(keysInOrder(tree), std::vector<int>{1});

    // A held node counts as entered but is in no tree until released.
    EXPECT_FALSE(held.node.isInTree());
    PRedBlackTree::hold(&held.node);
    EXPECT_TRUE(held.node.isInTree());
    EXPECT_TRUE(PRedBlackTree::isHeld(&held.node));
    // Being in a tree is not being held, although isInTree() is true for both.
    EXPECT_FALSE(PRedBlackTree::isHeld(&first.node));
    PRedBlackTree::release(&held.node);
    EXPECT_FALSE(held.node.isInTree());
    tree.clear();
}
