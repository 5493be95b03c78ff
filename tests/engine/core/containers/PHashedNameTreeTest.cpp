/*
 * Checks a tree of entries keyed by hash, then length and bytes. The tests own the entries and the
 * tree links them by pointer, so a lookup is expected to return the very object inserted. Equal
 * names are refused without changing the tree.
 */
#include "engine/core/containers/PHashedNameTree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/datatypes/PHashName.h"

using namespace Zaviz;

TEST(PHashedNameTree, EntriesDifferByHashLengthOrBytes)
{
    // Names cut from one text, as the binder takes them from node names.
    const char text[] = "abcABCabcdab";
    // Each name is an offset and a length into the text, with no terminator of its own; offset 6
    // with length 4 is "abcd".
    const struct {
        const char* label;
        uint32_t offset;
        uint32_t length;
    } names[] = {
        {"abc", 0, 3},   {"ABC (same hash and length)", 3, 3}, {"abcd (longer)", 6, 4}, {"ab", 10, 2},
        {"empty", 0, 0},
    };
    PHashedNameTree tree;
    std::vector<std::unique_ptr<PHashedNameEntry>> entries;
    for (const auto& name : names) {
        entries.push_back(std::make_unique<PHashedNameEntry>(text + name.offset, name.length));
        EXPECT_EQ(tree.insert(entries.back().get()), 0) << name.label;
    }
    // The hash ignores case, so only the byte comparison keeps "abc" and "ABC" apart.
    EXPECT_EQ(entries[0]->getHash(), entries[1]->getHash());
    EXPECT_EQ(entries[0]->getHash(), hashName("abc", 0));
    EXPECT_EQ(entries[4]->getHash(), kHashNameSeed);
    EXPECT_EQ(tree.count(), 5u);

    for (size_t i = 0; i < entries.size(); ++i) {
        // The copy lies at another address, so a match must come from the bytes and not from the
        // pointer.
        const std::string copy(text + names[i].offset, names[i].length);
        EXPECT_EQ(tree.find(copy.c_str(), names[i].length), entries[i].get()) << names[i].label;
    }
    EXPECT_EQ(tree.find("abx", 3), nullptr);
    EXPECT_EQ(tree.find("abc", 2), entries[3].get()) << "only the given bytes count";

    // In key order: hash first.
    uint32_t lastHash = 0;
    for (PRedBlackTreeIterator it(tree.getTree()); it.isValid(); it.next()) {
        const uint32_t hash = static_cast<PHashedNameEntry*>(it.get())->getHash();
        // Not strictly greater, because "abc" and "ABC" share one hash.
        EXPECT_GE(hash, lastHash);
        lastHash = hash;
    }
}

TEST(PHashedNameTree, ASecondEqualNameIsRefused)
{
    PHashedNameTree tree;
    PHashedNameEntry first("joint", 5);
    // Length 5 cuts this to "joint", equal to the first entry although the text goes on.
    PHashedNameEntry again("joint_extra", 5);
    ASSERT_EQ(tree.insert(&first), 0);
    EXPECT_EQ(tree.insert(&again), 18);
    EXPECT_EQ(tree.count(), 1u);
    EXPECT_EQ(tree.find("joint", 5), &first) << "the tree is unchanged";
    EXPECT_FALSE(again.isInTree());
    EXPECT_EQ(tree.insert(nullptr), 1);
    tree.clear();
}
