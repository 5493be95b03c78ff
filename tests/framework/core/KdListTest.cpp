/*
 * Exercises the linked list and the growing array on their own, with no shared state between
 * tests. The list is used in two ways: with values it stores in its own nodes, and with nodes that
 * the caller supplies and keeps.
 */
#include "framework/core/KdList.h"
#include "framework/core/KdArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(KdList, EraseDuringIterationReturnsTheNextNode)
{
    KdList<int> list;
    for (int value : {1, 2, 3})
        list.PushBack(value);

    std::vector<int> seen;
    for (auto it = list.Begin(); it != list.End();) {
        seen.push_back(*it);
        if (*it == 2) {
            // Erase already yields the node after 2, so stepping as well would skip 3.
            it = list.Erase(it);
            ASSERT_TRUE(it != list.End());
            EXPECT_EQ(*it, 3);
        } else {
            it++;
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(*list.Last(), 3);
}

TEST(KdList, ClearOnEmptyLeavesBeginAtEnd)
{
    KdList<void*> list;
    list.Clear();
    EXPECT_TRUE(list.Begin() == list.End());
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(KdList, HoldsAnyValueTypeAndRemovesByValue)
{
    KdList<std::string> list;
    list.PushBack("b");
    list.InsertBefore(list.Begin(), "a");
    list.PushBack("c");
    EXPECT_TRUE(list.Remove("b"));
    EXPECT_FALSE(list.Remove("zzz"));
    std::vector<std::string> values;
    for (const std::string& value : list)
        values.push_back(value);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "c"}));
}

TEST(KdList, EmbeddedNodesAreNeverFreedByTheList)
{
    // The caller owns these nodes. They are declared outside the list's scope and both are
    // unlinked before it ends, so first can still be read afterwards.
    KdList<int>::Node first(10);
    KdList<int>::Node second(20);
    {
        KdList<int> list;
        list.PushBackNode(&first);
        list.InsertNodeBefore(list.Begin(), &second);
        EXPECT_EQ(*list.Begin(), 20);
        list.RemoveNode(&second);
        EXPECT_EQ(list.GetCount(), 1u);
        list.RemoveNode(&first);
        EXPECT_TRUE(list.IsEmpty());
    }
    EXPECT_EQ(first.value, 10);
}

TEST(KdArray, AllocateResizeAndClear)
{
    KdArray<std::string> array;
    array.Allocate(2);
    array[0] = "x";
    array[1] = "y";
    array.Allocate(3); // replaces the old block without leaking it
    EXPECT_EQ(array.GetCount(), 3u);
    // Allocate starts with fresh elements, so x is gone, while Resize below keeps what was there.
    EXPECT_EQ(array[0], "");

    array[0] = "keep";
    array.Resize(10);
    EXPECT_EQ(array.GetCount(), 10u);
    EXPECT_EQ(array[0], "keep");
    array.Add("last");
    // Add grows the array by one, so with ten elements the new one lands at index 10.
    EXPECT_EQ(array[10], "last");
    array.Resize(1);
    EXPECT_EQ(array.GetCount(), 1u);
    array.Clear();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetData(), nullptr);
}
