// Cloning subtrees and databases: links inside the copied set point at the
// copies, links out of it at the originals.
#include "engine/core/scene/PSceneCloner.h"

#include <gtest/gtest.h>

#include <string>

#include "SceneFixtures.h"
#include "engine/core/database/PDatabaseTraversal.h"
#include "engine/core/scene/PNode.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PSceneClonerTest : public SceneTest {};

// The root list hands out untyped data pointers. They are read back as PObject first, and asNode
// then does the step to PNode.
PNode* firstRoot(void* data)
{
    return PNode::asNode(static_cast<PObject*>(data));
}

// Counts visits and asks the traversal to stop on the visit that reaches the limit. The count
// rises before the comparison: with a limit of 2 the first visit returns true (1 < 2) and the
// second returns false (2 < 2), leaving visited at 2.
class CountingTraversal : public PDatabaseTraversal {
public:
    explicit CountingTraversal(uint32_t limit) : m_limit(limit) {}
    bool visit(PObject*) override { return ++visited < m_limit; }
    uint32_t visited = 0;

private:
    uint32_t m_limit;
};

} // namespace

TEST_F(PSceneClonerTest, NodeCloneMapsInsideLinksAndKeepsOutsideLinks)
{
    TestSceneNode* outside = node("outside");
    TestSceneNode* top = node("top");
    TestSceneNode* a = node("a");
    TestSceneNode* b = node("b");
    TestSceneNode* c = node("c");
    ASSERT_EQ(top->appendChild(a), 0);
    ASSERT_EQ(top->appendChild(b), 0);
    ASSERT_EQ(top->appendChild(c), 0);
    // The three links cover different targets: a later sibling, a node outside the subtree, and
    // the root of the subtree being cloned.
    a->linkTo(c);
    b->linkTo(outside);
    c->linkTo(top);
    top->setNickname("toppy");
    top->setLocalTransform(Matrix4::constructRotationX(0.5f));
    // The value 9 differs from the 0 expected in the copy below, so a world matrix carried over by
    // the clone would be noticed.
    top->setWorldMatrix(Matrix4::constructSplat(9.0f));
    top->setNodeMask(7);
    top->setEnabled(false);

    // Starting at -1 means the check for 0 passes only if clone really writes the result.
    PResult result = -1;
    TestSceneNode* copy = static_cast<TestSceneNode*>(top->clone(nullptr, &result));
    ASSERT_EQ(result, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, top);
    EXPECT_EQ(children(top), "a,b,c");
    TestSceneNode* copyA = static_cast<TestSceneNode*>(copy->getFirstChild());
    TestSceneNode* copyB = static_cast<TestSceneNode*>(copyA->getNextSibling());
    TestSceneNode* copyC = static_cast<TestSceneNode*>(copyB->getNextSibling());
    // Just the first letter is compared, so the check does not depend on how the rest of a copy's
    // name is formed.
    EXPECT_EQ(std::string(copyA->getName()).substr(0, 1), "a") << "children keep their order";
    EXPECT_EQ(std::string(copyC->getName()).substr(0, 1), "c");

    EXPECT_EQ(copyA->linked, copyC) << "a link inside the subtree points at the copy";
    EXPECT_EQ(copyC->linked, copy);
    EXPECT_EQ(copyB->linked, outside) << "a link out of the subtree keeps the original";
    EXPECT_EQ(a->linked, c);

    EXPECT_STREQ(copy->getNickname(), "toppy");
    // The text is equal but the pointers must differ: the copy holds its own nickname string and
    // does not share the one of the original.
    EXPECT_NE(copy->getNickname(), top->getNickname());
    EXPECT_EQ(copy->getNodeMask(), 7u);
    EXPECT_FALSE(copy->isEnabled());
    // This element is nonzero for a rotation about X and zero in an identity matrix, so a
    // transform left at its default would fail here.
    EXPECT_EQ(copy->getLocalTransform().col[1].z, top->getLocalTransform().col[1].z);
    EXPECT_EQ(copy->getWorldMatrix().col[0].y, 0.0f) << "the world matrix is not copied";
    EXPECT_EQ(copy->getParent(), nullptr);
    for (TestSceneNode* cloned : {copy, copyA, copyB, copyC})
        EXPECT_EQ(cloned->postCloneCount, 1) << cloned->getName();
    EXPECT_EQ(outside->postCloneCount, 0);
}

TEST_F(PSceneClonerTest, ShaderInstanceClonerCopiesEachLinkedRenderObjectOnce)
{
    // Test classes under the render element names the filter looks for.
    TestSceneNode* top = node("top");
    TestSceneNode* left = node("left");
    TestSceneNode* right = node("right");
    ASSERT_EQ(top->addChild(left), 0);
    ASSERT_EQ(top->addChild(right), 0);
    PObject* texture = makeObject(m_database, TestTexture::classDescriptor(), "texture");
    PObject* plain = makeObject(m_database, TestAlpha::classDescriptor(), "plain");
    left->linkTo(texture);
    right->linkTo(texture);
    top->linkTo(plain);
    // Taken after all source objects exist, so the final comparison shows that cloning added
    // nothing to the source database.
    const uint32_t before = m_database->getObjectCount();

    PDatabase* target = makeLoadedDatabase("copies");
    PResult result = -1;
    {
        // The inner scope ends the cloner's life before the object counts are checked, so they
        // describe what remains once it is gone.
        KdUtilsZaviz::KdShaderInstanceCloner cloner(m_database, target);
        PObject* copy = cloner.cloneObject(top, target, &result);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(cloner.finish(), 0);
        TestSceneNode* copyTop = static_cast<TestSceneNode*>(copy);
        // addChild puts a node at the front, and right was added after left. The source order is
        // therefore right, left, and the copy is read in that same order.
        TestSceneNode* copyRight = static_cast<TestSceneNode*>(copyTop->getFirstChild());
        TestSceneNode* copyLeft = static_cast<TestSceneNode*>(copyRight->getNextSibling());
        ASSERT_NE(copyLeft->linked, nullptr);
        EXPECT_EQ(copyLeft->linked, copyRight->linked) << "one texture copy for both links";
        EXPECT_EQ(copyLeft->linked->getDatabase(), target);
        EXPECT_NE(copyLeft->linked, texture);
        EXPECT_EQ(copyTop->linked, plain) << "other classes stay linked to the original";
    }
    // Four objects are top, left, right and a single texture. A second texture copy would make it
    // five, and so would a copy of plain.
    EXPECT_EQ(target->getObjectCount(), 4u);
    EXPECT_EQ(m_database->getObjectCount(), before);
}

TEST_F(PSceneClonerTest, CloneDatabaseCopiesObjectsAndRootsThroughTheSceneCloner)
{
    TestSceneNode* world = node("world");
    TestSceneNode* child = node("child");
    ASSERT_EQ(world->addChild(child), 0);
    PDatabase* other = makeLoadedDatabase("other");
    TestSceneNode* foreign = node("foreign", other);
    child->linkTo(world);
    world->linkTo(foreign);
    PObject* loose = makeObject(m_database, TestAlpha::classDescriptor(), "loose");
    TestLinkOwner* owner =
        static_cast<TestLinkOwner*>(makeObject(m_database, TestLinkOwner::classDescriptor(), "owner"));
    // The owner is not part of the node tree, and its field is linked through the resolver. It
    // tests that a plain object's link to a scene node is also moved to the copy.
    PResult linked = PLinkHandlerLinkResolver::instance()->linkField<PObject>(owner, child, &owner->target);
    ASSERT_EQ(linked, 0);
    ASSERT_EQ(m_database->addRootNode(makeObject(m_database, testRootClass(), "root")), 0);
    PNode* root = firstRoot(m_database->getRootNodes().first()->data);
    ASSERT_EQ(root->addChild(world), 0);

    PResult result = -1;
    uint32_t id = 0;
    {
        // The cloner starts without a target database. cloneDatabase creates one and hands it
        // over, which the getTargetDatabase check below confirms, and finish is called only after
        // that.
        PSceneCloner cloner(m_database, nullptr);
        id = m_database->cloneDatabase(&cloner, "sceneCopy", "copies/sceneCopy", &result);
        ASSERT_EQ(result, 0);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(cloner.getTargetDatabase(), PDatabase::lookupDatabase(id));
        EXPECT_EQ(cloner.finish(), 0);
    }
    m_databases.push_back(id);
    PDatabase* copy = PDatabase::lookupDatabase(id);
    EXPECT_TRUE(copy->isLoaded());
    EXPECT_NE(copy->findObject("loose"), nullptr);
    EXPECT_NE(copy->findObject("owner"), nullptr);
    // The list ends in a sentinel entry: with one root, first()->next is that sentinel and its own
    // next is null. A second root would make this pointer non-null.
    ASSERT_EQ(copy->getRootNodes().first()->next->next, nullptr) << "one root node";
    PNode* copyRoot = firstRoot(copy->getRootNodes().first()->data);
    ASSERT_NE(copyRoot, nullptr);
    TestSceneNode* copyWorld = static_cast<TestSceneNode*>(copyRoot->getFirstChild());
    ASSERT_NE(copyWorld, nullptr);
    TestSceneNode* copyChild = static_cast<TestSceneNode*>(copyWorld->getFirstChild());
    ASSERT_NE(copyChild, nullptr);
    EXPECT_EQ(copyWorld->getDatabase(), copy);
    EXPECT_EQ(copyChild->linked, copyWorld);
    EXPECT_EQ(copyWorld->linked, foreign) << "a link into another database keeps its target";
    EXPECT_EQ(static_cast<TestLinkOwner*>(copy->findObject("owner"))->target, copyChild)
        << "objects outside the scene link to the copied nodes";
    (void)loose;

    // Names taken and null arguments are refused without a database left.
    const uint32_t count = PDatabase::getDatabaseCount();
    // The copy made above is still registered as "sceneCopy", so the name is taken and the result
    // is 18. The null name in the next call gives 1. Both calls return id 0.
    EXPECT_EQ(m_database->cloneDatabase(nullptr, "sceneCopy", "x", &result), 0u);
    EXPECT_EQ(result, 18);
    EXPECT_EQ(m_database->cloneDatabase(nullptr, nullptr, "x", &result), 0u);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(PDatabase::getDatabaseCount(), count);
}

// Passing no cloner takes the other path through cloneDatabase. The link from child up to world
// shows whether nodes of one root's tree are still mapped to each other there.
TEST_F(PSceneClonerTest, CloneDatabaseWithoutClonerClonesEachRootAsAScene)
{
    TestSceneNode* world = node("world");
    TestSceneNode* child = node("child");
    ASSERT_EQ(world->addChild(child), 0);
    child->linkTo(world);
    ASSERT_EQ(m_database->addRootNode(makeObject(m_database, testRootClass(), "root")), 0);
    ASSERT_EQ(firstRoot(m_database->getRootNodes().first()->data)->addChild(world), 0);

    PResult result = -1;
    const uint32_t id = m_database->cloneDatabase(nullptr, "plainCopy", "plainCopy", &result);
    ASSERT_EQ(result, 0);
    m_databases.push_back(id);
    PDatabase* copy = PDatabase::lookupDatabase(id);
    PNode* copyRoot = firstRoot(copy->getRootNodes().first()->data);
    TestSceneNode* copyChild = static_cast<TestSceneNode*>(copyRoot->getFirstChild()->getFirstChild());
    // A root node clones itself through a scene cloner of its own.
    EXPECT_EQ(copyChild->linked, copyRoot->getFirstChild());
    EXPECT_NE(copyChild->linked, world);
    // Just a lower bound is required on this path, while the node clone test demands exactly one
    // call per copy.
    EXPECT_GE(copyChild->postCloneCount, 1);
}

TEST_F(PSceneClonerTest, TraverseAllDatabasesVisitsUntilToldToStop)
{
    node("one");
    node("two");
    node("three", makeLoadedDatabase("second"));
    // The limit is far above the number of objects made here, so this run is not cut short. The
    // count is checked as at least 3 because databases may hold objects besides these nodes.
    CountingTraversal all(1000);
    PDatabase::traverseAllDatabases(&all);
    EXPECT_GE(all.visited, 3u);
    // At least three objects exist, so a count of exactly 2 proves that the traversal ended when
    // visit returned false. Going on to the next object or database would raise it.
    CountingTraversal two(2);
    PDatabase::traverseAllDatabases(&two);
    EXPECT_EQ(two.visited, 2u);
}
