#include "engine/core/containers/PList.h"
#include "engine/core/containers/PSimpleListElement.h"
#include "engine/core/memory/PBlockPool.h"

#include <gtest/gtest.h>

#include <vector>

// This file's own names, apart from those of the files built with it.
namespace plisttest {

using Zaviz::PList;
using Zaviz::PListIterator;

namespace {

std::vector<int> contents(const PList& list)
{
    std::vector<int> values;
    for (PListIterator it(list); it.isValid(); it.next())
        values.push_back(*static_cast<int*>(it.get()));
    return values;
}

struct Monitor : Zaviz::PSimpleListElement<Monitor> {
    explicit Monitor(int v) : value(v) {}
    int value;
};

} // namespace

TEST(PList, EmptyListHasNoValidIterator)
{
    PList list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(PListIterator(list).isValid());
    EXPECT_EQ(list.popBack(), nullptr);
}

TEST(PList, AppendAndPrependOrders)
{
    int a = 1, b = 2, c = 3;
    PList appended;
    PList prepended;
    for (int* value : {&a, &b, &c}) {
        ASSERT_NE(appended.append(value), nullptr);
        ASSERT_NE(prepended.prepend(value), nullptr);
    }
    EXPECT_EQ(contents(appended), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(contents(prepended), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(appended.popBack(), &c);
    EXPECT_EQ(contents(appended), (std::vector<int>{1, 2}));
}

TEST(PList, NodesOfAPooledListComeFromAndGoBackToThePool)
{
    int values[5] = {1, 2, 3, 4, 5};
    Zaviz::PBlockPool pool(uint32_t(sizeof(Zaviz::PListNode)), 2, "nodes");
    {
        PList list(&pool);
        for (int& value : values)
            ASSERT_NE(list.append(&value), nullptr);
        ASSERT_NE(list.prepend(&values[4]), nullptr);
        EXPECT_EQ(contents(list), (std::vector<int>{5, 1, 2, 3, 4, 5}));
        EXPECT_EQ(pool.getChunkCount(), 3u);
        EXPECT_EQ(list.popBack(), &values[4]);
        Zaviz::PListNode* second = list.first()->next;
        list.removeNode(second);
        EXPECT_EQ(contents(list), (std::vector<int>{5, 2, 3, 4}));
        // A node given back is the next one the pool hands out.
        EXPECT_EQ(list.append(&values[0]), second);
        EXPECT_EQ(contents(list), (std::vector<int>{5, 2, 3, 4, 1}));
    }
    // The list's end gave every node back: six are handed out again without
    // another chunk.
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(pool.allocate(), nullptr);
    EXPECT_EQ(pool.getChunkCount(), 3u);
}

// Nodes made in blocks the caller took from the list's pool stand in order
// with appended ones and go back to the pool like them.
TEST(PList, NodesMadeInBlocksOfThePoolJoinTheEndAndGoBack)
{
    int values[4] = {1, 2, 3, 4};
    Zaviz::PBlockPool pool(uint32_t(sizeof(Zaviz::PListNode)), 4, "nodes");
    PList list(&pool);
    void* block = pool.allocate();
    ASSERT_NE(block, nullptr);
    Zaviz::PListNode* made = list.appendInBlock(block, &values[0]);
    EXPECT_EQ(static_cast<void*>(made), block);
    ASSERT_NE(list.append(&values[1]), nullptr);
    list.appendInBlock(pool.allocate(), &values[2]);
    ASSERT_NE(list.prepend(&values[3]), nullptr);
    EXPECT_EQ(contents(list), (std::vector<int>{4, 1, 2, 3}));
    list.removeNode(made);
    EXPECT_EQ(contents(list), (std::vector<int>{4, 2, 3}));
    // The block went back to the pool: the next one it hands out.
    EXPECT_EQ(pool.allocate(), block);
    EXPECT_EQ(pool.getChunkCount(), 1u);
}

// A list of pooled nodes moves whole to the end of another once the other
// list's pool has taken over its pool: the nodes keep their order and go
// back to the taking pool.
TEST(PList, SplicedNodesMoveWithTheirPool)
{
    int values[6] = {1, 2, 3, 4, 5, 6};
    Zaviz::PBlockPool keeping(uint32_t(sizeof(Zaviz::PListNode)), 2, "kept");
    Zaviz::PBlockPool giving(uint32_t(sizeof(Zaviz::PListNode)), 3, "given");
    Zaviz::PBlockPool other(64, 3, "other");
    PList target(&keeping);
    {
        PList source(&giving);
        for (int i = 0; i < 2; ++i)
            ASSERT_NE(target.append(&values[i]), nullptr);
        for (int i = 2; i < 6; ++i)
            ASSERT_NE(source.append(&values[i]), nullptr);
        EXPECT_FALSE(keeping.prepareToAdopt(other)) << "blocks of another size";
        ASSERT_TRUE(keeping.prepareToAdopt(giving));
        keeping.adoptChunks(giving);
        target.spliceBack(source);
        EXPECT_TRUE(source.isEmpty());
        target.spliceBack(source);
    }
    EXPECT_EQ(contents(target), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(giving.getChunkCount(), 0u);
    EXPECT_EQ(keeping.getChunkCount(), 3u);
    // The two blocks the given pool had not handed out come first, then
    // the nodes the list gives back; no chunk is added for them.
    while (target.popBack()) {
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(keeping.allocate(), nullptr);
    EXPECT_EQ(keeping.getChunkCount(), 3u);
}

TEST(PList, RemovingNodesKeepsTheListUsable)
{
    int a = 1, b = 2;
    PList list;
    Zaviz::PListNode* only = list.append(&a);
    list.removeNode(only);
    EXPECT_TRUE(list.isEmpty());
    list.append(&b);
    EXPECT_EQ(contents(list), (std::vector<int>{2}));

    PList other;
    Zaviz::PListNode* foreign = other.append(&a);
    EXPECT_FALSE(list.contains(foreign));
    EXPECT_FALSE(list.removeIfListed(foreign));
    EXPECT_TRUE(other.removeIfListed(foreign));
    EXPECT_TRUE(other.isEmpty());
}

TEST(PSimpleListElement, InsertAtHeadAndRemove)
{
    Monitor first(1), second(2), third(3), stranger(4);
    Monitor* head = nullptr;
    for (Monitor* monitor : {&first, &second, &third})
        Monitor::insertAtHead(monitor, &head);
    EXPECT_EQ(Monitor::removeFromList(&second, &head), &second);
    EXPECT_EQ(Monitor::removeFromList(&stranger, &head), nullptr);
    std::vector<int> order;
    for (Monitor* walk = head; walk; walk = walk->getNext())
        order.push_back(walk->value);
    EXPECT_EQ(order, (std::vector<int>{3, 1}));
}

} // namespace plisttest
