#include "engine/core/scene/PNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "SceneFixtures.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseMonitor.h"
#include "engine/core/memory/PStringFreeBatch.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/scene/PTraversal.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PNodeTest : public SceneTest {
protected:
    static Matrix4 translation(float x, float y, float z)
    {
        Matrix4 m = Matrix4::constructIdentity();
        m.setTranslation(Vector3::constructXYZ(x, y, z));
        return m;
    }
};

// Records the walk: "name@depth" before the children, "/name" after.
class RecordingTraversal : public PTraversal {
public:
    int32_t visitBeforeChildren(PNode* node, PTraversalContext*) override
    {
        steps.push_back(std::string(node->getName()) + "@" + std::to_string(getDepth()));
        const auto answer = answers.find(node->getName());
        return answer == answers.end() ? kContinue : answer->second;
    }
    int32_t visitAfterChildren(PNode* node, PTraversalContext*) override
    {
        steps.push_back(std::string("/") + node->getName());
        return kContinue;
    }
    std::map<std::string, int32_t> answers;
    std::vector<std::string> steps;
};

// The moved nodes' tests that run threads.
class PNodeMovedThreadsTest : public PNodeTest {};

} // namespace

TEST_F(PNodeTest, ConstructionGivesTheInitialFields)
{
    PNode* fresh = node("fresh");
    EXPECT_EQ(fresh->getNodeMask(), 0u);
    EXPECT_EQ(fresh->getCullKey(), -1);
    EXPECT_FALSE(fresh->isCulled());
    EXPECT_FALSE(fresh->getStopTraversal());
    EXPECT_TRUE(fresh->isEnabled());
    EXPECT_EQ(fresh->getNickname(), nullptr);
    EXPECT_EQ(fresh->getWorldMatrix().col[3].w, 1.0f);
    EXPECT_EQ(fresh->getBoundsMax().x, 0.0f);
    EXPECT_EQ(fresh->getParent(), nullptr);
}

TEST_F(PNodeTest, HierarchyOperationsKeepTheChildOrder)
{
    PNode* parent = node("P");
    PNode* a = node("A");
    PNode* b = node("B");
    PNode* c = node("C");
    PNode* d = node("D");

    struct Step {
        const char* label;
        PResult (*run)(PNode* parent, PNode* a, PNode* b, PNode* c, PNode* d);
        PResult expected;
        const char* order;
    };
    const Step steps[] = {
        {"addChild puts first", [](PNode* p, PNode* a, PNode*, PNode*, PNode*) { return p->addChild(a); }, 0,
         "A"},
        {"second addChild", [](PNode* p, PNode*, PNode* b, PNode*, PNode*) { return p->addChild(b); }, 0,
         "B,A"},
        {"append", [](PNode* p, PNode*, PNode*, PNode* c, PNode*) { return p->appendChild(c); }, 0, "B,A,C"},
        {"insert after B",
         [](PNode* p, PNode*, PNode* b, PNode*, PNode* d) { return p->insertChildAfter(b, d); }, 0,
         "B,D,A,C"},
        {"insert after a stranger",
         [](PNode* p, PNode*, PNode*, PNode*, PNode* d) { return p->insertChildAfter(p, d); }, 5, "B,D,A,C"},
        {"B to back", [](PNode*, PNode*, PNode* b, PNode*, PNode*) { return b->moveToBack(); }, 0, "D,A,C,B"},
        {"last to back", [](PNode*, PNode*, PNode* b, PNode*, PNode*) { return b->moveToBack(); }, 0,
         "D,A,C,B"},
        {"C to front", [](PNode*, PNode*, PNode*, PNode* c, PNode*) { return c->moveToFront(); }, 0,
         "C,D,A,B"},
        {"first to front", [](PNode*, PNode*, PNode*, PNode* c, PNode*) { return c->moveToFront(); }, 0,
         "C,D,A,B"},
        {"A leaves", [](PNode*, PNode* a, PNode*, PNode*, PNode*) { return a->removeFromParent() ? 0 : 1; },
         0, "C,D,B"},
        {"A leaves again",
         [](PNode*, PNode* a, PNode*, PNode*, PNode*) { return a->removeFromParent() ? 0 : 1; }, 1, "C,D,B"},
        {"re-adding moves to front",
         [](PNode* p, PNode*, PNode* b, PNode*, PNode*) { return p->addChild(b); }, 0, "B,C,D"},
        {"parentless to back", [](PNode*, PNode* a, PNode*, PNode*, PNode*) { return a->moveToBack(); }, 0,
         "B,C,D"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.run(parent, a, b, c, d), step.expected) << step.label;
        EXPECT_EQ(children(parent), step.order) << step.label;
    }
    EXPECT_EQ(parent->getLastChild()->getName(), std::string("D"));
    EXPECT_EQ(b->getParent(), parent);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_FALSE(parent->detachChild(a));
}

TEST_F(PNodeTest, AncestorsAreToldOfAttachAndDetachButNotOfLoadAttaches)
{
    PNode* root = node("R");
    PNode* middle = node("M");
    PNode* leaf = node("L");
    ASSERT_EQ(root->addChild(middle), 0);
    TestSceneNode::s_notices.clear();

    ASSERT_EQ(middle->addChild(leaf), 0);
    EXPECT_EQ(TestSceneNode::s_notices, (std::vector<std::string>{"+M:M:L", "+R:M:L"}));
    TestSceneNode::s_notices.clear();

    EXPECT_TRUE(leaf->removeFromParent());
    EXPECT_EQ(TestSceneNode::s_notices, (std::vector<std::string>{"-M:M:L", "-R:M:L"}));
    TestSceneNode::s_notices.clear();

    ASSERT_EQ(middle->attachFirstChild(leaf), 0);
    EXPECT_TRUE(TestSceneNode::s_notices.empty());
    EXPECT_EQ(leaf->getParent(), middle);
}

TEST_F(PNodeTest, ChildrenFromAnotherDatabaseOrAboveAreRefused)
{
    PDatabase* other = makeLoadedDatabase("elsewhere");
    PNode* parent = node("P");
    PNode* child = node("C");
    PNode* stranger = node("S", other);
    ASSERT_EQ(parent->addChild(child), 0);
    TestSceneNode::s_notices.clear();

    EXPECT_EQ(parent->addChild(stranger), 5);
    EXPECT_EQ(parent->insertChildAfter(child, stranger), 5);
    EXPECT_EQ(child->addChild(parent), 5) << "a node cannot hang below its own child";
    EXPECT_EQ(child->addChild(child), 5);
    EXPECT_EQ(parent->addChild(nullptr), 1);
    EXPECT_EQ(children(parent), "C");
    EXPECT_EQ(stranger->getParent(), nullptr);
    EXPECT_EQ(parent->getParent(), nullptr);
    EXPECT_TRUE(TestSceneNode::s_notices.empty());
}

TEST_F(PNodeTest, WorldMatricesFollowLocalChanges)
{
    PNode* root = node("R");
    PNode* arm = node("A");
    PNode* hand = node("H");
    ASSERT_EQ(root->addChild(arm), 0);
    ASSERT_EQ(arm->addChild(hand), 0);
    root->setLocalTransform(translation(1, 0, 0));
    arm->setLocalTransform(Matrix4::constructRotationY(1.5707963f));
    hand->setLocalTransform(translation(0, 0, 2));

    hand->updateWorldMatrix();
    // The arm turns the hand's +z offset into +x.
    EXPECT_NEAR(hand->getWorldMatrix().col[3].x, 3.0f, 1e-5f);
    EXPECT_NEAR(hand->getWorldMatrix().col[3].z, 0.0f, 1e-5f);
    EXPECT_NEAR(arm->getWorldMatrix().col[3].x, 1.0f, 1e-5f);

    root->setLocalTransform(translation(0, 5, 0));
    PDatabase::updateWorldTransforms(root);
    EXPECT_NEAR(hand->getWorldMatrix().col[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(hand->getWorldMatrix().col[3].y, 5.0f, 1e-5f);

    // A traversal from the hand brings its chain up to date first.
    root->setLocalTransform(translation(0, 0, 7));
    PTraversal traversal;
    EXPECT_TRUE(traversal.traverse(hand));
    EXPECT_NEAR(hand->getWorldMatrix().col[3].z, 7.0f, 1e-5f);
    EXPECT_NEAR(hand->getWorldMatrix().col[3].y, 0.0f, 1e-5f);
}

TEST_F(PNodeTest, TraversalWalksTheSubtreeAndHonoursItsAnswers)
{
    PNode* root = node("R");
    PNode* a = node("A");
    PNode* b = node("B");
    PNode* a1 = node("A1");
    PNode* sibling = node("S");
    ASSERT_EQ(root->appendChild(a), 0);
    ASSERT_EQ(root->appendChild(b), 0);
    ASSERT_EQ(a->addChild(a1), 0);
    ASSERT_EQ(node("T")->addChild(sibling), 0);
    ASSERT_EQ(sibling->getParent()->addChild(root), 0);

    struct Case {
        const char* label;
        const char* node;
        int32_t answer;
        bool finished;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"whole subtree, start's siblings left out",
         "",
         1,
         true,
         {"R@0", "A@1", "A1@2", "/A1", "/A", "B@1", "/B", "/R"}},
        {"skip children", "A", 2, true, {"R@0", "A@1", "/A", "B@1", "/B", "/R"}},
        {"stop after node", "A", 3, false, {"R@0", "A@1", "A1@2", "/A1", "/A"}},
        {"abort", "A1", 0, false, {"R@0", "A@1", "A1@2"}},
    };
    for (const Case& c : cases) {
        RecordingTraversal traversal;
        if (*c.node)
            traversal.answers[c.node] = c.answer;
        EXPECT_EQ(traversal.traverse(root), c.finished) << c.label;
        EXPECT_EQ(traversal.steps, c.steps) << c.label;
    }
    PTraversal first;
    PTraversal second;
    EXPECT_EQ(second.getStamp(), first.getStamp() + 1);
}

TEST_F(PNodeTest, DeletingANodeDeletesItsSubtreeAndLeavesTheParentList)
{
    PNode* top = node("top");
    PNode* doomed = node("doomed");
    PNode* kept = node("kept");
    ASSERT_EQ(top->addChild(kept), 0);
    ASSERT_EQ(top->addChild(doomed), 0);
    PNode* a = node("a");
    PNode* b = node("b");
    ASSERT_EQ(doomed->addChild(a), 0);
    ASSERT_EQ(doomed->addChild(b), 0);
    TestSceneNode* b1 = node("b1");
    ASSERT_EQ(a->addChild(node("a1")), 0);
    ASSERT_EQ(a->addChild(node("a2")), 0);
    ASSERT_EQ(b->addChild(b1), 0);
    // A link from inside the subtree to outside, and one within it.
    b1->linkTo(kept);
    static_cast<TestSceneNode*>(a)->linkTo(b);
    const uint32_t before = m_database->getObjectCount();

    delete doomed;
    EXPECT_EQ(children(top), "kept");
    EXPECT_EQ(m_database->getObjectCount(), before - 6);
    for (const char* name : {"doomed", "a", "b", "a1", "a2", "b1"})
        EXPECT_EQ(m_database->findObject(name), nullptr) << name;
    // Bottom-up: each node's children before the node itself.
    const std::vector<std::string>& gone = TestSceneNode::s_destroyed;
    auto position = [&](const char* name) {
        return std::find(gone.begin(), gone.end(), name) - gone.begin();
    };
    EXPECT_LT(position("a1"), position("a"));
    EXPECT_LT(position("b1"), position("b"));
    EXPECT_EQ(gone.size(), 6u);
}

TEST_F(PNodeTest, NicknameEnabledAndMask)
{
    PNode* n = node("n");
    EXPECT_EQ(n->setNickname("first"), 0);
    EXPECT_EQ(n->setNickname("second"), 0);
    EXPECT_STREQ(n->getNickname(), "second");
    EXPECT_EQ(n->setNickname(nullptr), 0);
    EXPECT_EQ(n->getNickname(), nullptr);
    EXPECT_EQ(n->setEnabled(false), 0);
    EXPECT_FALSE(n->isEnabled());
    n->setNodeMask(0x40000);
    EXPECT_EQ(n->getNodeMask(), 0x40000u);
}

// A database going whole leaves plain nodes and roots in their pools
// without running their destructors, wherever they stand in a hierarchy;
// every object whose destructor has work left (a class of its own) is still
// deleted, each once, and a monitor hears of every object that goes.
TEST_F(PNodeTest, DestroyingADatabaseDeletesWhatHoldsMoreThanItsBlock)
{
    struct Counter : PDatabaseMonitor {
        void objectRemoved(PObject*) override { ++removed; }
        int removed = 0;
    };
    Counter counter;
    PDatabase* database = makeDatabase("whole");
    const auto make = [&](const PClassDescriptor* type, const std::string& name) {
        return static_cast<PNode*>(makeObject(database, type, name.c_str()));
    };
    const PClassDescriptor* plain = PNode::classDescriptor();
    const PClassDescriptor* root = testRootClass();
    const PClassDescriptor* test = TestSceneNode::classDescriptor();
    constexpr int kEach = 50;
    for (int i = 0; i < kEach; ++i) {
        make(plain, "plain" + std::to_string(i));
        make(root, "root" + std::to_string(i));
    }
    PNode* parent = make(root, "parent");
    ASSERT_EQ(parent->addChild(make(test, "child")), 0);
    ASSERT_EQ(parent->getFirstChild()->addChild(make(plain, "grandchild")), 0);
    // A nickname too long for the string heap's pages: the sanitizer's leak
    // check sees it if it is not given back.
    const std::string longNickname(3000, 'n');
    PNode* nicknamed = make(plain, "nicknamed");
    ASSERT_EQ(nicknamed->setNickname(longNickname.c_str()), 0);
    PRootNode* lit = static_cast<PRootNode*>(make(root, "lit"));
    ASSERT_EQ(lit->addLight(make(test, "light")), 0);
    make(test, "own");

    // The answers the destruction asks, of objects made for the question: a
    // plain node or root says yes, handing over its nickname and giving back
    // its lights (with `alone`, only without children); any other class no.
    {
        const char* array[4];
        PStringFreeBatch strings(array, 4);
        PNode* askPlain = make(plain, "askPlain");
        ASSERT_EQ(askPlain->setNickname(longNickname.c_str()), 0);
        PRootNode* askRoot = static_cast<PRootNode*>(make(root, "askRoot"));
        ASSERT_EQ(askRoot->addLight(make(plain, "askLight")), 0);
        ASSERT_EQ(askRoot->addChild(make(plain, "askChild")), 0);
        PNode* askOwn = make(test, "askOwn");
        EXPECT_FALSE(askRoot->leavesInItsPool(strings, true));
        EXPECT_EQ(askRoot->getLightCount(), 1u);
        EXPECT_TRUE(askRoot->leavesInItsPool(strings, false));
        EXPECT_EQ(askRoot->getLightCount(), 0u);
        EXPECT_TRUE(askPlain->leavesInItsPool(strings, true));
        EXPECT_EQ(askPlain->getNickname(), nullptr);
        EXPECT_FALSE(askOwn->leavesInItsPool(strings, false));
        EXPECT_TRUE(askRoot->getFirstChild()->isDeletedByItsOwner());
        EXPECT_FALSE(askRoot->isDeletedByItsOwner());
    }

    const uint32_t objects = database->getObjectCount();
    database->addMonitor(&counter);
    TestSceneNode::s_destroyed.clear();
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    EXPECT_EQ(counter.getDatabase(), nullptr);
    EXPECT_EQ(counter.removed, int(objects));
    // The child (below a root that left), the light and the node of its own
    // class, each once.
    EXPECT_EQ(TestSceneNode::s_destroyed.size(), 4u);

    // Hierarchies: plain nodes and roots leave wherever they stand, with a
    // nickname or lights; a node of its own class below one that left is
    // deleted by the walk, one below a node of its own class by that node.
    // Each shape lists its nodes, top first, as kind and parent index: 'n'
    // plain node, 'r' plain root, 't' a node of its own class, 'k' a
    // nicknamed node, 'l' a root with a light (a node of its own class
    // outside), 'u' a plain node owning user data of its own class. Made in
    // list order or the reverse (children before parents: the walks then
    // meet them first), and with the last node taken out of the chains
    // (removed from the database, still a child), when only objects without
    // children leave.
    struct Shape {
        const char* what;
        std::vector<std::pair<char, int>> nodes;
    };
    std::vector<std::pair<char, int>> chain{{'r', -1}};
    for (int i = 1; i < 300; ++i)
        chain.push_back({'n', i - 1});
    std::vector<std::pair<char, int>> wide{{'n', -1}};
    for (int i = 1; i < 40; ++i)
        wide.push_back({i % 3 ? 'n' : 'r', (i - 1) / 3});
    std::vector<std::pair<char, int>> wideOwnLeaf = wide;
    wideOwnLeaf.back().first = 't';
    const Shape shapes[] = {
        {"plain parent and child", {{'n', -1}, {'n', 0}}},
        {"root over a deep chain", chain},
        {"wide tree of nodes and roots", wide},
        {"user data in the subtree", {{'r', -1}, {'n', 0}, {'u', 1}, {'n', 0}}},
        {"user data below a plain top", {{'n', -1}, {'n', 0}, {'u', 1}}},
        {"own class at a leaf", wideOwnLeaf},
        {"own class at the top", {{'t', -1}, {'n', 0}, {'n', 1}}},
        {"own class between plain nodes", {{'n', -1}, {'t', 0}, {'n', 1}, {'t', 2}, {'n', 3}}},
        {"nickname below", {{'r', -1}, {'n', 0}, {'k', 1}, {'n', 2}}},
        {"lit root below", {{'n', -1}, {'l', 0}, {'n', 1}}},
    };
    for (const Shape& shape : shapes) {
        for (const int variant : {0, 1, 2}) {
            const bool reversed = variant == 1;
            const bool unchained = variant == 2;
            SCOPED_TRACE(std::string(shape.what) + (reversed ? ", children first" : "") +
                         (unchained ? ", last one out of the chains" : ""));
            PDatabase* db = makeDatabase("hierarchy");
            std::vector<PNode*> nodes(shape.nodes.size());
            std::vector<std::string> own;
            for (size_t k = 0; k < nodes.size(); ++k) {
                const size_t i = reversed ? nodes.size() - 1 - k : k;
                const char kind = shape.nodes[i].first;
                const std::string name = "n" + std::to_string(i);
                const PClassDescriptor* type = kind == 't' ? test : kind == 'r' || kind == 'l' ? root : plain;
                nodes[i] = static_cast<PNode*>(makeObject(db, type, name.c_str()));
                ASSERT_NE(nodes[i], nullptr);
                if (kind == 't')
                    own.push_back(name);
                if (kind == 'k') {
                    ASSERT_EQ(nodes[i]->setNickname(longNickname.c_str()), 0);
                }
                if (kind == 'l' || kind == 'u') {
                    PObject* extra = makeObject(db, test, (name + "x").c_str());
                    own.push_back(name + "x");
                    if (kind == 'l') {
                        ASSERT_EQ(static_cast<PRootNode*>(nodes[i])->addLight(static_cast<PNode*>(extra)), 0);
                    } else {
                        ASSERT_EQ(nodes[i]->addUserData(extra, nullptr), 0);
                        ASSERT_EQ(extra->setOwner(nodes[i]), 0);
                    }
                }
            }
            for (size_t i = 1; i < nodes.size(); ++i)
                ASSERT_EQ(nodes[size_t(shape.nodes[i].second)]->addChild(nodes[i]), 0);
            if (unchained) {
                ASSERT_EQ(db->removeObject(nodes.back()), 0);
            }

            Counter watcher;
            const uint32_t count = db->getObjectCount();
            db->addMonitor(&watcher);
            TestSceneNode::s_destroyed.clear();
            db->setApplicationHold(false);
            EXPECT_EQ(PDatabase::destroyDatabase(db->getID()), 0);
            EXPECT_EQ(watcher.removed, int(count));
            // Every node of its own class (lights and user data among
            // them) destroyed: as many destructors as such nodes (one
            // destroyed twice is a fault the sanitizer reports).
            EXPECT_EQ(TestSceneNode::s_destroyed.size(), own.size());
        }
    }
}

// Plain nodes that leave in their pools still give up their links first: a
// link out to another database is released (the other database no longer
// counts this one among its dependants and can go), links within the
// database go with it, and the other database's objects stay whole.
TEST_F(PNodeTest, PlainNodesLeavingInTheirPoolsReleaseTheirLinksOut)
{
    PDatabase* outside = makeDatabase("outside");
    PObject* target = makeObject(outside, PNode::classDescriptor(), "target");
    PDatabase* database = makeDatabase("trees");
    const auto make = [&](const PClassDescriptor* type, const std::string& name) {
        return static_cast<PNode*>(makeObject(database, type, name.c_str()));
    };
    for (int tree = 0; tree < 20; ++tree) {
        PNode* top = make(testRootClass(), "top" + std::to_string(tree));
        PNode* middle = make(PNode::classDescriptor(), "middle" + std::to_string(tree));
        PNode* leaf = make(PNode::classDescriptor(), "leaf" + std::to_string(tree));
        ASSERT_EQ(top->addChild(middle), 0);
        ASSERT_EQ(middle->addChild(leaf), 0);
        ASSERT_EQ(leaf->addUserData(target, nullptr), 0);
        ASSERT_EQ(middle->addUserData(top, nullptr), 0);
    }
    EXPECT_EQ(outside->getDependantCount(), 1u);
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    EXPECT_EQ(outside->getDependantCount(), 0u);
    EXPECT_EQ(outside->findObject("target"), target);
    outside->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(outside->getID()), 0);
}

// A node moved in from another database keeps its block in that database's
// pool: a plain one among plain trees is deleted rather than left (its
// nickname, too long for the string heap's pages, given back by its
// destructor), and the moves keep both databases' count of objects out of
// their chains, so that the trees still leave whole.
TEST_F(PNodeTest, ANodeMovedInFromAnotherDatabaseIsDeletedWithTheTreesItJoined)
{
    PDatabase* from = makeDatabase("from");
    PDatabase* database = makeDatabase("joined");
    const std::string longNickname(3000, 'm');
    PNode* moved = static_cast<PNode*>(makeObject(from, PNode::classDescriptor(), "moved"));
    ASSERT_EQ(moved->setNickname(longNickname.c_str()), 0);
    PNode* movedOwn = node("movedOwn", from);
    ASSERT_EQ(moved->moveToDatabase(database), 0);
    ASSERT_EQ(movedOwn->moveToDatabase(database), 0);
    PNode* top = static_cast<PNode*>(makeObject(database, testRootClass(), "top"));
    PNode* middle = static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), "middle"));
    ASSERT_EQ(top->addChild(middle), 0);
    ASSERT_EQ(middle->addChild(moved), 0);
    ASSERT_EQ(moved->addChild(movedOwn), 0);
    ASSERT_EQ(moved->addChild(static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), "leaf"))),
              0);

    TestSceneNode::s_destroyed.clear();
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
    // Its name was taken before it went.
    EXPECT_EQ(TestSceneNode::s_destroyed.size(), 1u);
    EXPECT_EQ(from->getObjectCount(), 0u);
    from->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(from->getID()), 0);
}

// Nodes made in one database and moved to another keep their blocks in the
// first's pools. The first going before the second must not take those
// blocks with it: the second still reads, renames, hangs and deletes the
// moved nodes (a plain one holding a long nickname, one with children of
// both kinds, one of a class with its own destructor, one moved on to a
// third database, one moved back home), and a child left behind goes with
// the first database, out of its moved parent's children. The sanitizer
// reports a read of freed memory, and a chunk kept for ever as a leak.
TEST_F(PNodeTest, NodesMovedAwayOutliveTheDatabaseTheyWereMadeIn)
{
    for (const bool homeFirst : {true, false}) {
        SCOPED_TRACE(homeFirst ? "home destroyed first" : "away destroyed first");
        PDatabase* home = makeDatabase("madeHome");
        PDatabase* away = makeDatabase("movedAway");
        PDatabase* further = makeDatabase("movedFurther");
        const auto plain = [&](PDatabase* database, const char* name) {
            return static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), name));
        };
        const std::string longNickname(3000, 'n');
        PNode* single = plain(home, "single");
        ASSERT_EQ(single->setNickname(longNickname.c_str()), 0);
        PNode* top = plain(home, "top");
        PNode* plainChild = plain(home, "plainChild");
        PNode* ownChild = node("ownChild", home);
        PNode* leftBehind = plain(home, "leftBehind");
        PNode* own = node("own", home);
        PNode* onward = plain(home, "onward");
        PNode* back = plain(home, "back");
        ASSERT_EQ(top->addChild(plainChild), 0);
        ASSERT_EQ(top->addChild(ownChild), 0);
        ASSERT_EQ(top->addChild(leftBehind), 0);
        // Objects that stay, around the moved ones in the same pools.
        for (int i = 0; i < 40; ++i)
            plain(home, ("stays" + std::to_string(i)).c_str());
        for (PNode* moved : {single, top, plainChild, ownChild, own, onward, back})
            ASSERT_EQ(moved->moveToDatabase(away), 0) << moved->getName();
        ASSERT_EQ(onward->moveToDatabase(further), 0);
        ASSERT_EQ(back->moveToDatabase(home), 0);
        // A name the destination holds is made unique.
        PNode* clash = plain(away, "clash");
        PNode* clashing = plain(home, "clash");
        ASSERT_EQ(clashing->moveToDatabase(away), 0);
        EXPECT_STRNE(clashing->getName(), "clash");
        const std::string clashingName = clashing->getName();

        TestSceneNode::s_destroyed.clear();
        PDatabase* first = homeFirst ? home : away;
        PDatabase* second = homeFirst ? away : home;
        first->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(first->getID()), 0);
        if (homeFirst) {
            EXPECT_EQ(TestSceneNode::s_destroyed, std::vector<std::string>{});
            EXPECT_EQ(children(top), "ownChild,plainChild");
            // A database made after it may take its memory again.
            PDatabase* reused = makeDatabase("madeAfter");
            for (int i = 0; i < 60; ++i)
                plain(reused, ("after" + std::to_string(i)).c_str());
            for (const char* name : {"single", "top", "plainChild", "ownChild", "own", "clash"}) {
                PObject* found = away->findObject(name);
                ASSERT_NE(found, nullptr) << name;
                EXPECT_STREQ(found->getName(), name);
                EXPECT_EQ(found->getDatabase(), away);
            }
            EXPECT_EQ(away->findObject(clashingName.c_str()), clashing);
            EXPECT_STREQ(single->getNickname(), longNickname.c_str());
            EXPECT_EQ(further->findObject("onward"), onward);
            ASSERT_EQ(single->setName("singleRenamed"), 0);
            EXPECT_EQ(away->findObject("singleRenamed"), single);
            ASSERT_EQ(own->addChild(single), 0);
            ASSERT_EQ(clash->addChild(plain(away, "madeAway")), 0);
            ASSERT_EQ(top->addChild(plain(away, "madeAwayBelowMoved")), 0);
            ASSERT_TRUE(top->detachChild(plainChild));
            delete plainChild;
            EXPECT_EQ(away->findObject("plainChild"), nullptr);
            ASSERT_EQ(onward->setName("onwardRenamed"), 0);
        } else {
            // Their names were taken before they went.
            EXPECT_EQ(TestSceneNode::s_destroyed.size(), 2u);
            EXPECT_EQ(home->findObject("back"), back);
        }
        second->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(second->getID()), 0);
        further->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(further->getID()), 0);
        EXPECT_EQ(TestSceneNode::s_destroyed.size(), 2u);
    }
}

// The blocks lent by a database's pools are counted from the threads that
// give them back: the database made in and the one moved to, destroyed at
// once on two threads, free every pool once (the last count wins, whichever
// thread drops it), whatever the order (run under ThreadSanitizer too).
TEST_F(PNodeMovedThreadsTest, DatabasesOfMovedNodesGoAtOnceOnTwoThreads)
{
    for (int round = 0; round < 8; ++round) {
        PDatabase* home = makeDatabase("threadHome");
        PDatabase* away = makeDatabase("threadAway");
        for (int i = 0; i < 64; ++i) {
            const std::string name = "n" + std::to_string(i);
            PNode* made = i % 4 == 0
                              ? node(name.c_str(), home)
                              : static_cast<PNode*>(makeObject(home, PNode::classDescriptor(), name.c_str()));
            if (i % 2 == 0) {
                ASSERT_EQ(made->moveToDatabase(away), 0);
            }
        }
        home->setApplicationHold(false);
        away->setApplicationHold(false);
        const uint32_t homeId = home->getID();
        PResult homeResult = -1;
        std::thread other([&] { homeResult = PDatabase::destroyDatabase(homeId); });
        EXPECT_EQ(PDatabase::destroyDatabase(away->getID()), 0);
        other.join();
        EXPECT_EQ(homeResult, 0);
    }
}

// Two databases linked by a hierarchy a move left across them, destroyed at
// once on two threads: a parent of its own class at home whose plain
// children half moved away, and a plain parent moved away from thousands of
// plain children. Neither database deletes, walks or reads the other's
// objects while the other frees them (run under ThreadSanitizer too).
TEST_F(PNodeMovedThreadsTest, DatabasesLinkedByAMovedHierarchyGoAtOnceOnTwoThreads)
{
    for (const bool parentMoves : {false, true}) {
        SCOPED_TRACE(parentMoves ? "a plain parent moved away" : "children moved away");
        for (int round = 0; round < 4; ++round) {
            PDatabase* home = makeDatabase("crossHome");
            PDatabase* away = makeDatabase("crossAway");
            const int count = 3000;
            PNode* parent = parentMoves
                                ? static_cast<PNode*>(makeObject(home, PNode::classDescriptor(), "parent"))
                                : node("parent", home);
            std::vector<PNode*> children;
            for (int i = 0; i < count; ++i) {
                const std::string name = "child" + std::to_string(i);
                children.push_back(
                    static_cast<PNode*>(makeObject(home, PNode::classDescriptor(), name.c_str())));
                ASSERT_EQ(parent->addChild(children.back()), 0);
            }
            if (parentMoves) {
                ASSERT_EQ(parent->moveToDatabase(away), 0);
            } else {
                for (int i = 0; i < count; i += 2)
                    ASSERT_EQ(children[size_t(i)]->moveToDatabase(away), 0);
            }
            TestSceneNode::s_destroyed.clear();
            home->setApplicationHold(false);
            away->setApplicationHold(false);
            const uint32_t homeId = home->getID();
            PResult homeResult = -1;
            std::thread other([&] { homeResult = PDatabase::destroyDatabase(homeId); });
            EXPECT_EQ(PDatabase::destroyDatabase(away->getID()), 0);
            other.join();
            EXPECT_EQ(homeResult, 0);
            EXPECT_EQ(TestSceneNode::s_destroyed.size(), parentMoves ? 0u : 1u);
        }
    }
}

// The owner links a move leaves between two databases: a node below a parent
// of the other database (made in a third and moved on, or below a parent of
// its own class), a parent above many children left behind, an object owned
// as user data by an object of the other (a binary object holding a plain
// node or another binary object) or owning one. Whichever database goes
// first deletes or leaves only its own objects, out of the other's: the
// other's stay in their database, whole, with no parent, owner, child or
// owned object of the database gone (the sanitizer reports a read of one).
TEST_F(PNodeTest, OwnerLinksAMoveLeavesBetweenDatabasesGoWithEitherDatabase)
{
    const auto plain = [&](PDatabase* database, const char* name) {
        return static_cast<PNode*>(makeObject(database, PNode::classDescriptor(), name));
    };
    const auto binary = [](PDatabase* database, const char* name) {
        PResult made = -1;
        PObject* object = database->createBinaryObject(name, &made);
        EXPECT_EQ(made, 0) << name;
        return object;
    };
    const auto own = [](PObject* holder, PObject* held) {
        ASSERT_EQ(holder->addUserData(held, nullptr), 0);
        ASSERT_EQ(held->setOwner(holder), 0);
    };
    struct Case {
        const char* what;
        // Makes the objects in home (and the third database) and moves some
        // away.
        std::function<void(PDatabase* home, PDatabase* away, PDatabase* third)> make;
        // An object that stays at home and one that stays away.
        const char* atHome;
        const char* atAway;
    };
    const Case cases[] = {
        {"a node made in a third database, below a plain parent, moved on",
         [&](PDatabase* home, PDatabase* away, PDatabase* third) {
             PNode* child = plain(third, "child");
             ASSERT_EQ(child->moveToDatabase(home), 0);
             PNode* parent = plain(home, "parent");
             ASSERT_EQ(parent->addChild(child), 0);
             for (int i = 0; i < 20; ++i)
                 plain(home, ("stays" + std::to_string(i)).c_str());
             ASSERT_EQ(child->moveToDatabase(away), 0);
         },
         "parent", "child"},
        {"a plain node moved away from a parent of its own class",
         [&](PDatabase* home, PDatabase* away, PDatabase*) {
             PNode* parent = node("parent", home);
             PNode* child = plain(home, "child");
             ASSERT_EQ(parent->addChild(child), 0);
             ASSERT_EQ(parent->addChild(plain(home, "sibling")), 0);
             ASSERT_EQ(child->moveToDatabase(away), 0);
         },
         "parent", "child"},
        {"a plain parent moved away from its plain children",
         [&](PDatabase* home, PDatabase* away, PDatabase*) {
             PNode* parent = plain(home, "parent");
             for (int i = 0; i < 300; ++i)
                 ASSERT_EQ(parent->addChild(plain(home, ("child" + std::to_string(i)).c_str())), 0);
             ASSERT_EQ(parent->moveToDatabase(away), 0);
         },
         "child0", "parent"},
        {"a binary object moved away from the plain node it owns",
         [&](PDatabase* home, PDatabase* away, PDatabase*) {
             PObject* holder = binary(home, "holder");
             own(holder, plain(home, "held"));
             ASSERT_EQ(holder->moveToDatabase(away), 0);
         },
         "held", "holder"},
        {"a binary object moved away from the binary object it owns",
         [&](PDatabase* home, PDatabase* away, PDatabase*) {
             PObject* holder = binary(home, "holder");
             own(holder, binary(home, "held"));
             ASSERT_EQ(holder->moveToDatabase(away), 0);
         },
         "held", "holder"},
        {"a plain node owned by a plain node moved away from its owner",
         [&](PDatabase* home, PDatabase* away, PDatabase*) {
             PNode* holder = plain(home, "holder");
             PNode* held = plain(home, "held");
             own(holder, held);
             ASSERT_EQ(held->moveToDatabase(away), 0);
         },
         "holder", "held"},
    };
    // No object is left with a link into a database that is gone.
    const auto linksStayIn = [](PObject* object) {
        PDatabase* database = object->getDatabase();
        if (object->getOwner()) {
            EXPECT_EQ(object->getOwner()->getDatabase(), database) << object->getName();
        }
        if (PNode* node = PNode::asNode(object)) {
            for (PNode* child = node->getFirstChild(); child; child = child->getNextSibling())
                EXPECT_EQ(child->getDatabase(), database) << object->getName();
        }
        for (PObject* data = object->getFirstUserData(); data; data = object->getNextUserData(data))
            EXPECT_EQ(data->getDatabase(), database) << object->getName();
    };
    for (const Case& c : cases) {
        for (const bool homeFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (homeFirst ? ", home destroyed first" : ", away destroyed first"));
            PDatabase* home = makeDatabase("linkedHome");
            PDatabase* away = makeDatabase("linkedAway");
            PDatabase* third = makeDatabase("linkedThird");
            c.make(home, away, third);
            if (HasFatalFailure())
                return;
            PDatabase* first = homeFirst ? home : away;
            PDatabase* second = homeFirst ? away : home;
            const char* staying = homeFirst ? c.atAway : c.atHome;
            TestSceneNode::s_destroyed.clear();
            first->setApplicationHold(false);
            EXPECT_EQ(PDatabase::destroyDatabase(first->getID()), 0);
            PObject* stayed = second->findObject(staying);
            ASSERT_NE(stayed, nullptr) << staying;
            EXPECT_EQ(stayed->getOwner(), nullptr);
            for (PDatabaseListableIteratorBase it(second, PObject::classDescriptor()); it.isValid();
                 it.preIncrement())
                linksStayIn(it.current());
            second->setApplicationHold(false);
            EXPECT_EQ(PDatabase::destroyDatabase(second->getID()), 0);
            third->setApplicationHold(false);
            EXPECT_EQ(PDatabase::destroyDatabase(third->getID()), 0);
            // Every node of its own class went once.
            EXPECT_LE(TestSceneNode::s_destroyed.size(), 1u);
        }
    }
}

// A root node its database lists is listed by the database it moves to, and
// no longer by the one it left, whichever goes first: a list left holding it
// would hand a freed node to whoever walks the roots.
TEST_F(PNodeTest, ARootNodeMovedAwayIsListedByItsNewDatabase)
{
    for (const bool homeFirst : {true, false}) {
        SCOPED_TRACE(homeFirst ? "home destroyed first" : "away destroyed first");
        PDatabase* home = makeDatabase("rootsHome");
        PDatabase* away = makeDatabase("rootsAway");
        const auto root = [&](PDatabase* database, const char* name) {
            PObject* made = makeObject(database, testRootClass(), name);
            EXPECT_EQ(database->addRootNode(made), 0);
            return made;
        };
        const auto listed = [](const PDatabase* database) {
            std::string names;
            for (PListIterator it(database->getRootNodes()); it.isValid(); it.next())
                names += std::string(names.empty() ? "" : ",") + static_cast<PObject*>(it.get())->getName();
            return names;
        };
        root(home, "first");
        PObject* moved = root(home, "moved");
        root(home, "last");
        root(away, "there");
        PObject* back = root(home, "back");
        ASSERT_EQ(moved->moveToDatabase(away), 0);
        ASSERT_EQ(back->moveToDatabase(away), 0);
        ASSERT_EQ(back->moveToDatabase(home), 0);
        EXPECT_EQ(listed(home), "first,last,back");
        EXPECT_EQ(listed(away), "there,moved");
        PDatabase* first = homeFirst ? home : away;
        PDatabase* second = homeFirst ? away : home;
        first->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(first->getID()), 0);
        EXPECT_EQ(listed(second), homeFirst ? "there,moved" : "first,last,back");
        second->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(second->getID()), 0);
    }
}

// Roots count the lights they list, across databases: a root going whole
// reads its list only while some root lists a light, so the count must
// follow every listing, unlisting, destruction and leaving (a list left
// unread while it holds a light leaks its entries, which the sanitizer's
// leak check reports).
TEST_F(PNodeTest, ListedLightsAreCountedAcrossRootsAndDatabases)
{
    const uint64_t before = PRootNode::getListedLightCount();
    PDatabase* first = makeDatabase("lightsFirst");
    PDatabase* second = makeDatabase("lightsSecond");
    const auto root = [&](PDatabase* database, const char* name) {
        return static_cast<PRootNode*>(makeObject(database, testRootClass(), name));
    };
    PRootNode* kept = root(first, "kept");
    PRootNode* deleted = root(first, "deleted");
    PRootNode* leaving = root(second, "leaving");
    PNode* lights[4] = {node("lightA", first), node("lightB", first), node("lightC", second),
                        node("lightD", second)};
    ASSERT_EQ(kept->addLight(lights[0]), 0);
    ASSERT_EQ(deleted->addLight(lights[1]), 0);
    ASSERT_EQ(deleted->addLight(lights[0]), 0);
    ASSERT_EQ(leaving->addLight(lights[2]), 0);
    ASSERT_EQ(leaving->addLight(lights[3]), 0);
    EXPECT_EQ(PRootNode::getListedLightCount(), before + 5);
    // Refused listings and unlistings change nothing.
    EXPECT_NE(kept->addLight(lights[0]), 0);
    EXPECT_NE(kept->removeLight(lights[1]), 0);
    EXPECT_EQ(PRootNode::getListedLightCount(), before + 5);
    EXPECT_EQ(kept->removeLight(lights[0]), 0);
    EXPECT_EQ(PRootNode::getListedLightCount(), before + 4);

    // A root deleted with its lights listed; a root leaving in its pool
    // with its database, its lights given back.
    delete deleted;
    EXPECT_EQ(PRootNode::getListedLightCount(), before + 2);
    second->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(second->getID()), 0);
    EXPECT_EQ(PRootNode::getListedLightCount(), before);

    // With no light listed anywhere, roots leave without reading their lists.
    ASSERT_EQ(kept->addLight(lights[1]), 0);
    ASSERT_EQ(kept->removeLight(lights[1]), 0);
    root(first, "plain");
    first->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(first->getID()), 0);
    EXPECT_EQ(PRootNode::getListedLightCount(), before);
}

// A root's list of lights exists only while it lists one: a root that never
// listed a light, or whose last light left, shows an empty list, and lists
// again in order after its list emptied.
TEST_F(PNodeTest, ARootListsLightsAgainOnceItsListEmptied)
{
    PDatabase* database = makeDatabase("relit");
    auto* root = static_cast<PRootNode*>(makeObject(database, testRootClass(), "root"));
    PNode* lights[3] = {node("first", database), node("second", database), node("third", database)};
    EXPECT_FALSE(PListIterator(root->getLights()).isValid());
    EXPECT_EQ(root->getLightCount(), 0u);
    EXPECT_NE(root->removeLight(lights[0]), 0);
    ASSERT_EQ(root->addLight(lights[0]), 0);
    ASSERT_EQ(root->removeLight(lights[0]), 0);
    EXPECT_FALSE(PListIterator(root->getLights()).isValid());
    for (PNode* light : {lights[2], lights[0], lights[1]})
        ASSERT_EQ(root->addLight(light), 0);
    std::vector<PNode*> listed;
    for (PListIterator it(root->getLights()); it.isValid(); it.next())
        listed.push_back(static_cast<PNode*>(it.get()));
    EXPECT_EQ(listed, (std::vector<PNode*>{lights[2], lights[0], lights[1]}));
    database->setApplicationHold(false);
    EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
}

// A database going whole takes each parent's name with its children's (so
// that a subtree's names go back to the string heap together): every name
// and nickname of its trees goes back once, whatever the order the walk
// meets the nodes in (made tops first or children first, with nodes of
// their own class and nodes holding user data among them).
TEST_F(PNodeTest, DestroyingADatabaseGivesBackEveryNameOfItsTrees)
{
    if (!PStringHeap::isActive())
        GTEST_SKIP() << "names are not kept in the string heap";
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "children first" : "tops first");
        PStringHeap::releaseFreePages();
        const uint32_t pages = PStringHeap::getPageCount();
        const size_t free = PStringHeap::getFreeBytes();
        PDatabase* database = makeDatabase("namedTrees");
        constexpr int kTrees = 40;
        // Per tree, top first: kind and parent as in the shapes above.
        const std::vector<std::pair<char, int>> tree{{'r', -1}, {'n', 0}, {'n', 1}, {'t', 1}, {'n', 0},
                                                     {'k', 4},  {'u', 4}, {'n', 6}, {'n', 0}};
        std::vector<PNode*> nodes(tree.size() * kTrees);
        for (size_t made = 0; made < nodes.size(); ++made) {
            const size_t i = reversed ? nodes.size() - 1 - made : made;
            const char kind = tree[i % tree.size()].first;
            const std::string name =
                "tree" + std::to_string(i / tree.size()) + "_node" + std::to_string(i % tree.size());
            const PClassDescriptor* type = kind == 't'   ? TestSceneNode::classDescriptor()
                                           : kind == 'r' ? testRootClass()
                                                         : PNode::classDescriptor();
            nodes[i] = static_cast<PNode*>(makeObject(database, type, name.c_str()));
            ASSERT_NE(nodes[i], nullptr);
            if (kind == 'k') {
                ASSERT_EQ(nodes[i]->setNickname(("nick" + name).c_str()), 0);
            }
            if (kind == 'u') {
                PObject* extra = makeObject(database, TestSceneNode::classDescriptor(), (name + "x").c_str());
                ASSERT_EQ(nodes[i]->addUserData(extra, nullptr), 0);
                ASSERT_EQ(extra->setOwner(nodes[i]), 0);
            }
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            const int parent = tree[i % tree.size()].second;
            if (parent >= 0) {
                ASSERT_EQ(nodes[i - i % tree.size() + size_t(parent)]->addChild(nodes[i]), 0);
            }
        }
        // Plain nodes whose owner is no parent but holds them as owned user
        // data: a binary object (no node at all) or a node of its own class.
        // Whichever the walk meets first, the holder's name and the node's
        // go back once, and each object is told of once.
        for (int i = 0; i < kTrees; ++i) {
            const std::string index = std::to_string(i);
            PResult made = 0;
            PObject* holder = i % 2 == 0 ? database->createBinaryObject(("holder" + index).c_str(), &made)
                                         : makeObject(database, TestSceneNode::classDescriptor(),
                                                      ("holderNode" + index).c_str());
            ASSERT_NE(holder, nullptr);
            PObject* held = makeObject(database, PNode::classDescriptor(), ("held" + index).c_str());
            ASSERT_EQ(holder->addUserData(held, nullptr), 0);
            ASSERT_EQ(held->setOwner(holder), 0);
        }
        struct Counter : PDatabaseMonitor {
            void objectRemoved(PObject* object) override { ++told[object]; }
            std::map<PObject*, int> told;
        };
        Counter counter;
        database->addMonitor(&counter);
        const uint32_t entered = database->getObjectCount();
        database->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(database->getID()), 0);
        EXPECT_EQ(PStringHeap::getPageCount(), pages);
        EXPECT_EQ(PStringHeap::getFreeBytes(), free);
        EXPECT_GE(counter.told.size(), size_t(entered));
        for (const auto& [object, times] : counter.told)
            EXPECT_EQ(times, 1);
    }
}

// A node moved to another database while it hangs below a node of the first
// keeps its parent there. The second database going whole takes the node's
// name, never its parent's, which the first database still holds, and
// deletes the node (with its subtree), out of its parent's children: left
// for the parent, it would reach its destroyed database when the parent's
// own destructor (a class of its own) deletes it.
TEST_F(PNodeTest, ANodeMovedAwayBelowItsParentGoesWithItsNewDatabase)
{
    for (const bool plainParent : {true, false}) {
        SCOPED_TRACE(plainParent ? "below a plain root" : "below a node of its own class");
        PDatabase* home = makeDatabase("home");
        PDatabase* away = makeDatabase("away");
        PNode* parent = plainParent ? static_cast<PNode*>(makeObject(home, testRootClass(), "parentAtHome"))
                                    : node("parentAtHome", home);
        PNode* child = static_cast<PNode*>(makeObject(home, PNode::classDescriptor(), "childMoved"));
        PNode* grandchild = node("grandchildMoved", home);
        ASSERT_EQ(parent->addChild(child), 0);
        ASSERT_EQ(child->addChild(grandchild), 0);
        ASSERT_EQ(child->moveToDatabase(away), 0);
        ASSERT_EQ(grandchild->moveToDatabase(away), 0);
        ASSERT_EQ(child->getParent(), parent);
        for (int i = 0; i < 8; ++i)
            makeObject(away, PNode::classDescriptor(), ("plain" + std::to_string(i)).c_str());
        TestSceneNode::s_destroyed.clear();
        away->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(away->getID()), 0);
        EXPECT_EQ(TestSceneNode::s_destroyed.size(), 1u);
        EXPECT_EQ(parent->getFirstChild(), nullptr);
        EXPECT_STREQ(parent->getName(), "parentAtHome");
        EXPECT_EQ(home->findObject("parentAtHome"), parent);
        home->setApplicationHold(false);
        EXPECT_EQ(PDatabase::destroyDatabase(home->getID()), 0);
    }
}
