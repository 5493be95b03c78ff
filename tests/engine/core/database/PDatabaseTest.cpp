/*
 * Checks how databases are registered, named, linked and destroyed, and how their objects are
 * walked by class. The tests fill a database through the fixture's helpers, call one group of
 * functions and compare plain result numbers, names or recorded events. The two animation tests
 * install a table of callbacks for the whole process, let the database drive it in one update, and
 * remove it again before they compare what was recorded. Destruction goes in a fixed order: the
 * application hold is given up first, then the database is destroyed by its id.
 */
#include "engine/core/database/PDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../objects/ObjectFixtures.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/io/PStream.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PDatabaseTest : public DatabaseTest {};

// Lists the names in the order the iterator meets them. Subclass objects are included unless
// ownObjectsOnly is set.
std::vector<std::string> walk(PDatabase* database, const PClassDescriptor* type, bool ownObjectsOnly = false)
{
    std::vector<std::string> names;
    for (PDatabaseListableIteratorBase it(database, type, ownObjectsOnly); it.isValid(); it.preIncrement())
        names.push_back(it.current()->getName());
    return names;
}

} // namespace

TEST_F(PDatabaseTest, CreationRecordsIdentityAndRefusesTakenNames)
{
    PDatabase* database = makeDatabase("identity");
    ASSERT_NE(database, nullptr);
    EXPECT_STREQ(database->getName(), "identity");
    EXPECT_GT(database->getID(), 0u);
    EXPECT_TRUE(database->hasApplicationHold());
    EXPECT_FALSE(database->isLoaded());
    EXPECT_EQ(database->getScale().x, 1.0f);
    EXPECT_EQ(database->getUp().y, 1.0f);
    EXPECT_EQ(std::strlen(database->getCreationDate()), 22u) << database->getCreationDate();

    // Starts at a value that is neither success nor the expected error, so the check shows that
    // the call wrote it.
    PResult result = -1;
    // A taken name makes no second database: the id of the existing one comes back, together with
    // the error 18.
    EXPECT_EQ(PDatabase::createDatabase("identity", nullptr, &result), database->getID());
    EXPECT_EQ(result, 18);
    PDatabase* other = makeDatabase("identity2");
    EXPECT_GT(other->getID(), database->getID());
    EXPECT_EQ(other->setName("identity"), 18);
    EXPECT_EQ(other->setName(nullptr), 1);
    // With the scheme registered, setPath recognises file: and stores only what follows it.
    registerFileStreamSchemes();
    EXPECT_EQ(other->setPath("file:scenes/a.zavz"), 0);
    EXPECT_STREQ(other->getPath(), "scenes/a.zavz");

    uint32_t id = 0;
    // The folder, the extension if there were one, and the part from the # on do not count: what
    // is left to look up is identity.
    EXPECT_EQ(PDatabase::findDatabase(&id, "file:scenes\\identity#node", nullptr, false), 0);
    EXPECT_EQ(id, database->getID());
    EXPECT_EQ(PDatabase::findDatabase(&id, "missing", nullptr, false), 19);
    EXPECT_EQ(PDatabase::getNextDatabaseID(database->getID()), other->getID());

    const uint32_t internal = PDatabase::getInternalDatabase();
    EXPECT_EQ(PDatabase::getInternalDatabase(), internal);
    EXPECT_STREQ(PDatabase::lookupDatabase(internal)->getName(), "ZavizInternalDatabase");
    EXPECT_TRUE(PDatabase::lookupDatabase(internal)->isLoaded());
    // The left side runs first and may destroy some other database; the check fails only if the
    // internal one is gone afterwards.
    EXPECT_FALSE(PDatabase::destroyOneUnreferenced() && PDatabase::lookupDatabase(internal) == nullptr);
    // The engine stop destroys it like any other database.
    PDatabase::lookupDatabase(internal)->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(internal), 0);
}

TEST_F(PDatabaseTest, UniqueNameRules)
{
    PDatabase* database = makeDatabase("unique");
    char buffer[64];
    EXPECT_EQ(database->makeUniqueName(buffer, "free", sizeof(buffer), 1), 0);
    EXPECT_STREQ(buffer, "free");
    // Base length L needs L + 9 bytes: the base, eight letters, the end.
    EXPECT_EQ(database->makeUniqueName(buffer, "free", 4 + 8, 1), 17);
    EXPECT_EQ(database->makeUniqueName(buffer, "free", 4 + 9, 1), 0);
    EXPECT_EQ(database->makeUniqueName(nullptr, "free", 64, 1), 1);
    EXPECT_EQ(database->makeUniqueName(buffer, nullptr, 64, 1), 1);

    makeObject(database, TestAlpha::classDescriptor(), "taken");
    // The name is in use, so the result must keep it as its beginning, be longer, and be free in
    // this database.
    ASSERT_EQ(database->makeUniqueName(buffer, "taken", sizeof(buffer), -1), 0);
    EXPECT_EQ(std::strncmp(buffer, "taken", 5), 0);
    EXPECT_GT(std::strlen(buffer), 5u);
    EXPECT_EQ(database->findObject(buffer), nullptr);
}

// Two databases filled the same way get the same names, whatever other
// databases made before them: a builder writes the same files each time.
TEST_F(PDatabaseTest, UniqueNamesDependOnlyOnTheirOwnDatabase)
{
    auto fill = [&](const char* databaseName) {
        PDatabase* database = makeDatabase(databaseName);
        makeObject(database, TestAlpha::classDescriptor(), "source");
        std::vector<std::string> names;
        for (int i = 0; i < 3; ++i) {
            char buffer[64];
            EXPECT_EQ(database->makeUniqueName(buffer, "source", sizeof(buffer), -1), 0);
            // Each name is taken at once, since a name that stays free could be handed out again
            // by the next call.
            makeObject(database, TestAlpha::classDescriptor(), buffer);
            names.push_back(buffer);
        }
        return names;
    };
    const std::vector<std::string> first = fill("uniqueFirst");
    // The first suffix is B, and each further name moves on by one letter.
    EXPECT_EQ(first, (std::vector<std::string>{"sourceB", "sourceC", "sourceD"}));
    // The first database is still there with the same names in it, which must not push the second
    // on to later letters.
    EXPECT_EQ(fill("uniqueSecond"), first);
}

TEST_F(PDatabaseTest, OwnedObjectsAreDeletedOnceThroughTheirOwners)
{
    PDatabase* database = makeDatabase("owned");
    TestOwner* parent = static_cast<TestOwner*>(makeObject(database, TestOwner::classDescriptor(), "parent"));
    TestOwner* child = static_cast<TestOwner*>(makeObject(database, TestOwner::classDescriptor(), "child"));
    TestOwner* grandchild =
        static_cast<TestOwner*>(makeObject(database, TestOwner::classDescriptor(), "grand"));
    // Both sides of the relation are set: setOwner tells the object who owns it, and the owned
    // field tells the owner what it has.
    ASSERT_EQ(child->setOwner(parent), 0);
    ASSERT_EQ(grandchild->setOwner(child), 0);
    parent->owned = child;
    child->owned = grandchild;
    makeObject(database, TestAlpha::classDescriptor(), "loose");

    // The counter is shared by all objects of the class and is not reset, so only the difference
    // is compared.
    const int before = TestOwner::s_destroyed;
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    // The three in the chain are each counted once; a second deletion through the database would
    // raise the number. The loose object is of another class and does not count.
    EXPECT_EQ(TestOwner::s_destroyed - before, 3);
}

// Links are counted for each pair of databases, while getDependencyCount gives the number of
// different databases: two links to b and one to c make 2.
TEST_F(PDatabaseTest, DependencyListsAndCounts)
{
    PDatabase* a = makeDatabase("depA");
    PDatabase* b = makeDatabase("depB");
    PDatabase* c = makeDatabase("depC");
    ASSERT_EQ(a->addDependency(b), 0);
    ASSERT_EQ(a->addDependency(b), 0);
    ASSERT_EQ(a->addDependency(c), 0);
    ASSERT_EQ(b->addDependant(a), 0);
    EXPECT_EQ(a->getDependencyCount(), 2u);
    EXPECT_EQ(b->getIncomingLinkCount(), 1u);

    uint32_t ids[2] = {0, 0};
    // Room for fewer ids than there are dependencies is refused with 17, and 2 is the first size
    // that fits.
    EXPECT_EQ(a->getDependencies(ids, 0), 17);
    EXPECT_EQ(a->getDependencies(ids, 1), 17);
    EXPECT_EQ(a->getDependencies(ids, 2), 0);
    // The order of the ids is not promised, so both are accepted.
    EXPECT_TRUE((ids[0] == b->getID() && ids[1] == c->getID()) ||
                (ids[0] == c->getID() && ids[1] == b->getID()));
    EXPECT_EQ(a->getDependencies(nullptr, 2), 1);
    EXPECT_TRUE(PDatabase::dependsOn(a, c->getID()));
    EXPECT_FALSE(PDatabase::dependsOn(c, a->getID()));

    EXPECT_EQ(a->removeDependency(b), 0);
    EXPECT_EQ(a->getDependencyCount(), 2u) << "two links, one removed";
    // The lists of the two directions are kept apart, and a link that was never entered is refused
    // with 9 in either.
    EXPECT_EQ(c->removeDependant(a), 9);
    EXPECT_EQ(c->removeDependency(a), 9);
    EXPECT_EQ(b->removeDependant(a), 0);
}

TEST_F(PDatabaseTest, PendingLinkCountRefusesToGoBelowZero)
{
    PDatabase* database = makeDatabase("pending");
    EXPECT_EQ(database->removePendingLink(), 17);
    database->addPendingLink();
    database->addPendingLink();
    uint32_t count = 0;
    EXPECT_EQ(database->getPendingLinkCount(&count), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(database->removePendingLink(), 0);
    EXPECT_EQ(database->removePendingLink(), 0);
    // Two additions allow two removals; the third finds the count at 0 and is refused like the
    // very first.
    EXPECT_EQ(database->removePendingLink(), 17);
}

TEST_F(PDatabaseTest, ClassWalkVisitsOwnObjectsBeforeSubclasses)
{
    PDatabase* database = makeDatabase("walk");
    // A subclass object is made before the first alpha and another between the two, so creation
    // order alone cannot produce the expected walk.
    makeObject(database, TestAlphaTwo::classDescriptor(), "two");
    makeObject(database, TestAlpha::classDescriptor(), "alpha1");
    makeObject(database, TestBeta::classDescriptor(), "beta");
    makeObject(database, TestAlphaOne::classDescriptor(), "one");
    makeObject(database, TestAlpha::classDescriptor(), "alpha2");

    // Own objects newest first, then each subclass in class order.
    std::vector<std::string> expected{"alpha2", "alpha1"};
    // Which subclass comes first depends on the class indexes, so the test reads them instead of
    // assuming an order.
    if (TestAlphaOne::classDescriptor()->classIndex < TestAlphaTwo::classDescriptor()->classIndex) {
        expected.push_back("one");
        expected.push_back("two");
    } else {
        expected.push_back("two");
        expected.push_back("one");
    }
    EXPECT_EQ(walk(database, TestAlpha::classDescriptor()), expected);
    EXPECT_EQ(walk(database, TestAlpha::classDescriptor(), true),
              (std::vector<std::string>{"alpha2", "alpha1"}));
    // The five objects all belong to subclasses, so PObject has none of its own, while the full
    // walk from it meets all five.
    EXPECT_TRUE(walk(database, PObject::classDescriptor(), true).empty());
    EXPECT_EQ(walk(database, TestBeta::classDescriptor()), std::vector<std::string>{"beta"});
    EXPECT_EQ(walk(database, PObject::classDescriptor()).size(), 5u);
    EXPECT_TRUE(walk(database, noCreateClass()).empty());

    // An object taken out under the iterator is stepped over.
    PDatabaseListableIterator<TestAlpha> it(database);
    ASSERT_STREQ(it.current()->getName(), "alpha2");
    // The iterator moves on by itself when its object leaves: it stands on alpha1 without having
    // been incremented.
    database->removeObject(it.current());
    EXPECT_STREQ(it.current()->getName(), "alpha1");
    delete database->findObject("alpha2");
}

TEST_F(PDatabaseTest, AnimationWalkTellsInstancesAheadAtMostOnceAndNeverOneTakenOut)
{
    struct Calls {
        PDatabase* database = nullptr;
        std::vector<std::string> events;
        std::vector<uint32_t> places;
    };
    // Static because the callbacks are lambdas without captures and can reach nothing local to the
    // test. It is reset on the next line in case the test runs more than once in a process.
    static Calls calls;
    calls = Calls{};
    static const PAnimationNetworkHooks hooks = {
        TestAlpha::classDescriptor(),
        nullptr,
        [](PObject* instance) -> PResult {
            calls.events.push_back(std::string("begin ") + instance->getName());
            // Taken out after it was told of as far ahead, before as near.
            if (std::strcmp(instance->getName(), "a7") == 0)
                calls.database->removeObject(calls.database->findObject("a3"));
            return 0;
        },
        nullptr,
        nullptr,
        [](PObject* instance, uint32_t stage, uint32_t place) {
            calls.events.push_back(std::string(stage == 0 ? "far " : "near ") + instance->getName());
            if (stage == 0)
                calls.places.push_back(place);
        },
        2,
        nullptr,
    };
    PDatabase* database = makeDatabase("lookahead");
    calls.database = database;
    for (int i = 0; i < 9; ++i)
        makeObject(database, TestAlpha::classDescriptor(), ("a" + std::to_string(i)).c_str());
    // The table is shared by all databases, so it is taken out right after the update.
    PDatabase::setAnimationNetworkHooks(&hooks);
    database->updateAnimationNetworksBatched();
    PDatabase::setAnimationNetworkHooks(nullptr);
    delete database->findObject("a3");

    // Newest first; far tells run four places ahead of the begins, near
    // tells two, each at most once; a3 is never told of as near nor begun
    // once taken out (the far walk standing on it steps to a2 untold).
    const std::vector<std::string> expected{
        "far a8",   "far a7",   "far a6",  "far a5",   "far a4",  "near a8",  "near a7",  "near a6",
        "begin a8", "near a5",  "far a3",  "begin a7", "near a4", "far a1",   "begin a6", "near a2",
        "far a0",   "begin a5", "near a1", "begin a4", "near a0", "begin a2", "begin a1", "begin a0",
    };
    EXPECT_EQ(calls.events, expected);
    // The places run on without a gap: of the nine instances only a2 gets no far tell, which
    // leaves eight, numbered 0 to 7.
    EXPECT_EQ(calls.places, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(PDatabaseTest, AnimationBatchesSkipAnInstanceThatNeverFits)
{
    struct Calls {
        int begins = 0;
        int kicked = 0;
        std::vector<std::string> ended;
    };
    static Calls calls;
    calls = Calls{};
    static const PAnimationNetworkHooks hooks = {
        TestAlpha::classDescriptor(),
        nullptr,
        [](PObject* instance) -> PResult {
            // Ends a run that would otherwise try the same instance for ever; the check below then
            // fails instead of the test hanging.
            if (++calls.begins > 100)
                return 17;
            return std::strcmp(instance->getName(), "huge") == 0 ? 13 : 0;
        },
        [](PObject* const*, uint32_t count) { calls.kicked += int(count); },
        [](PObject* instance) { calls.ended.push_back(instance->getName()); },
        nullptr,
        0,
        nullptr,
    };
    PDatabase* database = makeDatabase("animation");
    // The walk goes newest first, so huge is tried before small, and its refusal must not keep
    // small from running.
    makeObject(database, TestAlpha::classDescriptor(), "small");
    makeObject(database, TestAlpha::classDescriptor(), "huge");
    PDatabase::setAnimationNetworkHooks(&hooks);
    database->updateAnimationNetworksBatched();
    PDatabase::setAnimationNetworkHooks(nullptr);
    EXPECT_LT(calls.begins, 100);
    // Only small was accepted, so a single instance is kicked and the same one is ended.
    EXPECT_EQ(calls.kicked, 1);
    EXPECT_EQ(calls.ended, std::vector<std::string>{"small"});
}
