// Root nodes and the traversal base: light lists kept with attaches and
// detaches, the light context a root hands its children, the generic walk's
// answers, and a deleted root leaving its database's root list.
#include "engine/core/scene/PRootNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/scene/PTraversal.h"
#include "engine/core/scene/PTraversalContext.h"

// This file's own names, apart from those of the files built with it.
namespace prootnodetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// Starts the engine before each test, then lends helpers that make a light and read back a root's
// light list. The helpers are static and hold nothing, so each test builds its own database and
// tree.
class PRootNodeTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // Makes a light, not a plain node: a TestLight handed back as PNode. Tests that need a node
    // which is no light call make<PNode> themselves.
    static PNode* node(PDatabase* database, const char* name) { return make<TestLight>(database, name); }

    // Gives the names in list order, so comparing with a vector checks the order of the lights as
    // well as which ones are listed.
    static std::vector<std::string> lightNames(const PRootNode* root)
    {
        std::vector<std::string> names;
        for (PListIterator it(root->getLights()); it.isValid(); it.next())
            names.push_back(static_cast<PNode*>(it.get())->getName());
        return names;
    }
};

// Records each visit and answers what the test asks for a node.
class RecordingTraversal : public PTraversal {
public:
    int32_t visitBeforeChildren(PNode* node, PTraversalContext*) override
    {
        // Recorded before the answer is looked up, so a node that answers kAbort still shows in
        // the visits.
        visits.push_back(node->getName());
        // Uses find rather than the index operator, which would add a 0 answer for each node the
        // test left out.
        const auto it = answers.find(node->getName());
        return it == answers.end() ? kContinue : it->second;
    }
    // Keyed by node name, so names in a walked tree must differ for an answer to reach just one
    // node.
    std::map<std::string, int32_t> answers;
    std::vector<std::string> visits;
};

} // namespace

TEST_F(PRootNodeTest, LightsOfAttachedSubtreesAreListed)
{
    ScopedDatabase database;
    PRootNode* root = make<PRootNode>(database.get(), "root");
    PNode* group = make<PNode>(database.get(), "group");
    PNode* key = node(database.get(), "key");
    PNode* fill = node(database.get(), "fill");
    // Both lights join the group while it has no root, so the root can learn of them only when the
    // group itself is attached below.
    ASSERT_EQ(group->appendChild(key), P_OK);
    ASSERT_EQ(group->appendChild(fill), P_OK);
    ASSERT_EQ(root->addChild(group), P_OK);
    EXPECT_EQ(lightNames(root), (std::vector<std::string>{"key", "fill"}));
    EXPECT_EQ(root->addLight(key), P_INVALID_ARGUMENT) << "listed once";
    root->addLightsOfSubtree(group);
    EXPECT_EQ(root->getLightCount(), 2u) << "attaching again lists nothing new";
    // The light is detached from the group, not from the root, yet the root's list must follow.
    ASSERT_TRUE(group->detachChild(fill));
    EXPECT_EQ(lightNames(root), (std::vector<std::string>{"key"}));
    // The detach has already taken fill off the list, so removing it by hand is refused.
    EXPECT_EQ(root->removeLight(fill), P_INVALID_ARGUMENT);
    ASSERT_TRUE(root->detachChild(group));
    EXPECT_EQ(root->getLightCount(), 0u);
    delete fill;
}

TEST_F(PRootNodeTest, TheLightContextListsEnabledLightsWithFreshMatrices)
{
    ScopedDatabase database;
    PRootNode* root = make<PRootNode>(database.get(), "root");
    PNode* arm = make<PNode>(database.get(), "arm");
    PNode* lamp = node(database.get(), "lamp");
    PNode* off = node(database.get(), "off");
    PNode* sun = node(database.get(), "sun");
    ASSERT_EQ(arm->addChild(lamp), P_OK);
    ASSERT_EQ(root->addChild(arm), P_OK);
    ASSERT_EQ(root->addChild(off), P_OK);
    ASSERT_EQ(root->addChild(sun), P_OK);
    // Disabled after it was attached: three lights hang under the root, but the context made below
    // must count two.
    ASSERT_EQ(off->setEnabled(false), P_OK);
    Matrix4 moved = Matrix4::constructIdentity();
    moved.col[3] = Vector4::constructXYZW(3, 0, 0, 1);
    // The move is set on the parent, so lamp's world x becomes 3 only if the matrices above it are
    // worked out again.
    arm->setLocalTransform(moved);

    EXPECT_EQ(root->makeLightContext(nullptr, 0), nullptr);
    // As a traversal visiting the root has it: stamped with the walk.
    root->setTraversalStamp(PTraversal::nextTraversalStamp());
    PTraversalContext start;
    PTraversalContext* context = root->makeLightContext(&start, 0);
    ASSERT_NE(context, nullptr);
    EXPECT_NE(context, &start) << "a copy";
    ASSERT_EQ(context->lightCount, 2u);
    EXPECT_EQ(context->lights[0], lamp);
    EXPECT_EQ(context->lights[1], sun);
    EXPECT_EQ(lamp->getWorldMatrix().col[3].x, 3.0f) << "the chain was brought up to date";
    // The lights go into the copy only; the caller's context still has none.
    EXPECT_EQ(start.lightCount, 0u);
    // Kept after the last read through context; further checks on it belong above this line.
    getEngineScratchHeap().reset();
}

TEST_F(PRootNodeTest, TheWalkAnswersAbortGoOnSkipAndStop)
{
    ScopedDatabase database;
    // top -> (a -> (a1, a2), b -> (b1)); children are listed in add order.
    PNode* top = make<PNode>(database.get(), "top");
    PNode* a = make<PNode>(database.get(), "a");
    PNode* b = make<PNode>(database.get(), "b");
    ASSERT_EQ(top->appendChild(a), P_OK);
    ASSERT_EQ(top->appendChild(b), P_OK);
    ASSERT_EQ(a->appendChild(make<PNode>(database.get(), "a1")), P_OK);
    ASSERT_EQ(a->appendChild(make<PNode>(database.get(), "a2")), P_OK);
    ASSERT_EQ(b->appendChild(make<PNode>(database.get(), "b1")), P_OK);
    // Each row gives one node's answer, the expected result of traverse and the visits. Skipping
    // at a leaves out a1 and a2 but still reaches b and finishes. Stopping after a still visits a1
    // and a2, then ends before b. Aborting at a1 drops even its sibling a2.
    const struct {
        const char* label;
        const char* node;
        int32_t answer;
        bool finished;
        std::vector<std::string> visits;
    } kCases[] = {
        {"go on", "a", PTraversal::kContinue, true, {"top", "a", "a1", "a2", "b", "b1"}},
        {"skip the children", "a", PTraversal::kSkipChildren, true, {"top", "a", "b", "b1"}},
        {"stop after the node", "a", PTraversal::kStopAfterNode, false, {"top", "a", "a1", "a2"}},
        {"abort", "a1", PTraversal::kAbort, false, {"top", "a", "a1"}},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.label);
        // Made anew for each row, so no answers or visits carry over from the row before.
        RecordingTraversal traversal;
        traversal.answers[row.node] = row.answer;
        EXPECT_EQ(traversal.traverse(top), row.finished);
        EXPECT_EQ(traversal.visits, row.visits);
        EXPECT_EQ(top->getTraversalStamp(), traversal.getStamp()) << "visited nodes carry the stamp";
    }
    EXPECT_EQ(PNode::getTopAncestor(b->getFirstChild()), top);
    EXPECT_EQ(PNode::getTopAncestor(nullptr), nullptr);
}

TEST_F(PRootNodeTest, ADeletedRootLeavesItsDatabaseBeforeACloneWalksIt)
{
    ScopedDatabase database("Roots");
    PRootNode* kept = make<PRootNode>(database.get(), "kept");
    PRootNode* gone = make<PRootNode>(database.get(), "gone");
    ASSERT_EQ(database->addRootNode(kept), P_OK);
    ASSERT_EQ(database->addRootNode(gone), P_OK);
    // Deleted while still registered. Were it left in the root list, the clone below would walk to
    // a freed node.
    delete gone;
    PResult result = P_OK;
    const uint32_t id = database->cloneDatabase(nullptr, "RootsCopy", "", &result);
    ASSERT_EQ(result, P_OK);
    PDatabase* copy = PDatabase::lookupDatabase(id);
    ASSERT_NE(copy, nullptr);
    uint32_t roots = 0;
    for (PListIterator it(copy->getRootNodes()); it.isValid(); it.next())
        ++roots;
    EXPECT_EQ(roots, 1u);
    // No ScopedDatabase holds the clone, so the test destroys it by its id.
    EXPECT_EQ(PDatabase::destroyDatabase(id), P_OK);
}

TEST(PMatrixHelpers, AffineProductsAndFloatChoices)
{
    Matrix4 a = Matrix4::constructIdentity();
    a.col[3] = Vector4::constructXYZW(1, 2, 3, 1);
    a.col[0].w = 0.5f; // not affine: used whole
    Matrix4 b = Matrix4::constructIdentity();
    // Were the 7 used, the product's x would be 10 + 7 * 1 = 17; read as 1 it is 10 + 1 = 11.
    b.col[3] = Vector4::constructXYZW(10, 0, 0, 7); // bottom row read as (0, 0, 0, 1)
    const Matrix4 product = multiplyMatrix4ByAffine(a, b);
    EXPECT_EQ(product.col[3].x, 11.0f);
    // Comes to 6: the 0.5 in the bottom row of a is multiplied by b's x of 10 and added to 1.
    EXPECT_EQ(product.col[3].w, 1.0f + 0.5f * 10.0f);
    EXPECT_EQ(product.col[0].w, 0.5f);
    EXPECT_EQ(maxFloat(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(minFloat(1.0f, 2.0f), 1.0f);
    // A comparison with NaN is false, so the second argument is returned. The test asks isnan
    // because NaN never equals itself.
    EXPECT_TRUE(std::isnan(maxFloat(1.0f, std::nanf("")))) << "unordered gives the second";
    EXPECT_EQ(maxFloat(std::nanf(""), 1.0f), 1.0f);
}

} // namespace prootnodetest
