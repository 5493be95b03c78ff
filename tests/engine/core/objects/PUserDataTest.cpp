/*
 * Tests the list of user data an object carries: adding, walking, finding and removing entries,
 * and what becomes of them when the object releases its links, is cloned or goes with its
 * database. An entry is a plain link unless the data's owner is set to the holder, and most of the
 * tests turn on that difference: owned data is deleted or copied with its holder, while the rest
 * is left alone or linked again. TestOwner::s_destroyed runs on from test to test, so it is
 * compared with a value taken beforehand.
 */
#include "engine/core/objects/PUserDataListElement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../links/LinkFixtures.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/links/PLinkResolver.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PUserDataTest : public LinkTest {};

// Counts the objects it was told were cloned.
class CountingHandler : public PLinkHandlerLinkResolver {
public:
    PResult recordClone(PObject*, PObject*) override
    {
        // Counts the call and does nothing else; the clone test reads the total once
        // cloneWithHandler has returned.
        ++clones;
        return P_OK;
    }
    int clones = 0;
};

} // namespace

TEST_F(PUserDataTest, EntriesAreAddedWalkedFoundAndRemoved)
{
    PDatabase* a = makeLoadedDatabase("userA");
    // beta lives in this second database, so that its count of incoming links shows the entry
    // being made and dropped.
    PDatabase* b = makeLoadedDatabase("userB");
    TestLinkOwner* object = makeOwner(a, "object");
    PObject* alpha = makeAlpha(a, "alpha");
    PObject* beta = makeObject(b, TestBeta::classDescriptor(), "beta");

    EXPECT_EQ(object->getFirstUserData(), nullptr);
    EXPECT_EQ(object->addUserData(alpha, nullptr), 0);
    EXPECT_EQ(object->addUserData(beta, nullptr), 0);
    EXPECT_EQ(b->getIncomingLinkCount(), 1u) << "user data into another database is counted";
    EXPECT_EQ(object->getFirstUserData(), alpha);
    EXPECT_EQ(object->getNextUserData(alpha), beta);
    EXPECT_EQ(object->getNextUserData(beta), nullptr);
    // The object is not in its own list, so there is no entry to go on from and the answer is
    // null.
    EXPECT_EQ(object->getNextUserData(object), nullptr);
    EXPECT_EQ(object->findUserDataOfType(TestBeta::classDescriptor()), beta);
    EXPECT_EQ(object->findUserDataOfType(TestAlpha::classDescriptor()), alpha);
    EXPECT_EQ(object->findUserDataOfType(TestOwner::classDescriptor()), nullptr);

    EXPECT_EQ(object->removeUserData(beta), 0);
    // The entry is already gone: a second removal gives 19 and must not lower b's link count
    // again.
    EXPECT_EQ(object->removeUserData(beta), 19);
    EXPECT_EQ(b->getIncomingLinkCount(), 0u);
    EXPECT_EQ(object->getNextUserData(alpha), nullptr);
}

// A file may list one object twice among an object's user data: a walk
// meets each object once, where it first stands, and ends.
TEST_F(PUserDataTest, AWalkMeetsAnObjectListedTwiceOnceAndEnds)
{
    PDatabase* a = makeLoadedDatabase("twice");
    PObject* alpha = makeAlpha(a, "alpha");
    PObject* beta = makeAlpha(a, "beta");
    PObject* gamma = makeAlpha(a, "gamma");
    // getNextUserData is given an object, not a position, which is what makes duplicates hard.
    // With alpha, beta, alpha listed, the entry after beta is alpha again, and the one after alpha
    // is beta: a walk that simply took the next entry would circle between them. The expected walk
    // is alpha, beta, end.
    const struct {
        std::vector<PObject*> listed;
        std::vector<PObject*> walked;
    } cases[] = {
        {{alpha, alpha}, {alpha}},
        {{alpha, beta, alpha}, {alpha, beta}},
        {{alpha, beta, beta, gamma}, {alpha, beta, gamma}},
        {{alpha, beta, alpha, gamma, beta, gamma}, {alpha, beta, gamma}},
        {{alpha, beta, gamma}, {alpha, beta, gamma}},
    };
    int made = 0;
    for (const auto& c : cases) {
        TestLinkOwner* object = makeOwner(a, ("owner" + std::to_string(made++)).c_str());
        for (PObject* listed : c.listed)
            ASSERT_EQ(object->addUserData(listed, nullptr), 0);
        std::vector<PObject*> walked;
        // The size check lets the walk collect one object more than was listed and then stops it,
        // so a walk without end fails the comparison below instead of hanging the test.
        for (PObject* data = object->getFirstUserData(); data && walked.size() <= c.listed.size();
             data = object->getNextUserData(data))
            walked.push_back(data);
        EXPECT_EQ(walked, c.walked) << "case " << made;
    }
}

TEST_F(PUserDataTest, ReleasingLinksDeletesOwnedUserDataOnly)
{
    PDatabase* a = makeLoadedDatabase("release");
    TestLinkOwner* object = makeOwner(a, "object");
    PObject* shared = makeAlpha(a, "shared");
    // This one is a TestOwner because that class counts its destructions in s_destroyed.
    TestOwner* owned = static_cast<TestOwner*>(makeObject(a, TestOwner::classDescriptor(), "owned"));
    ASSERT_EQ(object->addUserData(shared, nullptr), 0);
    ASSERT_EQ(object->addUserData(owned, nullptr), 0);
    // Being listed does not make the data owned; setting its owner to the holder does. shared is
    // listed too but gets no owner here.
    ASSERT_EQ(owned->setOwner(object), 0);
    // The two list elements added above come from a pool, so at least one chunk must exist by now.
    const uint32_t chunks = PUserDataListElement::getPoolChunkCount();
    EXPECT_GT(chunks, 0u);

    const int destroyed = TestOwner::s_destroyed;
    EXPECT_EQ(object->releaseLinks(), 0);
    EXPECT_EQ(TestOwner::s_destroyed, destroyed + 1);
    EXPECT_EQ(a->findObject("owned"), nullptr);
    // The entry for shared goes with the list, but the object itself stays in the database under
    // its name.
    EXPECT_EQ(a->findObject("shared"), shared);
    EXPECT_EQ(object->getFirstUserData(), nullptr);
}

TEST_F(PUserDataTest, CloningCopiesOwnedUserDataAndLinksTheRest)
{
    PDatabase* a = makeLoadedDatabase("cloneA");
    PDatabase* b = makeLoadedDatabase("cloneB");
    TestLinkOwner* source = makeOwner(a, "source");
    // shared stands in the other database, so the links made to it by the source and by the copy
    // can be counted there.
    PObject* shared = makeAlpha(b, "shared");
    TestLinkOwner* owned = makeOwner(a, "owned");
    TestAlpha* alpha = makeAlpha(a, "alpha");
    source->value = 7;
    source->setNoSave(true);
    ASSERT_EQ(PLinkHandlerLinkResolver::instance()->linkField<TestAlpha>(source, alpha, &source->alpha), 0);
    ASSERT_EQ(source->addUserData(shared, nullptr), 0);
    ASSERT_EQ(source->addUserData(owned, nullptr), 0);
    // The owner decides how the clone treats the entry: owned is copied, shared is linked again.
    ASSERT_EQ(owned->setOwner(source), 0);

    // Starts at a value that no success leaves behind, so the check for 0 proves that the clone
    // wrote its result.
    PResult result = -1;
    CountingHandler handler;
    TestLinkOwner* copy = static_cast<TestLinkOwner*>(source->cloneWithHandler(nullptr, &handler, &result));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(handler.clones, 2) << "the clone and its owned user data";
    EXPECT_EQ(copy->postCloneCount, 0) << "postClone runs only with the default handler";
    EXPECT_EQ(copy->value, 7);
    EXPECT_TRUE(copy->getNoSave());
    EXPECT_EQ(copy->alpha, alpha);
    EXPECT_EQ(copy->getFirstUserData(), shared);
    // The copy keeps the order of the list: shared first, then the copy of owned.
    PObject* ownedCopy = copy->getNextUserData(shared);
    ASSERT_NE(ownedCopy, nullptr);
    EXPECT_NE(ownedCopy, owned);
    // The copied data must belong to the copy. An owner still pointing at the source would tie it
    // to the wrong holder.
    EXPECT_EQ(ownedCopy->getOwner(), copy);
    // One link comes from the source's list and one from the copy's.
    EXPECT_EQ(b->getIncomingLinkCount(), 2u);

    TestLinkOwner* plain = static_cast<TestLinkOwner*>(source->clone(nullptr, &result));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->postCloneCount, 1);
}

TEST_F(PUserDataTest, CloneIntoStopsWhenItsBaseFails)
{
    PDatabase* a = makeLoadedDatabase("failing");
    TestLinkOwner* source = makeOwner(a, "source");
    TestAlpha* alpha = makeAlpha(a, "alpha");
    ASSERT_EQ(PLinkHandlerLinkResolver::instance()->linkField<TestAlpha>(source, alpha, &source->alpha), 0);
    source->value = 3;
    // blocker is owned by the source, so cloning the source has to copy it, and that goes through
    // the handler's cloneObject.
    TestLinkOwner* blocker = makeOwner(a, "blocker");
    ASSERT_EQ(source->addUserData(blocker, nullptr), 0);
    ASSERT_EQ(blocker->setOwner(source), 0);

    // The owned user data cannot be copied, so the base part fails.
    class FailingHandler : public PLinkHandlerLinkResolver {
    public:
        PObject* cloneObject(PObject*, PDatabase*, PResult* result) override
        {
            *result = P_INVALID_ARGUMENT;
            return nullptr;
        }
    } handler;
    TestLinkOwner* target = makeOwner(a, "target");
    // The base part is copied first, and its failure ends cloneInto before the class's own fields
    // are touched: the target keeps value 0 and a null alpha although the source holds 3 and a
    // link.
    EXPECT_EQ(source->cloneInto(target, &handler), 5);
    EXPECT_EQ(target->value, 0);
    EXPECT_EQ(target->alpha, nullptr);
}

TEST_F(PUserDataTest, DestroyingTheDatabaseDeletesOwnedUserDataOnce)
{
    // The destruction takes the names and releases the links in one walk
    // over the class chains: owned user data is deleted by its holder's
    // links once, after the walk took its name or before the walk reached
    // it (the order of the classes decides), its name freed once (the
    // address sanitizer watches both); the objects linked to within the
    // database are still whole when the links to them go.
    PDatabase* database = makeLoadedDatabase("holders");
    constexpr int kHolders = 40;
    for (int i = 0; i < kHolders; ++i) {
        const std::string index = std::to_string(i);
        TestLinkOwner* holder = makeOwner(database, ("holder" + index).c_str());
        PObject* data = makeObject(database, TestOwner::classDescriptor(), ("data" + index).c_str());
        TestAlpha* linked = makeAlpha(database, ("linked" + index).c_str());
        ASSERT_EQ(holder->addUserData(data, nullptr), 0);
        ASSERT_EQ(data->setOwner(holder), 0);
        ASSERT_EQ(holder->addUserData(linked, nullptr), 0);
    }

    // The difference must be exactly 40: a data object deleted twice would raise it and one left
    // over would lower it. The holders and the linked objects do not add to this counter.
    const int before = TestOwner::s_destroyed;
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    EXPECT_EQ(TestOwner::s_destroyed - before, kHolders);
}
