/*
 * Checks how holds, links and destruction of databases act on each other. A shared hold takes one
 * reader bit and sets it in the named database and in those it links to, and links made or removed
 * meanwhile move the bit along. A link into a database, or a hold on it, makes destruction fail
 * with 7. Write locks are checked for exclusiveness and for waiting on a load, and the last test
 * covers making unique names.
 */
#include "engine/core/database/PDatabaseLock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "../objects/ObjectFixtures.h"
#include "../threads/Watchdog.h"
#include "engine/core/database/PDatabase.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PDatabaseLockTest : public DatabaseTest {
protected:
    // A link from `from` into `to`, counted on both sides.
    static void link(PDatabase* from, PDatabase* to)
    {
        // Both counts must change together, as a link is recorded at its two ends. A failed
        // assertion leaves only this helper, so the calling test still runs on.
        ASSERT_EQ(from->addDependency(to), 0);
        ASSERT_EQ(to->addDependant(from), 0);
    }
    static void unlink(PDatabase* from, PDatabase* to)
    {
        ASSERT_EQ(from->removeDependency(to), 0);
        ASSERT_EQ(to->removeDependant(from), 0);
    }
};

} // namespace

TEST_F(PDatabaseLockTest, DatabaseIsNotDestroyedWhileAnotherLinksIntoIt)
{
    PDatabase* a = makeDatabase("linkA");
    PDatabase* b = makeDatabase("linkB");
    link(a, b);
    // With the application's hold gone, the link from a is what refuses the destruction: 7 now, 0
    // once it is removed.
    b->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(b->getID()), 7);
    EXPECT_EQ(PDatabase::lookupDatabase(b->getID()), b);
    EXPECT_FALSE(b->hasApplicationHold()) << "the cleared hold is kept";
    unlink(a, b);
    // The id is read beforehand because b must not be touched after its destruction.
    const uint32_t id = b->getID();
    EXPECT_EQ(PDatabase::destroyDatabase(id), 0);
    EXPECT_EQ(PDatabase::lookupDatabase(id), nullptr);
    EXPECT_EQ(PDatabase::destroyDatabase(id), 19);
}

TEST_F(PDatabaseLockTest, HoldCoversClosureAndFollowsNewLinks)
{
    PDatabase* a = makeDatabase("holdA");
    PDatabase* b = makeDatabase("holdB");
    PDatabase* c = makeDatabase("holdC");
    link(a, b);
    {
        PDatabaseLock hold(a->getID(), false);
        ASSERT_EQ(hold.get(), a);
        // With a single hold, the shared holders of a are exactly the bit that this hold was
        // given.
        const uint32_t bit = a->getLock().sharedHolders();
        ASSERT_NE(bit, 0u);
        EXPECT_EQ(a->getLockBits(), bit);
        EXPECT_EQ(b->getLock().sharedHolders(), bit);
        // Only the database the hold was opened on notes the bit in its lock bits; a database
        // reached through a link has it in its lock alone.
        EXPECT_EQ(b->getLockBits(), 0u);
        EXPECT_EQ(c->getLock().sharedHolders(), 0u);
        link(a, c);
        EXPECT_EQ(c->getLock().sharedHolders(), bit);
        unlink(a, c);
        EXPECT_EQ(c->getLock().sharedHolders(), 0u) << "the bit is no longer justified";
        // Linked again so that the end of the hold must also release a database that joined after
        // it began.
        link(a, c);
    }
    EXPECT_EQ(a->getLock().sharedHolders(), 0u);
    EXPECT_EQ(b->getLock().sharedHolders(), 0u);
    EXPECT_EQ(c->getLock().sharedHolders(), 0u);
    EXPECT_EQ(a->getLockBits(), 0u);
    unlink(a, b);
    unlink(a, c);
}

TEST_F(PDatabaseLockTest, HeldDatabaseIsNotDestroyed)
{
    PDatabase* a = makeDatabase("heldA");
    a->setApplicationHold(false);
    {
        PDatabaseLock hold(a->getID(), false);
        EXPECT_EQ(PDatabase::destroyDatabase(a->getID()), 7);
    }
    const uint32_t id = a->getID();
    EXPECT_EQ(PDatabase::destroyDatabase(id), 0);
}

TEST_F(PDatabaseLockTest, ThirtySecondReaderFailsWith14)
{
    PDatabase* a = makeDatabase("readers");
    std::vector<std::unique_ptr<PDatabaseLock>> holds;
    // Each hold takes a bit of its own even on one thread, so 31 of them fill 0x7FFFFFFF and leave
    // only the top bit, which is the writer's.
    for (int i = 0; i < 31; ++i) {
        holds.push_back(std::make_unique<PDatabaseLock>(a->getID(), false));
        ASSERT_EQ(holds.back()->get(), a) << i;
    }
    EXPECT_EQ(a->getLock().sharedHolders(), 0x7FFFFFFFu);
    PDatabaseLock extra(a->getID(), false);
    EXPECT_EQ(extra.getResult(), 14);
    EXPECT_EQ(extra.get(), nullptr);
    EXPECT_FALSE(a->getLock().isHeldExclusively()) << "the writer bit is never handed out";
    // The failed extra hold is still alive here, so the zero below also shows that it owns no bit.
    holds.clear();
    EXPECT_EQ(a->getLock().sharedHolders(), 0u);
    PDatabaseLock again(a->getID(), false);
    EXPECT_EQ(again.get(), a);
}

TEST_F(PDatabaseLockTest, MissingDatabaseGivesNoHold)
{
    PDatabaseLock hold(0xFFFFFFF0u, false);
    EXPECT_EQ(hold.get(), nullptr);
    EXPECT_EQ(hold.getResult(), 19);
    PDatabaseWriteLock write(0xFFFFFFF0u, false);
    EXPECT_EQ(write.get(), nullptr);
}

TEST_F(PDatabaseLockTest, WriteLockExcludesReadersAndWaitsForLoad)
{
    PDatabase* a = makeDatabase("writeA");
    // Marked loaded first, since the lock below waits for the load and this thread could not do
    // both.
    a->setLoaded();
    {
        PDatabaseWriteLock write(a->getID(), true);
        ASSERT_EQ(write.get(), a);
        EXPECT_TRUE(a->getLock().isHeldExclusively());
    }
    EXPECT_FALSE(a->getLock().isHeldExclusively());
}

TEST_F(PDatabaseLockTest, WaitingWriterGetsTheDatabaseOnceLoaded)
{
    PDatabase* a = makeDatabase("waitA");
    const uint32_t id = a->getID();
    std::promise<void> started;
    std::future<bool> held = std::async(std::launch::async, [&] {
        // This only tells that the thread runs, not that it already waits. The load may come
        // before or during the wait, and the lock must succeed either way.
        started.set_value();
        PDatabaseWriteLock write(id, true);
        return write.get() != nullptr && write.get()->isLoaded();
    });
    started.get_future().wait();
    a->setLoaded();
    EXPECT_TRUE(waitOrAbort(held, "write lock waiting for the load"));
}

TEST_F(PDatabaseLockTest, UniqueDatabaseNames)
{
    makeDatabase("uniqueBase");
    char buffer[32];
    EXPECT_EQ(PDatabase::makeUniqueDatabaseName(buffer, "freeBase", sizeof(buffer), 1), 0);
    EXPECT_STREQ(buffer, "freeBase");
    // "freeBase" has 8 characters and needs a ninth byte for the terminator.
    EXPECT_EQ(PDatabase::makeUniqueDatabaseName(buffer, "freeBase", 8, 1), 17);
    EXPECT_EQ(PDatabase::makeUniqueDatabaseName(nullptr, "x", 8, 1), 1);
    // The name is taken, so digits are appended: the result still begins with the base but is
    // longer than its 10 characters.
    ASSERT_EQ(PDatabase::makeUniqueDatabaseName(buffer, "uniqueBase", sizeof(buffer), -1), 0);
    EXPECT_EQ(std::string(buffer).rfind("uniqueBase", 0), 0u);
    EXPECT_GT(std::strlen(buffer), 10u);
    // Eleven bytes hold the 10 characters and the terminator, which would do only if the plain
    // name were free.
    EXPECT_EQ(PDatabase::makeUniqueDatabaseName(buffer, "uniqueBase", 11, -1), 17) << "no room for a digit";
}
