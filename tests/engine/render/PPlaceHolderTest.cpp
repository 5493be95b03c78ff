// Place holders and segment sets: scene-file and clone round trips, missing
// parts refused, segment ownership, and shrinking a set deleting the
// segments it drops.
#include "engine/render/scene/PPlaceHolder.h"

#include <gtest/gtest.h>

#include <string>

#include "RenderFixtures.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/scene/PSegmentSet.h"

// This file's own names, apart from those of the files built with it.
namespace pplaceholdertest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Replaces only the first match of from. When from does not occur the result is an empty string,
// so a caller can tell an edit that never happened from a damaged file.
std::string edited(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

class PPlaceHolderTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }
};

} // namespace

TEST_F(PPlaceHolderTest, PlaceHoldersRoundTripAndNeedTheirTransform)
{
    ScopedDatabase database;
    // The rotation makes col[1].z non-zero, so a clone left with an identity transform fails the
    // check on that element.
    Matrix4 transform = Matrix4::constructRotationX(0.5f);
    transform.setTranslation(Vector3::constructXYZ(1, 2, 3));
    const PClassDescriptor* kinds[] = {PPlaceHolder::classDescriptor(), PPlaceHolderPoint::classDescriptor(),
                                       PPlaceHolderCube::classDescriptor(),
                                       PPlaceHolderSphere::classDescriptor()};
    // The index ties name, class and sizeX together: holder2 is kinds[2], the cube, with sizeX 2.
    // The checks after loading rebuild their expected values from the same index.
    for (int i = 0; i < 4; ++i) {
        auto* holder = static_cast<PPlaceHolder*>(
            makeObject(database.get(), kinds[i], ("holder" + std::to_string(i)).c_str()));
        ASSERT_NE(holder, nullptr);
        holder->setTransform(transform);
        holder->setSize(float(i), 2.5f, 4.0f);
    }
    auto* original = static_cast<PPlaceHolder*>(database->findObject("holder2"));
    // The entry refers to another object of the database; the clone has to refer to that same
    // holder0, not to a duplicate of it.
    ASSERT_EQ(original->addUserData(database->findObject("holder0"), nullptr), P_OK);
    PResult result = P_OK;
    auto* copy = static_cast<PPlaceHolder*>(original->clone(nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getType(), PPlaceHolderCube::classDescriptor());
    EXPECT_FLOAT_EQ(copy->getSizeX(), 2.0f);
    EXPECT_FLOAT_EQ(copy->getTransform().col[1].z, transform.col[1].z);
    EXPECT_EQ(copy->getFirstUserData(), database->findObject("holder0"));
    EXPECT_EQ(copy->getNextUserData(copy->getFirstUserData()), nullptr) << "one copy of each user-data entry";
    delete copy;

    for (bool binary : {false, true}) {
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), saveDatabase(database.get(), binary)), P_OK);
        for (int i = 0; i < 4; ++i) {
            auto* holder =
                static_cast<PPlaceHolder*>(loaded->findObject(("holder" + std::to_string(i)).c_str()));
            ASSERT_NE(holder, nullptr);
            // The cast to the base class succeeds for all four kinds, so only this comparison
            // shows that the loader recreated the exact class.
            EXPECT_EQ(holder->getType(), kinds[i]);
            EXPECT_FLOAT_EQ(holder->getSizeX(), float(i));
            EXPECT_FLOAT_EQ(holder->getSizeY(), 2.5f);
            EXPECT_FLOAT_EQ(holder->getSizeZ(), 4.0f);
            // All sixteen elements are compared, so that a loss in either the rotation or the
            // translation shows.
            for (int c = 0; c < 4; ++c) {
                EXPECT_FLOAT_EQ(holder->getTransform().col[c].x, transform.col[c].x);
                EXPECT_FLOAT_EQ(holder->getTransform().col[c].y, transform.col[c].y);
                EXPECT_FLOAT_EQ(holder->getTransform().col[c].z, transform.col[c].z);
                EXPECT_FLOAT_EQ(holder->getTransform().col[c].w, transform.col[c].w);
            }
        }
    }

    // The text form is used because the damage is done by string search. The loop above has
    // already loaded this form undamaged.
    const std::string text = saveDatabase(database.get(), false);
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } kDamage[] = {
        {"no transform", "<PLACEHOLDERTRANSFORM", "<PLACEHOLDERXFORM"},
        {"no sizeY", "sizeY=", "sizeQ="},
    };
    // Only the first match is changed, so one bad holder among the four must fail the whole load.
    for (const auto& d : kDamage) {
        SCOPED_TRACE(d.label);
        const std::string damaged = edited(text, d.from, d.to);
        ASSERT_FALSE(damaged.empty()) << text;
        ScopedDatabase refused("Refused");
        EXPECT_NE(loadDatabase(refused.get(), damaged), P_OK);
    }
}

// One set is taken through the counts 0, 1, 3, 1 and 0, and each step relies on the segments and
// owners left by the one before.
TEST_F(PPlaceHolderTest, SegmentSetsOwnTheirSegments)
{
    ScopedDatabase database;
    PSegmentSet* set = make<PSegmentSet>(database.get(), "set");
    PRenderDataSource* first = make<PRenderDataSource>(database.get(), "first");
    // A new set has no slots, so even index 0 is out of range until a count is set. The refused
    // call leaves first free to be set below.
    EXPECT_EQ(set->setSegment(0, first), P_OUT_OF_RANGE);
    ASSERT_EQ(set->setSegmentCount(1), P_OK);
    EXPECT_TRUE(set->isInline());
    ASSERT_EQ(set->setSegment(0, first), P_OK);
    EXPECT_EQ(first->getOwner(), set);
    ASSERT_EQ(set->setSegmentCount(3), P_OK);
    EXPECT_FALSE(set->isInline());
    // Growing from 1 to 3 keeps the segment already set and leaves the new slots null.
    EXPECT_EQ(set->getSegment(0), first);
    EXPECT_EQ(set->getSegment(2), nullptr);
    // A segment that has an owner is refused even by the set that owns it, so it can never fill
    // two slots. Slot 1 stays free for second.
    EXPECT_EQ(set->setSegment(1, first), P_INVALID_ARGUMENT) << "owned already";
    PRenderDataSource* second = make<PRenderDataSource>(database.get(), "second");
    PRenderDataSource* third = make<PRenderDataSource>(database.get(), "third");
    ASSERT_EQ(set->setSegment(1, second), P_OK);
    ASSERT_EQ(set->setSegment(2, third), P_OK);

    // Replacing a segment hands the old one back without deleting it.
    PRenderDataSource* spare = make<PRenderDataSource>(database.get(), "spare");
    ASSERT_EQ(set->setSegment(2, spare), P_OK);
    // With no owner, third is out of reach of the later shrink, which deletes only second and
    // spare.
    EXPECT_EQ(third->getOwner(), nullptr);
    EXPECT_EQ(database->findObject("third"), third);

    // Round trip with three segments, then with the shrunk set.
    for (bool binary : {false, true}) {
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), saveDatabase(database.get(), binary)), P_OK);
        auto* copy = static_cast<PSegmentSet*>(loaded->findObject("set"));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->getSegmentCount(), 3u);
        EXPECT_STREQ(copy->getSegment(1)->getName(), "second");
        // The owner must be the loaded set, which shows that loading restores ownership and not
        // just the list of segments.
        EXPECT_EQ(copy->getSegment(1)->getOwner(), copy);
    }

    // Shrinking keeps the first and deletes the ones it drops.
    ASSERT_EQ(set->setSegmentCount(1), P_OK);
    EXPECT_TRUE(set->isInline());
    EXPECT_EQ(set->getSegment(0), first);
    // The pointers second and spare dangle after the shrink, so the deletion is checked by name
    // and neither pointer may be used again.
    EXPECT_EQ(database->findObject("second"), nullptr);
    EXPECT_EQ(database->findObject("spare"), nullptr);
    EXPECT_EQ(database->findObject("first"), first);

    PResult result = P_OK;
    auto* clone = static_cast<PSegmentSet*>(set->clone(nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->getSegmentCount(), 1u);
    ASSERT_NE(clone->getSegment(0), nullptr);
    // Since a segment has a single owner, cloning the set must copy its segment as well; sharing
    // first would leave two sets claiming it.
    EXPECT_NE(clone->getSegment(0), first);
    EXPECT_EQ(clone->getSegment(0)->getOwner(), clone);

    ASSERT_EQ(set->setSegmentCount(0), P_OK);
    EXPECT_EQ(database->findObject("first"), nullptr);
    ScopedDatabase empty("Empty");
    // This load also serves as the control for the damaged file below: the same set with its true
    // count of 0 is accepted.
    ASSERT_EQ(loadDatabase(empty.get(), saveDatabase(database.get(), false)), P_OK);
    auto* emptyCopy = static_cast<PSegmentSet*>(empty->findObject("set"));
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(emptyCopy->getSegmentCount(), 0u);

    // A count above the segments written is refused.
    const std::string text = saveDatabase(database.get(), false);
    // The set now has no segments, so a count of 1 promises one that the file does not hold.
    const std::string damaged = edited(text, "segmentCount=\"0\"", "segmentCount=\"1\"");
    ASSERT_FALSE(damaged.empty()) << text;
    ScopedDatabase refused("Refused");
    EXPECT_NE(loadDatabase(refused.get(), damaged), P_OK);
}

} // namespace pplaceholdertest
