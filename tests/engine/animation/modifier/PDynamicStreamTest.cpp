/*
 * Takes a dynamic stream set through growing, shrinking and destruction, with and without a shared
 * data block. The results are read back from the streams, the block and the database, whose object
 * count shows whether replaced streams really left it. Each database is declared before the owner
 * and the set, so it is destroyed after them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ModifierFixtures.h"
#include "engine/animation/modifier/PDynamicStream.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"

using namespace Zaviz;

namespace {

TEST(DynamicStreamSet, GrowingRemakesEveryStreamOnTheSharedBlockAndShrinkingKeepsTheBlock)
{
    modifiertest::ScopedDatabase db("dynamicStreamSet");
    PDatabase* database = db.get();
    PRenderDataSource owner(database, "owner");
    PDynamicStreamSet set;

    ASSERT_EQ(set.resize(&owner, 2, true), P_OK);
    PDataBlock* block = set.getDataBlock();
    ASSERT_NE(block, nullptr);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that allows a suffix in the name.
    EXPECT_EQ(std::string(block->getName()).rfind("dynamicBlock", 0), 0u);
    EXPECT_FALSE(block->getAutomaticBind());
    EXPECT_TRUE(block->getNoSave());
    EXPECT_EQ(block->getOwner(), &owner);

    ASSERT_EQ(set.resize(&owner, 3, true), P_OK);
    EXPECT_EQ(set.getDataBlock(), block);
    EXPECT_EQ(block->getStreamCount(), 3u);
    std::set<std::string> names;
    for (uint32_t i = 0; i < 3; ++i) {
        PDynamicStream* stream = set.getStream(i);
        ASSERT_NE(stream, nullptr);
        names.insert(stream->getName());
        EXPECT_EQ(std::string(stream->getName()).rfind("dynamicStream", 0), 0u);
        EXPECT_EQ(stream->getDataBlock(), block);
        EXPECT_EQ(stream->getSubStream(), int32_t(i));
        EXPECT_EQ(stream->getOwner(), &owner);
        EXPECT_TRUE(stream->getNoSave());
        EXPECT_EQ(database->findObject(stream->getName()), stream);
    }
    // A std::set drops repeats, so three entries prove that the names differ, which the lookup by
    // name above depends on.
    EXPECT_EQ(names.size(), 3u);
    // The two old streams went: the block and three streams are left.
    EXPECT_EQ(database->getObjectCount(), 4u);

    // Zero streams still leaves the block, hence one object in the count; destroy is what removes
    // it.
    ASSERT_EQ(set.resize(&owner, 0, true), P_OK);
    EXPECT_EQ(set.getCount(), 0u);
    EXPECT_EQ(set.getDataBlock(), block);
    EXPECT_EQ(block->getStreamCount(), 0u);
    EXPECT_EQ(database->getObjectCount(), 1u);

    set.destroy();
    EXPECT_EQ(database->getObjectCount(), 0u);
}

TEST(DynamicStreamSet, WithoutBlockTheStreamsStayUnbound)
{
    modifiertest::ScopedDatabase db("dynamicStreamSetNoBlock");
    PRenderDataSource owner(db.get(), "owner");
    PDynamicStreamSet set;
    ASSERT_EQ(set.resize(&owner, 2, false), P_OK);
    EXPECT_EQ(set.getDataBlock(), nullptr);
    EXPECT_EQ(set.getStream(1)->getDataBlock(), nullptr);
    // With two streams, index 2 is one past the end and gives null.
    EXPECT_EQ(set.getStream(2), nullptr);
    ASSERT_EQ(set.resize(&owner, 2, false), P_OK);
}

} // namespace
