#include "framework/core/KdAllocationPool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
struct Pooled : KdAllocationPoolElement<Pooled> {
    int payload = 0;
};
} // namespace

TEST(KdAllocationPool, ReusesTheElementFreedLast)
{
    KdAllocationPool<Pooled> pool(3, "TestPool");
    EXPECT_STREQ(pool.GetName().GetText(), "TestPool");
    Pooled* a = pool.Allocate();
    Pooled* b = pool.Allocate();
    Pooled* c = pool.Allocate();
    EXPECT_EQ(a, pool.GetElement(0));
    EXPECT_EQ(b, pool.GetElement(1));
    EXPECT_EQ(c, pool.GetElement(2));
    EXPECT_EQ(pool.Allocate(), nullptr); // exhausted

    pool.Free(b);
    EXPECT_EQ(pool.Allocate(), b);
    pool.Free(a);
    pool.Free(c);
    EXPECT_EQ(pool.Allocate(), c);
    EXPECT_EQ(pool.Allocate(), a);
}

TEST(KdAllocationPool, FreeingAnElementNotInUseIsIgnored)
{
    KdAllocationPool<Pooled> pool(2, "TestPool");
    Pooled* a = pool.Allocate();
    pool.Free(a);
    pool.Free(a); // already free
    Pooled stranger;
    pool.Free(&stranger); // not of this pool
    EXPECT_EQ(pool.Allocate(), a);
    EXPECT_EQ(pool.Allocate(), pool.GetElement(1));
    EXPECT_EQ(pool.Allocate(), nullptr);
}

// Every order of giving back a full pool's elements leaves the counts and
// flags right at each step, and the pool hands the elements out again last
// freed first, each once.
TEST(KdAllocationPool, FreeingInEveryOrderKeepsThePoolConsistent)
{
    constexpr uint32_t kCapacity = 5;
    uint32_t order[kCapacity] = {0, 1, 2, 3, 4};
    do {
        KdAllocationPool<Pooled> pool(kCapacity, "TestPool");
        for (uint32_t i = 0; i < kCapacity; ++i)
            ASSERT_EQ(pool.Allocate(), pool.GetElement(i));
        ASSERT_TRUE(pool.IsExhausted());
        ASSERT_EQ(pool.GetUsedCount(), kCapacity);
        for (uint32_t step = 0; step < kCapacity; ++step) {
            Pooled* element = pool.GetElement(order[step]);
            pool.Free(element);
            pool.Free(element); // a second free changes nothing
            EXPECT_FALSE(pool.IsInUse(element));
            EXPECT_EQ(pool.GetUsedCount(), kCapacity - 1 - step);
            EXPECT_TRUE(pool.HasFree());
            for (uint32_t later = step + 1; later < kCapacity; ++later)
                EXPECT_TRUE(pool.IsInUse(pool.GetElement(order[later])));
        }
        for (uint32_t step = kCapacity; step-- > 0;)
            EXPECT_EQ(pool.Allocate(), pool.GetElement(order[step]));
        EXPECT_EQ(pool.Allocate(), nullptr);
        EXPECT_EQ(pool.GetUsedCount(), kCapacity);
    } while (std::next_permutation(order, order + kCapacity));
}

// Pointers that are not an element of the pool (another pool's, between two
// elements, null) are neither in use nor freed.
TEST(KdAllocationPool, PointersOutsideTheElementsAreIgnored)
{
    KdAllocationPool<Pooled> pool(2, "TestPool");
    KdAllocationPool<Pooled> other(1, "Other");
    Pooled* a = pool.Allocate();
    Pooled* foreign = other.Allocate();
    Pooled* between = reinterpret_cast<Pooled*>(reinterpret_cast<char*>(a) + 1);
    for (Pooled* stranger : {foreign, between, static_cast<Pooled*>(nullptr)}) {
        EXPECT_FALSE(pool.IsInUse(stranger));
        pool.Free(stranger);
    }
    EXPECT_TRUE(pool.IsInUse(a));
    EXPECT_TRUE(other.IsInUse(foreign));
    EXPECT_EQ(pool.GetUsedCount(), 1u);
    EXPECT_EQ(other.GetUsedCount(), 1u);
    EXPECT_EQ(pool.Allocate(), pool.GetElement(1));
    EXPECT_EQ(pool.Allocate(), nullptr);
}
