/*
 * Brings the link system up and down around each test and gives the tests shortcuts for making
 * databases and objects and for counting links. The database fixture starts before the pools and
 * the resolver, and it is also torn down before them, so the record trees can still be inspected
 * once the objects are gone.
 */
#include "LinkFixtures.h"

#include "engine/core/links/PCloneLinkRequest.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/objects/PUserDataListElement.h"

using namespace Zaviz;

namespace qorvtest {

void LinkTest::SetUp()
{
    DatabaseTest::SetUp();
    ASSERT_EQ(PLinkRequestBase::createPool(), 0);
    ASSERT_EQ(PCloneLinkRequestBase::createPool(), 0);
    ASSERT_EQ(PUserDataListElement::createPool(), 0);
    ASSERT_EQ(PLinkResolver::initialise(), 0);
}

void LinkTest::TearDown()
{
    DatabaseTest::TearDown();
    // Counting has to come before terminate. EXPECT rather than ASSERT lets the pools be destroyed
    // even when records are left over.
    for (uint32_t tree = 0; tree < PLinkResolver::kTreeCount; ++tree)
        EXPECT_EQ(treeCount(tree), 0u) << "records left in tree " << tree;
    PLinkResolver::terminate();
    PLinkRequestBase::destroyPool();
    PCloneLinkRequestBase::destroyPool();
    PUserDataListElement::destroyPool();
}

PDatabase* LinkTest::makeLoadedDatabase(const char* name)
{
    PDatabase* database = makeDatabase(name);
    if (database)
        database->setLoaded();
    return database;
}

TestLinkOwner* LinkTest::makeOwner(PDatabase* database, const char* name)
{
    // The cast is unchecked and relies on the descriptor passed beside it naming the same class.
    return static_cast<TestLinkOwner*>(makeObject(database, TestLinkOwner::classDescriptor(), name));
}

TestAlpha* LinkTest::makeAlpha(PDatabase* database, const char* name)
{
    return static_cast<TestAlpha*>(makeObject(database, TestAlpha::classDescriptor(), name));
}

uint32_t LinkTest::pendingCount(PDatabase* database)
{
    uint32_t count = 0;
    database->getPendingLinkCount(&count);
    return count;
}

uint32_t LinkTest::treeCount(uint32_t tree)
{
    return PLinkResolver::getTreeCount(PLinkResolver::TreeIndex(tree));
}

} // namespace qorvtest
