/*
 * Supplies the object classes and the database fixture that tests build on. SetUp() makes sure the
 * string heap runs and the classes are registered, tests then make databases and objects through
 * the fixture, and TearDown() destroys those databases and reports any left over. Each class has
 * one descriptor, a function-local static that names its parent's descriptor, so asking for a
 * derived class builds its parent first.
 */
#include "ObjectFixtures.h"

#include "../file/SceneFileFixtures.h"
#include "../scene/SceneFixtures.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PStringHeap.h"

using namespace Zaviz;

namespace qorvtest {

namespace {

PObject* failingCreate(PBlockPool*, PDatabase*, const char*)
{
    return nullptr;
}

} // namespace

int TestOwner::s_destroyed = 0;

TestOwner::~TestOwner()
{
    // The count is shared by all owners and is not reset here, so compare it with a value read
    // beforehand.
    ++s_destroyed;
    delete owned;
}

PClassDescriptor* TestAlpha::classDescriptor()
{
    static PClassDescriptor descriptor("TESTALPHA", PObject::createInPool<TestAlpha>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* TestAlphaOne::classDescriptor()
{
    // Static because the attribute table stores its address, which must stay valid as long as the
    // descriptor does.
    static int32_t weightIndex = 0;
    static const PClassAttribute attributes[] = {
        {"weight", &weightIndex, P_ATTRIBUTE_FLOAT},
        {"id", nullptr, P_ATTRIBUTE_STRING},
    };
    // The 2 is the number of rows in the attribute table and must change with it.
    static PClassDescriptor descriptor("TESTALPHAONE", PObject::createInPool<TestAlphaOne>,
                                       TestAlpha::classDescriptor(), attributes, 2, 0);
    return &descriptor;
}

PClassDescriptor* TestAlphaTwo::classDescriptor()
{
    static PClassDescriptor descriptor("TESTALPHATWO", PObject::createInPool<TestAlphaTwo>,
                                       TestAlpha::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* TestBeta::classDescriptor()
{
    static PClassDescriptor descriptor("TESTBETA", PObject::createInPool<TestBeta>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* TestOwner::classDescriptor()
{
    static PClassDescriptor descriptor("TESTOWNER", PObject::createInPool<TestOwner>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

TestLinkOwner::~TestLinkOwner()
{
    // Also called from releaseLinks(), so it can run twice on one object and has to cope with
    // links already dropped.
    releaseOwnLinks();
}

PClassDescriptor* TestLinkOwner::classDescriptor()
{
    static PClassDescriptor descriptor("TESTLINKOWNER", PObject::createInPool<TestLinkOwner>,
                                       PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

void TestLinkOwner::releaseOwnLinks()
{
    unlinkField(this, &target);
    unlinkField(this, &alpha);
    resizeLinkArray(&array, 0, this);
}

PResult TestLinkOwner::releaseLinks()
{
    releaseOwnLinks();
    return PObject::releaseLinks();
}

PResult TestLinkOwner::cloneInto(PObject* clone, PLinkHandler* handler)
{
    // The base part goes first, and its failure leaves this class's fields in the clone untouched.
    const PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    TestLinkOwner* copy = static_cast<TestLinkOwner*>(clone);
    copy->value = value;
    // Links go through the handler instead of being copied as pointers. The first failure is
    // returned: if target fails, alpha is not tried, though value has already been copied.
    PResult linked = handler->linkField(copy, target, &copy->target);
    if (linked == P_OK)
        linked = handler->linkField(copy, alpha, &copy->alpha);
    return linked;
}

PResult TestLinkOwner::postClone()
{
    ++postCloneCount;
    return P_OK;
}

PClassDescriptor* noCreateClass()
{
    // Has no create function at all, whereas failCreateClass() has one that returns null, so the
    // two cover different ways for creation to fail.
    static PClassDescriptor descriptor("TESTNOCREATE", nullptr, PObject::classDescriptor(), nullptr, 0, 0);
    return &descriptor;
}

PClassDescriptor* failCreateClass()
{
    static PClassDescriptor descriptor("TESTFAILCREATE", failingCreate, PObject::classDescriptor(), nullptr,
                                       0, 0);
    return &descriptor;
}

void registerTestClasses()
{
    // Every test's SetUp() comes through here, but the registration lasts for the whole process
    // and must be done once.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    PObject::registerClasses();
    PDatabase::registerClasses();
    PClassDescriptor::registerWithSize(TestAlpha::classDescriptor(), sizeof(TestAlpha));
    PClassDescriptor::registerWithSize(TestAlphaOne::classDescriptor(), sizeof(TestAlphaOne));
    PClassDescriptor::registerWithSize(TestAlphaTwo::classDescriptor(), sizeof(TestAlphaTwo));
    PClassDescriptor::registerWithSize(TestBeta::classDescriptor(), sizeof(TestBeta));
    PClassDescriptor::registerWithSize(TestOwner::classDescriptor(), sizeof(TestOwner));
    PClassDescriptor::registerWithSize(TestLinkOwner::classDescriptor(), sizeof(TestLinkOwner));
    // These two have no C++ type behind them to take a size from.
    PClassDescriptor::registerClass(noCreateClass());
    PClassDescriptor::registerClass(failCreateClass());
    registerSceneFileTestClasses();
    registerSceneTestClasses();
    // These steps work over the registered classes, so a new class has to be registered above
    // them.
    ASSERT_EQ(PClassDescriptor::assignPrimes(), 0);
    ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
    ASSERT_EQ(PClassDescriptor::buildAttributeIndex(), 0);
}

void DatabaseTest::SetUp()
{
    // TearDown() leaves the heap running, so later tests in the same process find it active and
    // skip this.
    if (!PStringHeap::isActive()) {
        ASSERT_EQ(PStringHeap::initialise(10240), 0);
    }
    registerTestClasses();
}

void DatabaseTest::TearDown()
{
    for (uint32_t id : m_databases) {
        // Ids are kept instead of pointers, so a database the test has already destroyed is simply
        // not found.
        if (PDatabase* database = PDatabase::lookupDatabase(id)) {
            database->setApplicationHold(false);
            PDatabase::destroyDatabase(id);
        }
    }
    // Databases kept alive by links between them go once nothing links in.
    while (PDatabase::destroyOneUnreferenced()) {
    }
    // Id 0 both starts the walk and ends it. The walk also catches databases made without
    // makeDatabase().
    for (uint32_t id = PDatabase::getNextDatabaseID(0); id; id = PDatabase::getNextDatabaseID(id))
        ADD_FAILURE() << "database left behind: " << PDatabase::lookupDatabase(id)->getName();
}

PDatabase* DatabaseTest::makeDatabase(const char* name)
{
    // Starts as a failure, so a call that never writes its result does not pass for a success.
    PResult result = -1;
    const uint32_t id = PDatabase::createDatabase(name, nullptr, &result);
    EXPECT_EQ(result, 0) << name;
    m_databases.push_back(id);
    return PDatabase::lookupDatabase(id);
}

PObject* DatabaseTest::makeObject(PDatabase* database, const PClassDescriptor* type, const char* name)
{
    PResult result = -1;
    PObject* object = database->createObject(type, name, &result);
    EXPECT_EQ(result, 0) << name;
    // A null object is returned as it is, after the failed check. EXPECT is used because gtest's
    // ASSERT macros need a function returning void.
    if (object) {
        EXPECT_EQ(database->addObject(object), 0) << name;
    }
    return object;
}

} // namespace qorvtest
