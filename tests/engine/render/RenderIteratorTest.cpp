// Typed class walks over the render classes of a database.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "RenderFixtures.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PDynamicIndexSource.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"

// This file's own names, apart from those of the files built with it.
namespace renderiteratortest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Gathers the names of the objects a walk over T visits. The set makes the order of the walk
// irrelevant, but it also merges equal names, so the objects need distinct ones.
template <class T> std::set<std::string> walk(PDatabase* database)
{
    std::set<std::string> names;
    for (PDatabaseListableIterator<T> it(database); it.isValid(); it.preIncrement())
        names.insert(it.current()->getName());
    return names;
}

} // namespace

TEST(RenderIterators, BoundObjectsAndTexturesWithTheirSubclasses)
{
    ScopedDatabase database("Walks");
    EXPECT_TRUE(walk<PRenderInterfaceBound>(database.get()).empty());
    PDatabaseListableIterator<PTexture> none(database.get());
    EXPECT_FALSE(none.isValid()) << "no texture: invalid at once";

    make<PTexture>(database.get(), "texture");
    make<PCubeMapTexture>(database.get(), "cube");
    make<PDataBlock>(database.get(), "block");
    make<PRenderIndexSource>(database.get(), "indices");
    make<PDynamicIndexSource>(database.get(), "dynamic");
    make<PRenderStream>(database.get(), "stream");
    make<PRenderDataSource>(database.get(), "source");
    make<TestBound>(database.get(), "testBound");

    // A walk takes in subclasses: the cube map counts as a texture and the dynamic indices as an
    // index source. "stream" and "source" are left out because they are not bound objects.
    EXPECT_EQ(walk<PRenderInterfaceBound>(database.get()),
              (std::set<std::string>{"texture", "cube", "block", "indices", "dynamic", "testBound"}));
    EXPECT_EQ(walk<PTexture>(database.get()), (std::set<std::string>{"texture", "cube"}));
    EXPECT_EQ(walk<PRenderIndexSource>(database.get()), (std::set<std::string>{"indices", "dynamic"}));
}

// Three blocks are enough for each case: one deleted under the walk, one deleted elsewhere, and
// one left for the walk to stand on until it ends.
TEST(RenderIterators, RemovingTheCurrentObjectMovesTheWalkOn)
{
    ScopedDatabase database("WalkRemoval");
    for (const char* name : {"a", "b", "c"})
        make<PDataBlock>(database.get(), name);
    std::set<std::string> seen;
    {
        PDatabaseListableIterator<PDataBlock> it(database.get());
        ASSERT_TRUE(it.isValid());
        PDataBlock* first = it.current();
        // The name is taken before the delete. Afterwards first serves only as an address to
        // compare with and must not be dereferenced.
        seen.insert(first->getName());
        delete first;
        ASSERT_TRUE(it.isValid()) << "stepped onto the next block";
        EXPECT_NE(it.current(), first);
        PDataBlock* standing = it.current();
        // Removing another object leaves the walk where it stands.
        PDataBlock* other = nullptr;
        // Two blocks are left, so a second walk finds the one that it does not stand on. The
        // delete waits until that second walk has ended, which leaves it as the only walk in this
        // test to be told of the removal.
        for (PDatabaseListableIterator<PDataBlock> look(database.get()); look.isValid();
             look.preIncrement()) {
            if (look.current() != standing)
                other = look.current();
        }
        ASSERT_NE(other, nullptr);
        delete other;
        EXPECT_EQ(it.current(), standing);
        seen.insert(standing->getName());
        // Only the standing block remains, so stepping past it returns null and ends the walk.
        EXPECT_EQ(it.preIncrement(), nullptr);
        EXPECT_FALSE(it.isValid());
    }
    // The walk is gone: removing objects now reaches no monitor.
    for (PDatabaseListableIterator<PDataBlock> it(database.get()); it.isValid();)
        delete it.current();
    // The names are those of the first and the standing block; the third block was deleted without
    // this walk ever reaching it.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(PDatabaseListableIteratorBase::linkToObject(nullptr), nullptr);
}

} // namespace renderiteratortest
