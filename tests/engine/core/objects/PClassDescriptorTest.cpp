#include "engine/core/objects/PClassDescriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../schema/RegistrySnapshot.h"
#include "ObjectFixtures.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PClassDescriptorTest : public DatabaseTest {};

// A class that a utility could register after the first class order.
class TestLate : public TestAlpha {
public:
    using TestAlpha::TestAlpha;
    const PClassDescriptor* getType() const override { return classDescriptor(); }
    static PClassDescriptor* classDescriptor()
    {
        static PClassDescriptor descriptor("TESTLATE", PObject::createInPool<TestLate>, TestAlpha::classDescriptor(),
                                           nullptr, 0, 0);
        return &descriptor;
    }
    char padding[72] = {};
};

std::vector<std::string> walkNames(PDatabase* database, const PClassDescriptor* type)
{
    std::vector<std::string> names;
    for (PDatabaseListableIteratorBase it(database, type); it.isValid(); it.preIncrement())
        names.push_back(it.current()->getName());
    return names;
}

struct CapturePrint : PPrintfCallback {
    void print(const char* message) override { text += message; }
    std::string text;
};

} // namespace

TEST_F(PClassDescriptorTest, IsATestFollowsTheHierarchy)
{
    const PClassDescriptor* alpha = TestAlpha::classDescriptor();
    const PClassDescriptor* one = TestAlphaOne::classDescriptor();
    const PClassDescriptor* two = TestAlphaTwo::classDescriptor();
    const PClassDescriptor* beta = TestBeta::classDescriptor();
    const struct {
        const char* label;
        const PClassDescriptor* descriptor;
        const PClassDescriptor* other;
        bool expected;
    } cases[] = {
        {"itself", one, one, true},
        {"parent", one, alpha, true},
        {"XXX", one, PObject::classDescriptor(), true},
        {"PBase", one, PBase::classDescriptor(), true},
        {"sibling", one, two, false},
        {"descendant", alpha, one, false},
        {"other branch", beta, alpha, false},
        {"database is not an object", PDatabase::classDescriptor(), PObject::classDescriptor(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PClassDescriptor::isA(c.descriptor, c.other), c.expected) << c.label;
    EXPECT_EQ(PBase::classDescriptor()->prime, 2u);
    EXPECT_EQ(PClassDescriptor::getDistanceTo(one, PBase::classDescriptor()), 3);
    EXPECT_EQ(PClassDescriptor::getDistanceTo(alpha, one), 2147483647);
}

TEST_F(PClassDescriptorTest, ClassOrderIsDepthFirstFromObject)
{
    const uint32_t count = PClassDescriptor::getClassOrderCount();
    ASSERT_GE(count, 8u);
    int32_t depth = -1;
    EXPECT_EQ(PClassDescriptor::getOrderedClass(0, &depth), PObject::classDescriptor());
    EXPECT_EQ(depth, 0);
    // Every class comes right after its parent or after a subtree of a
    // sibling, one level deeper than its parent, and indices match positions.
    for (uint32_t i = 1; i < count; ++i) {
        int32_t ownDepth = 0;
        const PClassDescriptor* d = PClassDescriptor::getOrderedClass(i, &ownDepth);
        EXPECT_EQ(d->classIndex, int32_t(i));
        const int32_t parentIndex = d->parent->classIndex;
        ASSERT_GE(parentIndex, 0);
        ASSERT_LT(uint32_t(parentIndex), i);
        int32_t parentDepth = 0;
        PClassDescriptor::getOrderedClass(uint32_t(parentIndex), &parentDepth);
        EXPECT_EQ(ownDepth, parentDepth + 1) << d->elementName;
        for (uint32_t between = uint32_t(parentIndex) + 1; between < i; ++between) {
            const PClassDescriptor* b = PClassDescriptor::getOrderedClass(between, nullptr);
            EXPECT_TRUE(PClassDescriptor::isA(b, d->parent)) << d->elementName << " after " << b->elementName;
        }
    }
    EXPECT_EQ(PDatabase::classDescriptor()->classIndex, -1);
}

TEST_F(PClassDescriptorTest, EqualSizeClassesSharePoolInEveryDatabase)
{
    static_assert(sizeof(TestAlpha) == sizeof(TestBeta));
    static_assert(sizeof(TestAlphaOne) == sizeof(TestAlphaTwo));
    const PClassDescriptor* alpha = TestAlpha::classDescriptor();
    const PClassDescriptor* beta = TestBeta::classDescriptor();
    EXPECT_EQ(alpha->poolIndex, beta->poolIndex);
    EXPECT_EQ(TestAlphaOne::classDescriptor()->poolIndex, TestAlphaTwo::classDescriptor()->poolIndex);
    EXPECT_NE(alpha->poolIndex, TestAlphaOne::classDescriptor()->poolIndex);

    PDatabase* database = makeDatabase("pools");
    makeObject(database, beta, "b");
    makeObject(database, alpha, "a");
    PClassTableEntry* entry = database->getClassEntry(alpha->poolIndex);
    ASSERT_NE(entry->pool, nullptr);
    // Named after the class that made the first object in this database.
    EXPECT_STREQ(entry->pool->getName(), "TESTBETA");
    EXPECT_EQ(entry->pool->getChunkCount(), 1u);

    EXPECT_EQ(PClassDescriptor::reserveObjects(alpha, database, 50), 0);
    EXPECT_EQ(entry->pool->getChunkCount(), 2u);
}

TEST_F(PClassDescriptorTest, CreationResults)
{
    PDatabase* database = makeDatabase("creation");
    PResult result = -1;
    EXPECT_EQ(PClassDescriptor::createObject(noCreateClass(), database, "x", &result), nullptr);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(PClassDescriptor::createObject(failCreateClass(), database, "x", &result), nullptr);
    EXPECT_EQ(result, 13);
    PObject* object = PClassDescriptor::createObject(TestAlphaOne::classDescriptor(), database, "x", &result);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(object->getType(), TestAlphaOne::classDescriptor());
    EXPECT_EQ(database->findObject("x"), nullptr) << "creation does not enter the object";
    delete object;
}

TEST_F(PClassDescriptorTest, ElementNameLookup)
{
    const struct {
        const char* name;
        const PClassDescriptor* expected;
    } cases[] = {
        {"/", PObject::endOfChildrenClass()},
        {"/TESTALPHA", PObject::endOfChildrenClass()},
        {"/anything", PObject::endOfChildrenClass()},
        {"XXX", PObject::classDescriptor()},
        {"TESTALPHAONE", TestAlphaOne::classDescriptor()},
        {"testalphaone", nullptr},
        {"UNKNOWN", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PClassDescriptor::findByElementName(c.name), c.expected) << (c.name ? c.name : "null");
}

TEST_F(PClassDescriptorTest, LaterClassUnderTakenElementNameIsNotFound)
{
    PClassDescriptor impostor("TESTALPHA", nullptr, PObject::classDescriptor(), nullptr, 0, 0);
    const uint32_t before = PClassDescriptor::getRegisteredCount();
    EXPECT_EQ(PClassDescriptor::registerClass(&impostor), 0);
    EXPECT_EQ(PClassDescriptor::getRegisteredCount(), before + 1);
    EXPECT_EQ(PClassDescriptor::findByElementName("TESTALPHA"), TestAlpha::classDescriptor());
    EXPECT_EQ(PClassDescriptor::unregister(&impostor), 0);
    EXPECT_EQ(PClassDescriptor::getRegisteredCount(), before);
    EXPECT_EQ(PClassDescriptor::findByElementName("TESTALPHA"), TestAlpha::classDescriptor());
}

TEST_F(PClassDescriptorTest, AttributesAreFoundThroughAncestors)
{
    const PClassAttribute* id = PClassDescriptor::findAttribute(TestAlphaTwo::classDescriptor(), "id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->index, &PObject::s_idAttribute);
    EXPECT_GE(PObject::s_idAttribute, 1);
    EXPECT_EQ(PClassDescriptor::getAttributeByIndex(PObject::s_idAttribute), id);
    EXPECT_EQ(PClassDescriptor::findAttribute(TestAlphaTwo::classDescriptor(), "weight"), nullptr);
    EXPECT_EQ(PClassDescriptor::findAttribute(TestAlphaTwo::classDescriptor(), nullptr), nullptr);
    EXPECT_EQ(PClassDescriptor::getAttributeByIndex(0), nullptr);
    EXPECT_EQ(PClassDescriptor::getAttributeByIndex(PClassDescriptor::getAttributeCount() + 1), nullptr);
    // A class's own row comes before an ancestor's of the same name.
    const PClassAttribute* own = PClassDescriptor::findAttribute(TestAlphaOne::classDescriptor(), "id");
    EXPECT_NE(own, id);
    EXPECT_EQ(std::strcmp(own->name, "id"), 0);
}

TEST_F(PClassDescriptorTest, RepeatedAttributeNamesAreReported)
{
    CapturePrint capture;
    setPrintCallback(&capture);
    const bool clean = PClassDescriptor::checkAllAttributeNames();
    resetPrintCallback();
    EXPECT_FALSE(clean);
    EXPECT_NE(capture.text.find("Attribute TESTALPHAONE:id matches base class XXX:id\n"), std::string::npos)
        << capture.text;
}

TEST(PrimeTableTest, FirstPrimesAcrossSegments)
{
    uint32_t* table = nullptr;
    ASSERT_EQ(buildPrimeTable(&table, 0), 0);
    EXPECT_EQ(table, nullptr);
    // The 1,000th prime lies in the second sieve segment.
    ASSERT_EQ(buildPrimeTable(&table, 1000), 0);
    const uint32_t first[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(table[i], first[i]);
    EXPECT_EQ(table[549], 3989u);
    EXPECT_EQ(table[550], 4001u);
    EXPECT_EQ(table[999], 7919u);
    alignedFree(table);
}

TEST_F(PClassDescriptorTest, OverflowingPrimeProductFailsInsteadOfBreakingIsA)
{
    // A chain of 20 classes multiplies 21 primes: far beyond 64 bits.
    std::vector<PClassDescriptor*> chain;
    PClassDescriptor* parent = PBase::classDescriptor();
    for (int i = 0; i < 20; ++i) {
        chain.push_back(new PClassDescriptor(parent));
        PClassDescriptor::registerClass(chain.back());
        parent = chain.back();
    }
    CapturePrint capture;
    setPrintCallback(&capture);
    EXPECT_EQ(PClassDescriptor::assignPrimes(), 9);
    resetPrintCallback();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PClassDescriptor::unregister(*it);
        delete *it;
    }
    ASSERT_EQ(PClassDescriptor::assignPrimes(), 0);
    ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
    EXPECT_TRUE(PClassDescriptor::isA(TestAlphaOne::classDescriptor(), TestAlpha::classDescriptor()));
}

TEST_F(PClassDescriptorTest, DatabasesFollowALaterClassOrder)
{
    PDatabase* database = makeDatabase("reordered");
    makeObject(database, TestAlpha::classDescriptor(), "a1");
    makeObject(database, TestAlphaOne::classDescriptor(), "one");
    makeObject(database, TestBeta::classDescriptor(), "b1");
    makeObject(database, TestAlpha::classDescriptor(), "a2");
    const PBlockPool* alphaPool = database->getClassEntry(TestAlpha::classDescriptor()->poolIndex)->pool;
    ASSERT_NE(alphaPool, nullptr);
    {
        RegistrySnapshot snapshot;
        ASSERT_EQ(PClassDescriptor::registerWithSize(TestLate::classDescriptor(), sizeof(TestLate)), 0);
        ASSERT_EQ(PClassDescriptor::assignPrimes(), 0);
        ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
        ASSERT_EQ(PClassDescriptor::buildAttributeIndex(), 0);
        EXPECT_EQ(database->getClassTable()->entryCount, PClassDescriptor::getClassOrderCount() + 1);

        // The new class and every shifted one are created and walked in the
        // database made before; pools already made serve on.
        makeObject(database, TestLate::classDescriptor(), "late");
        makeObject(database, TestAlphaTwo::classDescriptor(), "two");
        makeObject(database, TestBeta::classDescriptor(), "b2");
        EXPECT_EQ(database->getClassEntry(TestAlpha::classDescriptor()->poolIndex)->pool, alphaPool);
        EXPECT_EQ(walkNames(database, TestLate::classDescriptor()), std::vector<std::string>{"late"});
        EXPECT_EQ(walkNames(database, TestBeta::classDescriptor()), (std::vector<std::string>{"b2", "b1"}));
        const std::vector<std::string> alphas = walkNames(database, TestAlpha::classDescriptor());
        ASSERT_EQ(alphas.size(), 5u);
        EXPECT_EQ(alphas[0], "a2") << "own objects first, newest first";
        EXPECT_EQ(alphas[1], "a1");
        EXPECT_EQ(walkNames(database, PObject::classDescriptor()).size(), 7u);

        database->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    }
}

TEST_F(PClassDescriptorTest, AClassOutsideATableIsRefused)
{
    PDatabase* database = makeDatabase("shortTable");
    PClassTable* table = database->getClassTable();
    const PClassDescriptor* alpha = TestAlpha::classDescriptor();
    ASSERT_NE(PClassDescriptor::getTableEntry(table, alpha), nullptr);
    // A table that ends before the class's index (its terminator included)
    // gives no entry instead of one read past its end.
    PClassTable shortTable{uint32_t(alpha->classIndex) + 1, table->entries};
    EXPECT_EQ(PClassDescriptor::getTableEntry(&shortTable, alpha), nullptr);
    EXPECT_EQ(PClassDescriptor::getTableEntry(&shortTable, PObject::classDescriptor()), &table->entries[0]);
}
