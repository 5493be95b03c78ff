// Skin nodes, joints and skeletons: the palette and bounds the skin update
// computes, the sibling order joints and skin nodes keep, the skeleton's
// checks, and scene-file round trips.
#include "engine/render/scene/PSkinNode.h"

#include <gtest/gtest.h>

#include <string>

#include "RenderFixtures.h"
#include "engine/render/scene/PBundleNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PSkeleton.h"

// This file's own names, apart from those of the files built with it.
namespace pskinnodetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// SetUp runs before the body of each TEST_F below, so the render engine is started before a test
// opens its database or makes a node.
class PSkinNodeTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }
};

// Matrices hold their axes in columns 0 to 2 and the offset in column 3, whose w stays 1.
// Assigning col[3] therefore replaces the offset and leaves the rotation part alone, which the
// tests below also rely on.
Matrix4 translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::constructIdentity();
    m.col[3] = Vector4::constructXYZW(x, y, z, 1.0f);
    return m;
}

// Compares the sixteen elements with a tolerance, since rotations and changes of space leave
// rounding errors: the cosine of 1.5707963 is tiny but not exactly zero. A failure prints the
// column it happened in.
void expectMatrixNear(const Matrix4& got, const Matrix4& want)
{
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(got.col[c].x, want.col[c].x, 1e-5f) << c;
        EXPECT_NEAR(got.col[c].y, want.col[c].y, 1e-5f) << c;
        EXPECT_NEAR(got.col[c].z, want.col[c].z, 1e-5f) << c;
        EXPECT_NEAR(got.col[c].w, want.col[c].w, 1e-5f) << c;
    }
}

void expectVectorNear(const Vector3& got, float x, float y, float z)
{
    EXPECT_NEAR(got.x, x, 1e-5f);
    EXPECT_NEAR(got.y, y, 1e-5f);
    EXPECT_NEAR(got.z, z, 1e-5f);
}

} // namespace

// A skin with no joints has nothing to build bounds from, so the box set by hand must survive the
// update. The offset of 5 in x would show up if the box were wrongly carried through the skin's
// world matrix.
TEST_F(PSkinNodeTest, WithoutJointsTheUpdateChangesNothing)
{
    ScopedDatabase db("skinEmpty");
    PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
    ASSERT_NE(skin, nullptr);
    skin->setBounds(Vector3::constructXYZ(-1, -2, -3), Vector3::constructXYZ(1, 2, 3));
    skin->setWorldMatrix(translation(5, 0, 0));
    skin->updateSkin();
    expectVectorNear(skin->getBoundsMin(), -1, -2, -3);
    expectVectorNear(skin->getBoundsMax(), 1, 2, 3);
    EXPECT_EQ(skin->getPaletteMatrix(0), nullptr);
}

TEST_F(PSkinNodeTest, PaletteAndBoundsFollowTheJoints)
{
    ScopedDatabase db("skinJoints");
    PBundleNode* root = make<PBundleNode>(db.get(), "root");
    PJointNode* hip = make<PJointNode>(db.get(), "hip");
    PJointNode* knee = make<PJointNode>(db.get(), "knee");
    PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
    PSkeleton* skeleton = make<PSkeleton>(db.get(), "skeleton");
    ASSERT_TRUE(root && hip && knee && skin && skeleton);
    ASSERT_EQ(root->addChild(skin), P_OK);
    // The skin is already a child when the hip arrives; the update must work whichever of them was
    // added first.
    ASSERT_EQ(root->addChild(hip), P_OK);
    ASSERT_EQ(hip->addChild(knee), P_OK);

    // The skin sits at x = 1; the hip at (0, 2, 0) in the root, the knee a
    // quarter turn about z and 3 down from the hip.
    skin->setWorldMatrix(translation(1, 0, 0));
    // The hip hangs from a root whose transform is not set here, so its offset is also the
    // expected world position.
    hip->setLocalTransform(translation(0, 2, 0));
    Matrix4 kneeLocal = Matrix4::constructRotation(1.5707963f, Vector3::constructXYZ(0, 0, 1));
    // Overwrites the offset column only, keeping the quarter turn. The knee's origin ends up at y
    // = 2 - 3 = -1 in the root.
    kneeLocal.col[3] = Vector4::constructXYZW(0, -3, 0, 1);
    knee->setLocalTransform(kneeLocal);
    hip->setBounds(Vector3::constructXYZ(0, 0, 0), Vector3::constructXYZ(1, 1, 1));
    // Boxes are given in the joint's own space. The knee's is longer in x than in y, so a missing
    // turn would change the merged bounds.
    knee->setBounds(Vector3::constructXYZ(0, 0, 0), Vector3::constructXYZ(2, 1, 1));

    // The joint count comes first because it fixes which indices setJoint accepts: with 2, slots 0
    // and 1 are valid and 2 is refused.
    ASSERT_EQ(skin->setJointCount(2), P_OK);
    // Before any update the palette reads as identities.
    expectMatrixNear(*skin->getPaletteMatrix(1), Matrix4::constructIdentity());
    ASSERT_EQ(skin->setJoint(0, hip, nullptr), P_OK);
    ASSERT_EQ(skin->setJoint(1, knee, nullptr), P_OK);
    EXPECT_EQ(skin->setJoint(2, knee, nullptr), P_OUT_OF_RANGE);
    // The skeleton is sized before it is linked, because setSkeleton refuses one with fewer
    // matrices than the skin has joints.
    ASSERT_EQ(skeleton->setMatrixCount(2), P_OK);
    ASSERT_EQ(skin->setSkeleton(skeleton, nullptr), P_OK);

    skin->setTraversalStamp(42);
    // The test gives the joints local transforms only and runs no traversal of its own, so
    // updateSkin itself has to bring their world matrices up to date for the stamp set above.
    skin->updateSkin();
    // Palette: the joints' worlds seen from the skin (x shifted by -1).
    expectMatrixNear(*skin->getPaletteMatrix(0), translation(-1, 2, 0));
    // Neither the hip nor the skin is turned, so the knee keeps its own rotation. Only the offset
    // changes: x = 0 - 1 = -1 and y = 2 - 3 = -1.
    Matrix4 kneeInSkin = kneeLocal;
    kneeInSkin.col[3] = Vector4::constructXYZW(-1, -1, 0, 1);
    expectMatrixNear(*skin->getPaletteMatrix(1), kneeInSkin);
    // Hip box: (-1..0, 2..3, 0..1); knee box turned: x -> y, y -> -x, so
    // (-2..-1, -1..1, 0..1).
    expectVectorNear(skin->getBoundsMin(), -2, -1, 0);
    // The union of both boxes: x and y start at the knee's -2 and -1, while they end at the hip's
    // 0 and 3.
    expectVectorNear(skin->getBoundsMax(), 0, 3, 1);

    // Fixed bounds: the two corners through the pivot into the skin.
    PBundleNode* pivot = make<PBundleNode>(db.get(), "pivot");
    ASSERT_NE(pivot, nullptr);
    // The pivot has no parent, so its local transform serves as its world. The corners become (-1,
    // -1, 4) and (1, 1, 6) there, then move by -1 in x into the skin's space.
    pivot->setLocalTransform(translation(0, 0, 5));
    ASSERT_EQ(skin->setFixedBounds(pivot, Vector3::constructXYZ(-1, -1, -1), Vector3::constructXYZ(1, 1, 1),
                                   nullptr),
              P_OK);
    // Zero makes the update use the fixed box in place of the joints' boxes. The z range of 4 to 6
    // tells them apart, as the joints' boxes span only 0 to 1.
    skin->setUpdateBounds(0);
    skin->updateSkin();
    expectVectorNear(skin->getBoundsMin(), -2, -1, 4);
    expectVectorNear(skin->getBoundsMax(), 0, 1, 6);
}

TEST_F(PSkinNodeTest, AJointAtTheSkinGivesTheIdentityAndItsOwnBounds)
{
    ScopedDatabase db("skinIdentity");
    PJointNode* joint = make<PJointNode>(db.get(), "joint");
    PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
    ASSERT_TRUE(joint && skin);
    // Turned as well as moved, so the identity comes out only if both the rotation and the offset
    // of the skin's world are undone.
    Matrix4 world = Matrix4::constructRotationY(0.75f);
    world.col[3] = Vector4::constructXYZW(3, 4, 5, 1);
    joint->setLocalTransform(world);
    skin->setWorldMatrix(world);
    joint->setBounds(Vector3::constructXYZ(-1, 0, 2), Vector3::constructXYZ(1, 3, 4));
    // A stamp the joint does not carry yet: its world is brought up to date.
    skin->setTraversalStamp(7);
    ASSERT_EQ(skin->setJointCount(1), P_OK);
    ASSERT_EQ(skin->setJoint(0, joint, nullptr), P_OK);
    skin->updateSkin();
    expectMatrixNear(*skin->getPaletteMatrix(0), Matrix4::constructIdentity());
    // The box must come back unchanged. Turning it into a world-aligned box first and then back
    // into the skin's space would enlarge it, so the joint's box has to go through the combined
    // matrix in one step.
    expectVectorNear(skin->getBoundsMin(), -1, 0, 2);
    expectVectorNear(skin->getBoundsMax(), 1, 3, 4);
}

TEST_F(PSkinNodeTest, SkinNodesStayBehindTheirSiblingJoints)
{
    ScopedDatabase db("skinOrder");
    PBundleNode* parent = make<PBundleNode>(db.get(), "parent");
    PJointNode* joint = make<PJointNode>(db.get(), "joint");
    PJointNode* joint2 = make<PJointNode>(db.get(), "joint2");
    PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
    PBundleNode* plain = make<PBundleNode>(db.get(), "plain");
    ASSERT_TRUE(parent && joint && joint2 && skin && plain);
    // Skin first: later joints still go in front of it; a plain node added
    // last goes first as usual, and a joint added after it goes before it.
    ASSERT_EQ(parent->addChild(skin), P_OK);
    // The child list grows as follows: skin; joint, skin; plain, joint, skin; and with joint2
    // below: joint2, plain, joint, skin.
    ASSERT_EQ(parent->addChild(joint), P_OK);
    ASSERT_EQ(parent->addChild(plain), P_OK);
    EXPECT_EQ(parent->getFirstChild(), plain);
    EXPECT_EQ(parent->getLastChild(), skin);
    ASSERT_EQ(parent->addChild(joint2), P_OK);
    EXPECT_EQ(parent->getFirstChild(), joint2);
    EXPECT_EQ(parent->getLastChild(), skin);
    // Joint first, then the skin: the skin moves behind the joint.
    PBundleNode* other = make<PBundleNode>(db.get(), "other");
    ASSERT_NE(other, nullptr);
    // Both nodes are still children of the first parent here; addChild takes them over without a
    // separate removal.
    ASSERT_EQ(other->addChild(joint), P_OK);
    ASSERT_EQ(other->addChild(skin), P_OK);
    EXPECT_EQ(other->getFirstChild(), joint);
    EXPECT_EQ(joint->getNextSibling(), skin);
}

TEST_F(PSkinNodeTest, SkeletonCountsAreChecked)
{
    ScopedDatabase db("skinSkeleton");
    PSkeleton* three = make<PSkeleton>(db.get(), "three");
    PSkeleton* four = make<PSkeleton>(db.get(), "four");
    PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
    ASSERT_TRUE(three && four && skin);
    ASSERT_EQ(three->setMatrixCount(3), P_OK);
    ASSERT_EQ(four->setMatrixCount(4), P_OK);
    EXPECT_EQ(three->setMatrix(3, translation(1, 1, 1)), P_OUT_OF_RANGE);
    // Puts something other than the identity in the last slot, so that the check after shrinking
    // and growing can tell a refilled slot from a stale one.
    ASSERT_EQ(three->setMatrix(2, translation(1, 2, 3)), P_OK);
    // Shrinking keeps the storage; growing again fills identities.
    ASSERT_EQ(three->setMatrixCount(2), P_OK);
    // Reads are limited by the current count, even though the storage behind slot 2 is kept.
    EXPECT_EQ(three->getInverseBindMatrix(2), nullptr);
    ASSERT_EQ(three->setMatrixCount(3), P_OK);
    expectMatrixNear(*three->getInverseBindMatrix(2), Matrix4::constructIdentity());

    ASSERT_EQ(skin->setJointCount(4), P_OK);
    ASSERT_EQ(skin->setSkeleton(four, nullptr), P_OK);
    EXPECT_EQ(skin->setSkeleton(three, nullptr), P_INVALID_ARGUMENT);
    // A refused skeleton leaves the earlier link in place.
    EXPECT_EQ(skin->getSkeleton(), four);
    EXPECT_EQ(skin->postClone(), P_OK);
    // Lowering the joint count is accepted with the skeleton still linked. The mismatch, 3 joints
    // against 4 matrices, is reported by postClone, so spare matrices do not pass there either.
    ASSERT_EQ(skin->setJointCount(3), P_OK);
    EXPECT_EQ(skin->postClone(), P_LINK_INVALIDATED);
}

TEST_F(PSkinNodeTest, ScenesRoundTrip)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary);
        // Declared outside the inner block so the saved scene outlives the database it came from;
        // the objects found later can only come from the loaded one.
        std::string bytes;
        {
            ScopedDatabase db("skinSave");
            PBundleNode* root = make<PBundleNode>(db.get(), "root");
            PJointNode* hip = make<PJointNode>(db.get(), "hip");
            PJointNode* knee = make<PJointNode>(db.get(), "knee");
            PSkinNode* follows = make<PSkinNode>(db.get(), "follows");
            PSkinNode* fixed = make<PSkinNode>(db.get(), "fixed");
            PSkeleton* skeleton = make<PSkeleton>(db.get(), "skeleton");
            ASSERT_TRUE(root && hip && knee && follows && fixed && skeleton);
            ASSERT_EQ(root->addChild(hip), P_OK);
            ASSERT_EQ(hip->addChild(knee), P_OK);
            ASSERT_EQ(root->addChild(follows), P_OK);
            ASSERT_EQ(root->addChild(fixed), P_OK);
            ASSERT_EQ(skeleton->setMatrixCount(2), P_OK);
            ASSERT_EQ(skeleton->setMatrix(1, translation(0, -7, 0)), P_OK);
            // Both skins share the same joints and skeleton, so the file has to hold several
            // references to one object.
            for (PSkinNode* skin : {follows, fixed}) {
                ASSERT_EQ(skin->setJointCount(2), P_OK);
                ASSERT_EQ(skin->setJoint(0, hip, nullptr), P_OK);
                ASSERT_EQ(skin->setJoint(1, knee, nullptr), P_OK);
                ASSERT_EQ(skin->setSkeleton(skeleton, nullptr), P_OK);
            }
            ASSERT_EQ(fixed->setFixedBounds(hip, Vector3::constructXYZ(-1, -2, -3),
                                            Vector3::constructXYZ(4, 5, 6), nullptr),
                      P_OK);
            fixed->setUpdateBounds(0);
            bytes = saveDatabase(db.get(), binary);
            ASSERT_FALSE(bytes.empty());
            if (!binary) {
                // Only the fixed node writes the fixed-bounds attributes.
                const size_t at = bytes.find("updateBounds");
                ASSERT_NE(at, std::string::npos);
                EXPECT_EQ(bytes.find("updateBounds", at + 1), std::string::npos);
                EXPECT_EQ(bytes.find("fixedBoundsPivot", bytes.find("fixedBoundsPivot") + 1),
                          std::string::npos);
            }
        }
        ScopedDatabase db("skinLoad");
        ASSERT_EQ(loadDatabase(db.get(), bytes), P_OK);
        PSkinNode* follows = static_cast<PSkinNode*>(db->findObject("follows"));
        PSkinNode* fixed = static_cast<PSkinNode*>(db->findObject("fixed"));
        PSkeleton* skeleton = static_cast<PSkeleton*>(db->findObject("skeleton"));
        ASSERT_TRUE(follows && fixed && skeleton);
        ASSERT_TRUE(follows->isA(PSkinNode::classDescriptor()));
        // The flag was never set on this node and is not written for it, so loading has to leave
        // the default of 1.
        EXPECT_EQ(follows->getUpdateBounds(), 1);
        EXPECT_EQ(fixed->getUpdateBounds(), 0);
        ASSERT_EQ(follows->getJointCount(), 2u);
        // Compared with the objects of the new database, which shows that the links were resolved
        // to the loaded joints.
        EXPECT_EQ(follows->getJoint(0), db->findObject("hip"));
        EXPECT_EQ(follows->getJoint(1), db->findObject("knee"));
        EXPECT_EQ(follows->getSkeleton(), skeleton);
        EXPECT_EQ(fixed->getFixedBoundsPivot(), db->findObject("hip"));
        expectVectorNear(fixed->getFixedBoundsMin(), -1, -2, -3);
        expectVectorNear(fixed->getFixedBoundsMax(), 4, 5, 6);
        ASSERT_EQ(skeleton->getMatrixCount(), 2u);
        expectMatrixNear(*skeleton->getInverseBindMatrix(1), translation(0, -7, 0));

        // A clone keeps the links and the fixed box.
        PResult result = P_OK;
        // The copy is checked against the original joints and skeleton: cloning the skin shares
        // the objects it links to and does not duplicate them.
        PObject* copy = fixed->clone(nullptr, &result);
        ASSERT_EQ(result, P_OK);
        ASSERT_NE(copy, nullptr);
        PSkinNode* clone = static_cast<PSkinNode*>(copy);
        EXPECT_EQ(clone->getJoint(1), db->findObject("knee"));
        EXPECT_EQ(clone->getSkeleton(), skeleton);
        EXPECT_EQ(clone->getUpdateBounds(), 0);
        EXPECT_EQ(clone->getFixedBoundsPivot(), db->findObject("hip"));
    }
}

TEST_F(PSkinNodeTest, DamagedSkinNodesFailToLoad)
{
    std::string bytes;
    {
        ScopedDatabase db("skinDamageSave");
        PJointNode* joint = make<PJointNode>(db.get(), "joint");
        PSkinNode* skin = make<PSkinNode>(db.get(), "skin");
        PSkeleton* skeleton = make<PSkeleton>(db.get(), "skeleton");
        ASSERT_TRUE(joint && skin && skeleton);
        ASSERT_EQ(skin->setJointCount(1), P_OK);
        ASSERT_EQ(skin->setJoint(0, joint, nullptr), P_OK);
        ASSERT_EQ(skeleton->setMatrixCount(1), P_OK);
        ASSERT_EQ(skin->setSkeleton(skeleton, nullptr), P_OK);
        // Saved as text, because the cases below edit attributes by searching for their written
        // form.
        bytes = saveDatabase(db.get(), false);
        ASSERT_FALSE(bytes.empty());
    }
    // Works on a fresh copy of the saved text and replaces the first match, so a case carries one
    // change only. A missing pattern is recorded with EXPECT, since a fatal assertion cannot be
    // used in a function that returns a value.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = bytes;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    };
    // The counts no longer agree with the one joint and one matrix that were saved: one too many,
    // absurdly large, absent, or negative.
    const std::string cases[] = {
        edited("jointCount=\"1\"", "jointCount=\"2\""),
        edited("jointCount=\"1\"", "jointCount=\"99999999\""),
        edited("jointCount=\"1\"", ""),
        edited("matrixCount=\"1\"", "matrixCount=\"2\""),
        edited("matrixCount=\"1\"", "matrixCount=\"-1\""),
    };
    for (const std::string& text : cases) {
        // A new database for each case, so nothing left by one failed load can influence the next.
        ScopedDatabase db("skinDamageLoad");
        EXPECT_NE(loadDatabase(db.get(), text), P_OK) << text;
    }
}

} // namespace pskinnodetest
