#include "framework/core/KdAllocationPool.h"

#include <gtest/gtest.h>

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
