/*
 * Checks how objects get, change and lose names in their database, how owners are set, and how
 * clones are made. The fixture's makeObject gives an object that is already entered, while the
 * database's createObject gives one that is not. Such an object enters through addObject or
 * through its first successful setName. Several tests look at the state after a refused call as
 * well, since a refusal must leave the object as it was.
 */
#include "engine/core/objects/PObject.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ObjectFixtures.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PHashName.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PObjectTest : public DatabaseTest {};

} // namespace

TEST_F(PObjectTest, SetNameResults)
{
    PDatabase* database = makeDatabase("names");
    PObject* first = makeObject(database, TestAlpha::classDescriptor(), "first");
    makeObject(database, TestAlpha::classDescriptor(), "second");

    EXPECT_EQ(first->setName(nullptr), 1);
    // Setting the name an object already has succeeds; it must not be mistaken for a clash with
    // itself.
    EXPECT_EQ(first->setName("first"), 0);
    EXPECT_EQ(first->setName("second"), 18);
    EXPECT_STREQ(first->getName(), "first");
    EXPECT_EQ(database->findObject("first"), first) << "still entered under its old name";

    EXPECT_EQ(first->setName("renamed"), 0);
    EXPECT_EQ(database->findObject("first"), nullptr);
    EXPECT_EQ(database->findObject("renamed"), first);
    // The rename moved the entry rather than adding one: still two objects.
    EXPECT_EQ(database->getObjectCount(), 2u);
}

TEST_F(PObjectTest, ConstructorLeavesTakenNameUnnamed)
{
    PDatabase* database = makeDatabase("constructor");
    makeObject(database, TestAlpha::classDescriptor(), "taken");
    PResult result = -1;
    // The constructor cannot report failure, so it leaves the object without a name. createObject
    // notices this, deletes the object and returns 13. A null name is a different error, 1.
    EXPECT_EQ(database->createObject(TestAlpha::classDescriptor(), "taken", &result), nullptr);
    EXPECT_EQ(result, 13) << "an object that could not take its name is deleted";
    EXPECT_EQ(database->createObject(TestAlpha::classDescriptor(), nullptr, &result), nullptr);
    EXPECT_EQ(result, 1);
}

TEST_F(PObjectTest, PlaceholderNameIsSharedNotCopied)
{
    PDatabase* database = makeDatabase("placeholder");
    PResult result = -1;
    PObject* loading = database->createObject(TestAlpha::classDescriptor(), "objectBeingLoaded", &result);
    ASSERT_NE(loading, nullptr);
    // Compares addresses, not text. The name was passed as a literal of its own, so the object
    // must have recognised the text and switched to the shared constant.
    EXPECT_EQ(loading->getName(), PObject::kObjectBeingLoaded);
    EXPECT_EQ(loading->getNameHash(), hashName("objectBeingLoaded", 0));
    EXPECT_EQ(database->addObject(loading), 0);
    EXPECT_EQ(loading->setName("loaded"), 0);
    EXPECT_STREQ(loading->getName(), "loaded");
}

TEST_F(PObjectTest, AnObjectNotYetEnteredEntersUnderItsNewNameOrKeepsItsOld)
{
    PDatabase* database = makeDatabase("entering");
    makeObject(database, TestAlpha::classDescriptor(), "taken");
    PResult result = -1;
    PObject* loading =
        database->createObject(TestAlpha::classDescriptor(), PObject::kObjectBeingLoaded, &result);
    ASSERT_NE(loading, nullptr);

    // A taken name leaves the object as it was: placeholder, not entered.
    EXPECT_EQ(loading->setName("taken"), 18);
    EXPECT_EQ(loading->getName(), PObject::kObjectBeingLoaded);
    EXPECT_EQ(database->getObjectCount(), 1u);
    EXPECT_FALSE(database->hasObjectNamed(PObject::kObjectBeingLoaded));

    // No addObject is needed: the successful rename also enters the object, and the count goes
    // from 1 to 2.
    EXPECT_EQ(loading->setName("loaded"), 0);
    EXPECT_EQ(database->findObject("loaded"), loading);
    EXPECT_EQ(database->getObjectCount(), 2u);

    // An object entered under the placeholder itself is found by it, and
    // no longer once it is renamed.
    PObject* second =
        database->createObject(TestAlpha::classDescriptor(), PObject::kObjectBeingLoaded, &result);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(database->addObject(second), 0);
    EXPECT_TRUE(database->hasObjectNamed(PObject::kObjectBeingLoaded));
    // An object made to be loaded still takes the placeholder then, but
    // cannot enter under it while the other holds it.
    PObject* third =
        database->createObject(TestAlpha::classDescriptor(), PObject::kObjectBeingLoaded, &result);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(database->addObject(third), P_DUPLICATE_NAME);
    EXPECT_EQ(database->findObject(PObject::kObjectBeingLoaded), second);
    // It was refused by the database and so is still the test's to delete.
    delete third;
    EXPECT_EQ(second->setName("second"), 0);
    EXPECT_FALSE(database->hasObjectNamed(PObject::kObjectBeingLoaded));
}

TEST_F(PObjectTest, OwnerLoopsAndForeignOwnersAreRefused)
{
    PDatabase* database = makeDatabase("owners");
    PDatabase* other = makeDatabase("owners2");
    PObject* a = makeObject(database, TestAlpha::classDescriptor(), "a");
    PObject* b = makeObject(database, TestAlpha::classDescriptor(), "b");
    PObject* c = makeObject(database, TestAlpha::classDescriptor(), "c");
    PObject* foreign = makeObject(other, TestAlpha::classDescriptor(), "f");
    EXPECT_EQ(b->setOwner(a), 0);
    EXPECT_EQ(c->setOwner(b), 0);
    EXPECT_EQ(a->setOwner(a), 5);
    // At this point c belongs to b and b to a, so making c the owner of a would close a circle.
    // Finding it takes a walk up the whole chain, not just a look at the direct owner.
    EXPECT_EQ(a->setOwner(c), 5);
    EXPECT_EQ(a->setOwner(foreign), 5);
    // Three refused calls have left no owner behind. Setting a null owner, as below, is allowed
    // and clears it.
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_EQ(c->setOwner(nullptr), 0);
}

TEST_F(PObjectTest, UnnamedObjectsGetUniqueNames)
{
    PDatabase* database = makeDatabase("unnamed");
    {
        // The block keeps the name object alive until the new object has been entered under that
        // name.
        PUniqueObjectName name(database, "unnamedObject");
        ASSERT_NE(name.getName(), nullptr);
        EXPECT_STREQ(name.getName(), "unnamedObject") << "a free name is used as it stands";
        makeObject(database, TestAlpha::classDescriptor(), name.getName());
    }
    for (int i = 0; i < 3; ++i) {
        PUniqueObjectName name(database, "unnamedObject");
        ASSERT_NE(name.getName(), nullptr);
        EXPECT_EQ(std::strncmp(name.getName(), "unnamedObject", 13), 0);
        // 13 is the length of "unnamedObject", so this points at what was appended. It has to be
        // non-empty and made of the sixteen letters A to P only.
        const char* suffix = name.getName() + 13;
        EXPECT_GT(std::strlen(suffix), 0u);
        for (const char* c = suffix; *c; ++c)
            EXPECT_TRUE(*c >= 'A' && *c <= 'P') << name.getName();
        makeObject(database, TestAlpha::classDescriptor(), name.getName());
    }
    // One object with the plain name and three with suffixes. A repeated name would have failed to
    // enter.
    EXPECT_EQ(database->getObjectCount(), 4u);

    PUniqueObjectName formatted(database, "node%d_%s", 7, "x");
    EXPECT_STREQ(formatted.getName(), "node7_x");
    // The tag selects the constructor that takes the text as it is. Formatted, the %s would read
    // an argument that was never passed.
    PUniqueObjectName literal(database, PLiteralName{}, "100%s");
    EXPECT_STREQ(literal.getName(), "100%s") << "a literal name is never formatted";
    // At 300 characters the name tests that long names come back whole and are not cut to some
    // fixed length. The comparison with the string is by content.
    std::string longName(300, 'n');
    PUniqueObjectName onHeap(database, PLiteralName{}, longName.c_str());
    EXPECT_EQ(onHeap.getName(), longName);
}

TEST_F(PObjectTest, CloneMakesUniquelyNamedEnteredCopy)
{
    PDatabase* database = makeDatabase("clones");
    PObject* original = makeObject(database, TestAlphaOne::classDescriptor(), "orig");
    // Set to a non-default value before cloning, so that finding it on the copy proves that it was
    // carried over.
    original->setNoSave(true);
    PResult result = -1;
    PObject* copy = original->clone(nullptr, &result);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(copy->getType(), TestAlphaOne::classDescriptor());
    // Names are unique within a database, so the copy cannot share its original's name. It is
    // already entered under its new one, with no addObject call.
    EXPECT_NE(std::strcmp(copy->getName(), "orig"), 0);
    EXPECT_EQ(database->findObject(copy->getName()), copy);
    EXPECT_TRUE(copy->getNoSave());

    PObject* plain = PClassDescriptor::createObject(noCreateClass(), database, "n", &result);
    EXPECT_EQ(plain, nullptr);
}
