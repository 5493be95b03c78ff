/*
 * Checks the class registry end to end: ancestry tests, class order, object pools, creation,
 * look-ups by element and attribute name, and late registration. The registry is one process-wide
 * structure shared by the tests, so a test that registers descriptors of its own takes them out
 * before they are destroyed, or works inside a RegistrySnapshot scope. When classes are added for
 * real use the steps run in a fixed order: register, assignPrimes, orderClasses, then
 * buildAttributeIndex. Databases come mostly from the DatabaseTest helpers, and status codes are
 * compared as plain numbers with 0 for success.
 */
#include "engine/core/objects/PClassDescriptor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../schema/RegistrySnapshot.h"
#include "ObjectFixtures.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PPagePopulator.h"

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
        // Built at the first call and alive until the process ends, so a pointer to it stays valid
        // after the test that registers it.
        static PClassDescriptor descriptor("TESTLATE", PObject::createInPool<TestLate>,
                                           TestAlpha::classDescriptor(), nullptr, 0, 0);
        return &descriptor;
    }
    // 72 bytes against the 32 of the array in TestAlphaOne, so that this class is larger than the
    // other classes under TestAlpha.
    char padding[72] = {};
};

// Keeps the order in which the iterator delivers the objects, because callers check that order.
// The names are copied into strings, so the result does not depend on the objects living on.
std::vector<std::string> walkNames(PDatabase* database, const PClassDescriptor* type)
{
    std::vector<std::string> names;
    for (PDatabaseListableIteratorBase it(database, type); it.isValid(); it.preIncrement())
        names.push_back(it.current()->getName());
    return names;
}

// Appends instead of replacing, so a report printed in several calls can be searched as one text.
// setPrintCallback gets the address of a local object, hence each user calls resetPrintCallback
// before the object goes out of scope.
struct CapturePrint : PPrintfCallback {
    void print(const char* message) override { text += message; }
    std::string text;
};

} // namespace

// A class counts as a kind of itself and of each ancestor, but not of a sibling, a descendant or a
// class on another branch.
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
    // The root of the hierarchy gets the smallest prime.
    EXPECT_EQ(PBase::classDescriptor()->prime, 2u);
    // Three parent steps: TESTALPHAONE to TESTALPHA, to XXX, to PBase.
    EXPECT_EQ(PClassDescriptor::getDistanceTo(one, PBase::classDescriptor()), 3);
    // The largest 32-bit signed value stands for no path: the distance is counted upwards only,
    // and TESTALPHAONE is below TESTALPHA.
    EXPECT_EQ(PClassDescriptor::getDistanceTo(alpha, one), 2147483647);
}

TEST_F(PClassDescriptorTest, ClassOrderIsDepthFirstFromObject)
{
    const uint32_t count = PClassDescriptor::getClassOrderCount();
    // A lower bound, not an exact count, so that further registered classes do not break the test.
    // It also keeps the loop below from passing on a nearly empty order.
    ASSERT_GE(count, 8u);
    // Starts at a value that no class in the order has, so the 0 expected below proves that the
    // call wrote it.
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
        // These two checks stop the test on failure, because the index is next cast to unsigned
        // and used to fetch a class. A parent still at -1 would turn into a huge position.
        ASSERT_GE(parentIndex, 0);
        ASSERT_LT(uint32_t(parentIndex), i);
        int32_t parentDepth = 0;
        PClassDescriptor::getOrderedClass(uint32_t(parentIndex), &parentDepth);
        EXPECT_EQ(ownDepth, parentDepth + 1) << d->elementName;
        // Whatever stands between a parent and its child must itself descend from that parent,
        // which makes each subtree one unbroken range. With TESTALPHA at n, TESTALPHAONE at n+1
        // and TESTALPHATWO at n+2, the check for TESTALPHATWO visits n+1 and finds a TESTALPHA
        // there.
        for (uint32_t between = uint32_t(parentIndex) + 1; between < i; ++between) {
            const PClassDescriptor* b = PClassDescriptor::getOrderedClass(between, nullptr);
            EXPECT_TRUE(PClassDescriptor::isA(b, d->parent)) << d->elementName << " after " << b->elementName;
        }
    }
    // A database class does not descend from XXX, so it takes no place in the order and keeps the
    // index -1.
    EXPECT_EQ(PDatabase::classDescriptor()->classIndex, -1);
}

TEST_F(PClassDescriptorTest, EqualSizeClassesSharePoolInEveryDatabase)
{
    // The pool expectations below rest on these sizes. If a member is added to just one class of a
    // pair, the build stops here instead of the test failing for an unclear reason.
    static_assert(sizeof(TestAlpha) == sizeof(TestBeta));
    static_assert(sizeof(TestAlphaOne) == sizeof(TestAlphaTwo));
    const PClassDescriptor* alpha = TestAlpha::classDescriptor();
    const PClassDescriptor* beta = TestBeta::classDescriptor();
    EXPECT_EQ(alpha->poolIndex, beta->poolIndex);
    EXPECT_EQ(TestAlphaOne::classDescriptor()->poolIndex, TestAlphaTwo::classDescriptor()->poolIndex);
    EXPECT_NE(alpha->poolIndex, TestAlphaOne::classDescriptor()->poolIndex);

    PDatabase* database = makeDatabase("pools");
    // The TestBeta object has to come first: the pool takes its name from the first class that
    // uses it, and the check below expects TESTBETA even though the entry is reached through
    // TestAlpha.
    makeObject(database, beta, "b");
    makeObject(database, alpha, "a");
    PClassTableEntry* entry = database->getClassEntry(alpha->poolIndex);
    ASSERT_NE(entry->pool, nullptr);
    // Named after the class that made the first object in this database.
    EXPECT_STREQ(entry->pool->getName(), "TESTBETA");
    EXPECT_EQ(entry->pool->getChunkCount(), 1u);

    // Reserving room for 50 objects adds exactly one chunk, to the same pool that already serves
    // both classes.
    EXPECT_EQ(PClassDescriptor::reserveObjects(alpha, database, 50), 0);
    EXPECT_EQ(entry->pool->getChunkCount(), 2u);
}

TEST_F(PClassDescriptorTest, CreationResults)
{
    PDatabase* database = makeDatabase("creation");
    // Preset to a value that none of the checks expects, so a call that forgot to report its
    // result would be noticed.
    PResult result = -1;
    // The two failures are told apart: 7 when the class has no create callback at all, 13 when the
    // callback ran but produced no object.
    EXPECT_EQ(PClassDescriptor::createObject(noCreateClass(), database, "x", &result), nullptr);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(PClassDescriptor::createObject(failCreateClass(), database, "x", &result), nullptr);
    EXPECT_EQ(result, 13);
    PObject* object = PClassDescriptor::createObject(TestAlphaOne::classDescriptor(), database, "x", &result);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(object->getType(), TestAlphaOne::classDescriptor());
    EXPECT_EQ(database->findObject("x"), nullptr) << "creation does not enter the object";
    // The object was never entered in the database, so the test deletes it itself, and does so
    // before TearDown destroys the database it was made for.
    delete object;
}

// A leading slash decides the answer by itself, whatever follows it, so even "/TESTALPHA" gives
// the end-of-children class. Other names must match exactly, letter case included, and a null name
// finds nothing.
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
    // The label replaces a null name by a word, since streaming a null character pointer is
    // undefined.
    for (const auto& c : cases)
        EXPECT_EQ(PClassDescriptor::findByElementName(c.name), c.expected) << (c.name ? c.name : "null");
}

// The first class to register an element name keeps it. A later one is still registered and
// counted, but the look-up goes on returning the first, both while the later one is there and
// after it has left.
TEST_F(PClassDescriptorTest, LaterClassUnderTakenElementNameIsNotFound)
{
    PClassDescriptor impostor("TESTALPHA", nullptr, PObject::classDescriptor(), nullptr, 0, 0);
    const uint32_t before = PClassDescriptor::getRegisteredCount();
    EXPECT_EQ(PClassDescriptor::registerClass(&impostor), 0);
    EXPECT_EQ(PClassDescriptor::getRegisteredCount(), before + 1);
    EXPECT_EQ(PClassDescriptor::findByElementName("TESTALPHA"), TestAlpha::classDescriptor());
    // The descriptor lives on the stack, so it must leave the registry before the function
    // returns. Removing it must not take the name entry of the real TESTALPHA along.
    EXPECT_EQ(PClassDescriptor::unregister(&impostor), 0);
    EXPECT_EQ(PClassDescriptor::getRegisteredCount(), before);
    EXPECT_EQ(PClassDescriptor::findByElementName("TESTALPHA"), TestAlpha::classDescriptor());
}

TEST_F(PClassDescriptorTest, AttributesAreFoundThroughAncestors)
{
    const PClassAttribute* id = PClassDescriptor::findAttribute(TestAlphaTwo::classDescriptor(), "id");
    ASSERT_NE(id, nullptr);
    // The row points at the static variable that receives the attribute's number, which is how
    // code reaches the number without a look-up by name.
    EXPECT_EQ(id->index, &PObject::s_idAttribute);
    EXPECT_GE(PObject::s_idAttribute, 1);
    EXPECT_EQ(PClassDescriptor::getAttributeByIndex(PObject::s_idAttribute), id);
    EXPECT_EQ(PClassDescriptor::findAttribute(TestAlphaTwo::classDescriptor(), "weight"), nullptr);
    EXPECT_EQ(PClassDescriptor::findAttribute(TestAlphaTwo::classDescriptor(), nullptr), nullptr);
    // Attribute numbers run from 1 to getAttributeCount(), so 0 and count + 1 are the nearest
    // values outside the range on either side.
    EXPECT_EQ(PClassDescriptor::getAttributeByIndex(0), nullptr);
    EXPECT_EQ(PClassDescriptor::getAttributeByIndex(PClassDescriptor::getAttributeCount() + 1), nullptr);
    // A class's own row comes before an ancestor's of the same name.
    const PClassAttribute* own = PClassDescriptor::findAttribute(TestAlphaOne::classDescriptor(), "id");
    EXPECT_NE(own, id);
    EXPECT_EQ(std::strcmp(own->name, "id"), 0);
}

// TESTALPHAONE has an "id" row of its own although XXX already has one. The check returns false
// and prints a line naming both classes, while the look-ups still work and prefer the own row.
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

// Needs no database or registry, hence the plain TEST. The caller receives the table through the
// pointer and has to release it with alignedFree; a count of zero succeeds and leaves the pointer
// null.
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
    // Positions count from 0, so table[549] is the 550th prime. 3989 and 4001 are neighbours among
    // the primes, and a sieve that skipped or repeated a number between them would shift every
    // later entry.
    EXPECT_EQ(table[549], 3989u);
    EXPECT_EQ(table[550], 4001u);
    EXPECT_EQ(table[999], 7919u);
    alignedFree(table);
}

// Even the 16 smallest primes, 2 to 53, multiply to about 3.3e19, more than the 1.8e19 an unsigned
// 64-bit number can hold. A chain this deep therefore cannot fit whichever primes it gets, and
// assignPrimes has to report 9 rather than store a wrapped product.
TEST_F(PClassDescriptorTest, OverflowingPrimeProductFailsInsteadOfBreakingIsA)
{
    // A chain of 20 classes multiplies 21 primes: far beyond 64 bits.
    std::vector<PClassDescriptor*> chain;
    PClassDescriptor* parent = PBase::classDescriptor();
    for (int i = 0; i < 20; ++i) {
        // Each new class takes the previous one as its parent, so the products grow along one line
        // of descent. Twenty siblings would not overflow.
        chain.push_back(new PClassDescriptor(parent));
        PClassDescriptor::registerClass(chain.back());
        parent = chain.back();
    }
    CapturePrint capture;
    setPrintCallback(&capture);
    EXPECT_EQ(PClassDescriptor::assignPrimes(), 9);
    resetPrintCallback();
    // Goes from the deepest class upwards, so that no registered descriptor is left pointing at a
    // deleted parent.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        PClassDescriptor::unregister(*it);
        delete *it;
    }
    // The failed run may have changed primes of classes that stay, so primes and order are worked
    // out again for the later tests, which share this registry.
    ASSERT_EQ(PClassDescriptor::assignPrimes(), 0);
    ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
    EXPECT_TRUE(PClassDescriptor::isA(TestAlphaOne::classDescriptor(), TestAlpha::classDescriptor()));
}

// Adding a class under TestAlpha can shift the indices of classes that come after it. A database
// made before the change must adopt the new indices while keeping its existing objects and pools.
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
        // The block bounds the time in which TestLate is part of the registry. Everything that
        // relies on the new order, the end of the database included, happens inside it.
        RegistrySnapshot snapshot;
        ASSERT_EQ(PClassDescriptor::registerWithSize(TestLate::classDescriptor(), sizeof(TestLate)), 0);
        ASSERT_EQ(PClassDescriptor::assignPrimes(), 0);
        ASSERT_EQ(PClassDescriptor::orderClasses(), 0);
        ASSERT_EQ(PClassDescriptor::buildAttributeIndex(), 0);
        // One entry more than there are ordered classes, because the table ends with a terminator.
        EXPECT_EQ(database->getClassTable()->entryCount, PClassDescriptor::getClassOrderCount() + 1);

        // The new class and every shifted one are created and walked in the
        // database made before; pools already made serve on.
        makeObject(database, TestLate::classDescriptor(), "late");
        makeObject(database, TestAlphaTwo::classDescriptor(), "two");
        makeObject(database, TestBeta::classDescriptor(), "b2");
        // The entry is looked up anew because the pool index may have moved. The pool itself must
        // be the one remembered above, since the objects a1 and a2 live in it.
        EXPECT_EQ(database->getClassEntry(TestAlpha::classDescriptor()->poolIndex)->pool, alphaPool);
        EXPECT_EQ(walkNames(database, TestLate::classDescriptor()), std::vector<std::string>{"late"});
        EXPECT_EQ(walkNames(database, TestBeta::classDescriptor()), (std::vector<std::string>{"b2", "b1"}));
        const std::vector<std::string> alphas = walkNames(database, TestAlpha::classDescriptor());
        // The walk includes derived classes: a2 and a1 of TestAlpha itself, then one, two and late
        // in an order that is left open here.
        ASSERT_EQ(alphas.size(), 5u);
        EXPECT_EQ(alphas[0], "a2") << "own objects first, newest first";
        EXPECT_EQ(alphas[1], "a1");
        // Four objects from before the new class order and three from after it.
        EXPECT_EQ(walkNames(database, PObject::classDescriptor()).size(), 7u);

        // The database contains a TestLate object and a table in the new order, so it is destroyed
        // before the snapshot's scope ends. The application hold is released first.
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

namespace {

// The look-ups as plain scans of the registry: the registered class that
// holds the element name in the tree, and the first row of the name in the
// class's own rows, then its ancestors'.
const PClassDescriptor* scanForElement(const char* name)
{
    for (const PClassDescriptor* d = PClassDescriptor::getFirstRegistered(); d; d = d->next) {
        // Comparing the text is not enough, because a second class can be registered under a name
        // already taken. Only the one whose key is in the tree is what the look-up should return.
        if (d->elementName && std::strcmp(d->elementName, name) == 0 && d->elementNameKey.isInTree())
            return d;
    }
    return nullptr;
}

// Own rows are read in order before the parent's, so the nearest class wins, and within one class
// the first row of a repeated name. The name must not be null, as it goes straight to strcmp.
const PClassAttribute* scanForAttribute(const PClassDescriptor* descriptor, const char* name)
{
    for (; descriptor; descriptor = descriptor->parent) {
        for (int32_t i = 0; i < descriptor->attributeCount; ++i) {
            if (descriptor->attributes[i].name && std::strcmp(descriptor->attributes[i].name, name) == 0)
                return &descriptor->attributes[i];
        }
    }
    return nullptr;
}

// The name itself and near misses: other letter case (which hashes alike),
// one byte more, one byte less.
std::vector<std::string> nameAndNearMisses(const char* name)
{
    std::string upper = name;
    std::string lower = name;
    // The cast to unsigned char is needed because toupper and tolower are undefined for negative
    // values, which plain char can hold.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> names{name, upper, lower, std::string(name) + "S"};
    // A one-letter name has no shorter variant, as that would be empty. For "id" the list is "id",
    // "ID", "id", "idS" and "i"; the repeat does no harm.
    if (name[0] && name[1])
        names.push_back(std::string(name, std::strlen(name) - 1));
    return names;
}

} // namespace

TEST_F(PClassDescriptorTest, NameLookupsAgreeWithAScanOfTheRegistry)
{
    uint32_t elements = 0;
    uint32_t attributes = 0;
    for (const PClassDescriptor* d = PClassDescriptor::getFirstRegistered(); d; d = d->next) {
        // Names with a leading slash are left out, because the look-up answers them with the
        // end-of-children class without a match in the registry, so the scan would disagree.
        if (d->elementName && d->elementName[0] != '/') {
            for (const std::string& name : nameAndNearMisses(d->elementName)) {
                EXPECT_EQ(PClassDescriptor::findByElementName(name.c_str()), scanForElement(name.c_str()))
                    << name;
                ++elements;
            }
        }
        // Asks class d for the row names of each of its ancestors as well as its own, which covers
        // inherited rows and rows hidden by a nearer one.
        for (const PClassDescriptor* owner = d; owner; owner = owner->parent) {
            for (int32_t i = 0; i < owner->attributeCount; ++i) {
                for (const std::string& name : nameAndNearMisses(owner->attributes[i].name)) {
                    EXPECT_EQ(PClassDescriptor::findAttribute(d, name.c_str()),
                              scanForAttribute(d, name.c_str()))
                        << (d->elementName ? d->elementName : "(no element)") << ":" << name;
                    ++attributes;
                }
            }
        }
    }
    // Guards against a pass without any work: with an empty registry the loops would compare
    // nothing.
    EXPECT_GT(elements, 40u);
    EXPECT_GT(attributes, 40u);
}

TEST_F(PClassDescriptorTest, ClassesRegisteredLateAreFoundUntilUnregistered)
{
    // Names alike but for letter case share their hash; a class has two
    // rows of one name (the first counts) and one of its ancestor's names.
    static const PClassAttribute rows[] = {
        {"weight", nullptr, P_ATTRIBUTE_FLOAT},
        {"WEIGHT", nullptr, P_ATTRIBUTE_INT},
        {"weight", nullptr, P_ATTRIBUTE_STRING},
        {"id", nullptr, P_ATTRIBUTE_STRING},
    };
    PClassDescriptor upper("LATECASE", nullptr, TestAlpha::classDescriptor(), rows, 4, 0);
    // Sees only rows[1] and rows[2], so here "weight" must give rows[2], whereas in the first
    // class the same name gives rows[0]. Expectations compare row addresses, not contents.
    PClassDescriptor lower("latecase", nullptr, TestAlpha::classDescriptor(), rows + 1, 2, 0);
    PClassDescriptor mixed("LateCase", nullptr, TestAlpha::classDescriptor(), nullptr, 0, 0);
    PClassDescriptor* late[] = {&upper, &lower, &mixed};
    for (PClassDescriptor* d : late)
        ASSERT_EQ(PClassDescriptor::registerClass(d), 0);

    const PClassAttribute* inherited = PClassDescriptor::findAttribute(TestAlpha::classDescriptor(), "id");
    const struct {
        const char* label;
        const PClassDescriptor* descriptor;
        const char* name;
        const PClassAttribute* expected;
    } cases[] = {
        {"first of a repeated name", &upper, "weight", &rows[0]},
        {"other case", &upper, "WEIGHT", &rows[1]},
        {"own row before the ancestor's", &upper, "id", &rows[3]},
        {"no such case", &upper, "Weight", nullptr},
        {"own rows of the second class", &lower, "weight", &rows[2]},
        {"ancestor's row", &mixed, "id", inherited},
        {"no rows of its own", &mixed, "weight", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PClassDescriptor::findAttribute(c.descriptor, c.name), c.expected) << c.label;
    for (PClassDescriptor* d : late)
        EXPECT_EQ(PClassDescriptor::findByElementName(d->elementName), d) << d->elementName;

    // The middle one goes: its name is no longer found, the others still
    // are, and its rows are still read from the class itself.
    ASSERT_EQ(PClassDescriptor::unregister(&lower), 0);
    EXPECT_EQ(PClassDescriptor::findByElementName("latecase"), nullptr);
    EXPECT_EQ(PClassDescriptor::findByElementName("LATECASE"), &upper);
    EXPECT_EQ(PClassDescriptor::findByElementName("LateCase"), &mixed);
    EXPECT_EQ(PClassDescriptor::findAttribute(&lower, "weight"), &rows[2]);
    EXPECT_EQ(PClassDescriptor::findAttribute(&upper, "WEIGHT"), &rows[1]);

    // A descriptor that has left can be registered again and gets its name back, as nobody took it
    // meanwhile.
    ASSERT_EQ(PClassDescriptor::registerClass(&lower), 0);
    EXPECT_EQ(PClassDescriptor::findByElementName("latecase"), &lower) << "registered again";
    for (PClassDescriptor* d : late)
        ASSERT_EQ(PClassDescriptor::unregister(d), 0);
    for (PClassDescriptor* d : late)
        EXPECT_EQ(PClassDescriptor::findByElementName(d->elementName), nullptr) << d->elementName;
    // Rows remain readable on an unregistered class, and its own "id" still comes before the
    // inherited one.
    EXPECT_EQ(PClassDescriptor::findAttribute(&upper, "id"), &rows[3]);
}

TEST_F(PClassDescriptorTest, ManyClassesComeAndGoWithoutLosingOthers)
{
    // Enough classes to grow the hashed tables several times, half of them
    // sharing hashes by letter case; every other one leaves again.
    static const PClassAttribute rows[] = {{"size", nullptr, P_ATTRIBUTE_INT},
                                           {"SIZE", nullptr, P_ATTRIBUTE_INT}};
    std::vector<std::string> names;
    // Makes 150 pairs that differ only in case: 0 gives MANY000, 1 gives many000, 2 gives MANY001,
    // up to many149 for 299. All names exist before the first c_str() is handed out below, since
    // growing the vector moves the strings.
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, i % 2 ? "many%03d" : "MANY%03d", i / 2);
        names.push_back(name);
    }
    std::vector<std::unique_ptr<PClassDescriptor>> classes;
    for (const std::string& name : names) {
        classes.push_back(std::make_unique<PClassDescriptor>(name.c_str(), nullptr,
                                                             PObject::classDescriptor(), rows, 2, 0));
        ASSERT_EQ(PClassDescriptor::registerClass(classes.back().get()), 0);
    }
    // Removes 0, 3, 6 up to 297, a hundred classes. The step is odd, so it hits upper and lower
    // case names in turn and never both of a pair: MANY000 goes and many000 stays, many001 goes
    // and MANY001 stays.
    for (size_t i = 0; i < classes.size(); i += 3)
        ASSERT_EQ(PClassDescriptor::unregister(classes[i].get()), 0);
    for (size_t i = 0; i < classes.size(); ++i) {
        const bool kept = i % 3 != 0;
        EXPECT_EQ(PClassDescriptor::findByElementName(names[i].c_str()), kept ? classes[i].get() : nullptr)
            << names[i];
        EXPECT_EQ(PClassDescriptor::findAttribute(classes[i].get(), "SIZE"), &rows[1]) << names[i];
    }
    EXPECT_EQ(PClassDescriptor::findByElementName("TESTALPHA"), TestAlpha::classDescriptor());
    // Has to run before the unique pointers free the descriptors. For the hundred removed above it
    // is a second call, so the result is not checked.
    for (size_t i = 0; i < classes.size(); ++i)
        PClassDescriptor::unregister(classes[i].get());
}

TEST_F(PClassDescriptorTest, AReservationBackedAheadIsWaitedForWhenItsDatabaseGoesAtOnce)
{
    // A load that fails right after its reservations destroys the database
    // while the chunk may still be backed on another thread.
    PBlockPool::setPopulateThreshold(64 * 1024);
    const PClassDescriptor* alpha = TestAlpha::classDescriptor();
    // Round 0 destroys the database straight after the reservation, round 1 first makes objects in
    // the reserved space.
    for (int round = 0; round < 2; ++round) {
        PResult result = -1;
        const uint32_t id = PDatabase::createDatabase("populated", nullptr, &result);
        ASSERT_EQ(result, 0);
        PDatabase* database = PDatabase::lookupDatabase(id);
        ASSERT_EQ(PClassDescriptor::reserveObjects(alpha, database, 20000), 0);
        PClassTableEntry* entry = database->getClassEntry(alpha->poolIndex);
        ASSERT_NE(entry->pool, nullptr);
        // Where the platform has no support for populating pages, no job is started and the pool
        // must say so.
        EXPECT_EQ(entry->pool->isPopulating(), PPagePopulator::isSupported());
        if (round == 1) {
            // Objects made while the job runs are whole.
            for (int i = 0; i < 100; ++i) {
                char name[16];
                std::snprintf(name, sizeof(name), "a%d", i);
                TestAlpha* object = static_cast<TestAlpha*>(makeObject(database, alpha, name));
                ASSERT_NE(object, nullptr);
                object->value = i;
            }
            // Reads one of the hundred values back by name, which would fail if the job had
            // disturbed memory already in use.
            EXPECT_EQ(static_cast<TestAlpha*>(database->findObject("a42"))->value, 42);
        }
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(id);
    }
    // The threshold is a static setting that outlasts this test, so the default is put back for
    // the others.
    PBlockPool::setPopulateThreshold(PBlockPool::kDefaultPopulateThreshold);
}
