// Compile nodes: the flattened table of the subtree, the deferred visits
// its jobs fill (the same render lists as the plain scene), hidden render
// nodes handing their context on, and the batch of 32 kicked by the 33rd.
#include "engine/render/scene/PCompileNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"

// This file's own names, apart from those of the files built with it.
namespace pcompilenodetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

Matrix4 translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::constructIdentity();
    m.setTranslation(Vector3::constructXYZ(x, y, z));
    return m;
}

// Records the render lists the walk hands on, and the context each came with.
class ListTraversal : public PVisibleTraversal {
public:
    explicit ListTraversal(PCameraNode* camera) : PVisibleTraversal(camera, 0) {}
    void enteredView(PNode*, PTraversalContext*) override {}
    void queueRenderList(PRenderInstance* first) override { queued.push_back(first->getName()); }
    std::vector<std::string> queued;
};

// A pool of two workers for the compile jobs while the test runs; the
// engine's own pool (if any) is taken back at the end.
class ScopedCompilePool {
public:
    ScopedCompilePool() : m_pool(2, 256)
    {
        started =
            m_pool.startWorkers(64 * 1024, 256 * 1024) == P_OK && initCompileNodeJobsOn(&m_pool) == P_OK;
    }
    ~ScopedCompilePool()
    {
        finishCompileJobs();
        initCompileNodeJobs();
    }
    bool started = false;

private:
    PThreadPoolQueued m_pool;
};

class PCompileNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startRenderEngine();
        camera = make<PCameraNode>(database.get(), "camera");
        ASSERT_NE(camera, nullptr);
        camera->updateViewProjection();
    }

    PNode* plainNode(const char* name, PNode* parent)
    {
        PNode* node = make<PNode>(database.get(), name);
        node->setBounds(Vector3::constructXYZ(-100, -100, -100), Vector3::constructXYZ(100, 100, 100));
        if (parent) {
            EXPECT_EQ(parent->appendChild(node), P_OK);
        }
        return node;
    }

    // A render node with one instance "<name>.i", a unit box, at (x, y, z)
    // from its parent.
    PRenderNode* renderNode(const std::string& name, PNode* parent, float x, float y, float z)
    {
        PRenderNode* node = make<PRenderNode>(database.get(), name.c_str());
        PRenderStreamInstance* instance = make<PRenderStreamInstance>(database.get(), (name + ".i").c_str());
        EXPECT_EQ(node->addRenderInstance(instance), P_OK);
        node->setBounds(Vector3::constructXYZ(-0.5f, -0.5f, -0.5f), Vector3::constructXYZ(0.5f, 0.5f, 0.5f));
        node->setLocalTransform(translation(x, y, z));
        if (parent) {
            EXPECT_EQ(parent->appendChild(node), P_OK);
        }
        return node;
    }

    // Under the top node: a render node in view with a render child, a
    // hidden render node whose render child is in view, one behind the
    // camera, and a plain group with a render node in view.
    void fillScene(PNode* top, const std::string& prefix)
    {
        PRenderNode* front = renderNode(prefix + "front", top, 0, 0, -5);
        renderNode(prefix + "frontChild", front, 1, 0, 0);
        PRenderNode* hidden = renderNode(prefix + "hidden", top, 0, 1, -6);
        EXPECT_EQ(hidden->setEnabled(false), P_OK);
        renderNode(prefix + "hiddenChild", hidden, 0, 0, -1);
        renderNode(prefix + "behind", top, 0, 0, 5);
        PNode* group = plainNode((prefix + "group").c_str(), top);
        renderNode(prefix + "grouped", group, -1, 0, -7);
    }

    // The culled walk reads world matrices as they stand.
    static void updateWorldMatrices(PNode* node)
    {
        for (; node; node = node->getNextSibling()) {
            node->updateWorldMatrix();
            updateWorldMatrices(node->getFirstChild());
        }
    }

    static std::vector<std::string> sorted(std::vector<std::string> names, const std::string& prefix)
    {
        for (std::string& name : names)
            name = name.substr(name.find(prefix) == 0 ? prefix.size() : 0);
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedDatabase database;
    PCameraNode* camera = nullptr;
};

} // namespace

TEST_F(PCompileNodeTest, TheTableListsEachSiblingChainBeforeItsChildren)
{
    // K(A(B(C, D), E)) with A and B render nodes.
    PCompileNode* k = make<PCompileNode>(database.get(), "K");
    ASSERT_NE(k, nullptr);
    PRenderNode* a = renderNode("A", k, 0, 0, 0);
    PRenderNode* b = renderNode("B", a, 0, 0, 0);
    PNode* c = plainNode("C", b);
    PRenderNode* d = renderNode("D", b, 0, 0, 0);
    PNode* e = plainNode("E", a);

    const struct {
        PNode* node;
        uint16_t parent;
        uint16_t renderAncestor;
    } expected[] = {{k, 0, 0}, {a, 0, 0}, {b, 1, 1}, {e, 1, 1}, {c, 2, 2}, {d, 2, 2}};
    ASSERT_EQ(k->getRecordCount(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(k->getRecord(i)->node, expected[i].node);
        EXPECT_EQ(k->getRecord(i)->parentIndex, expected[i].parent);
        EXPECT_EQ(k->getRecord(i)->renderAncestorIndex, expected[i].renderAncestor);
    }
    EXPECT_EQ(k->getRenderableCount(), 3u);

    // Detaching a subtree compiles the table again.
    ASSERT_TRUE(a->detachChild(b));
    EXPECT_EQ(k->getRecordCount(), 3u);
    EXPECT_EQ(k->getRenderableCount(), 1u);
}

TEST_F(PCompileNodeTest, DeferredVisitsQueueWhatThePlainSceneQueues)
{
    ScopedCompilePool pool;
    ASSERT_TRUE(pool.started);

    PNode* plainRoot = plainNode("plainRoot", nullptr);
    fillScene(plainNode("plainTop", plainRoot), "p.");
    PNode* compiledRoot = plainNode("compiledRoot", nullptr);
    PCompileNode* compiled = make<PCompileNode>(database.get(), "compiledTop");
    ASSERT_EQ(compiledRoot->appendChild(compiled), P_OK);
    fillScene(compiled, "c.");
    updateWorldMatrices(plainRoot);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        ListTraversal plain(camera);
        plain.traverseSubtree(plainRoot, nullptr);
        ListTraversal deferred(camera);
        deferred.traverseSubtree(compiledRoot, nullptr);
        EXPECT_FALSE(compiled->hasPendingJob());
        EXPECT_TRUE(compiled->getStopTraversal());
        // The hidden node's child is still drawn, with the context above it.
        EXPECT_EQ(sorted(plain.queued, "p."),
                  (std::vector<std::string>{"front.i", "frontChild.i", "grouped.i", "hiddenChild.i"}));
        EXPECT_EQ(sorted(deferred.queued, "c."), sorted(plain.queued, "p."));
    }
}

TEST_F(PCompileNodeTest, WithoutChildrenOrPoolTheNodeIsAPlainNode)
{
    PNode* root = plainNode("root", nullptr);
    PCompileNode* empty = make<PCompileNode>(database.get(), "empty");
    ASSERT_EQ(root->appendChild(empty), P_OK);
    {
        ScopedCompilePool pool;
        ASSERT_TRUE(pool.started);
        ListTraversal traversal(camera);
        traversal.traverseSubtree(root, nullptr);
        EXPECT_FALSE(empty->hasPendingJob());
        EXPECT_FALSE(empty->getStopTraversal());
    }
    // No pool: the walk goes down into the subtree itself.
    initCompileNodeJobsOn(nullptr);
    renderNode("child", empty, 0, 0, -5);
    ListTraversal traversal(camera);
    traversal.traverseSubtree(root, nullptr);
    EXPECT_EQ(traversal.queued, (std::vector<std::string>{"child.i"}));
    EXPECT_FALSE(empty->getStopTraversal());
    EXPECT_EQ(queueCompileJob(empty), P_NOT_INITIALISED);
    initCompileNodeJobs();
}

TEST_F(PCompileNodeTest, TheThirtyThirdNodeKicksTheFirstBatch)
{
    ScopedCompilePool pool;
    ASSERT_TRUE(pool.started);
    PNode* root = plainNode("root", nullptr);
    std::vector<PCompileNode*> nodes;
    for (int i = 0; i < 33; ++i) {
        const std::string name = "k" + std::to_string(i);
        PCompileNode* k = make<PCompileNode>(database.get(), name.c_str());
        ASSERT_EQ(root->appendChild(k), P_OK);
        renderNode(name + ".r", k, 0, 0, -5);
        nodes.push_back(k);
    }
    {
        ListTraversal traversal(camera);
        PTraversalContext* context = nullptr;
        for (int i = 0; i < 32; ++i)
            nodes[i]->visit(context, &traversal);
        for (int i = 0; i < 32; ++i)
            EXPECT_TRUE(nodes[i]->hasPendingJob()) << i;
        // The 33rd queues into the other batch after kicking the first; a
        // second visit of a node waits for its job first.
        nodes[32]->visit(context, &traversal);
        EXPECT_TRUE(nodes[32]->hasPendingJob());
        nodes[0]->visit(context, &traversal);
        EXPECT_TRUE(nodes[0]->hasPendingJob());
        traversal.finishDeferredVisits();
        for (PCompileNode* k : nodes)
            EXPECT_FALSE(k->hasPendingJob());
        // The first node's two visits each queued its render node.
        EXPECT_EQ(traversal.queued.size(), 33u);
    }
}

TEST_F(PCompileNodeTest, ALoadedOrClonedCompileNodeIsCompiled)
{
    PCompileNode* k = make<PCompileNode>(database.get(), "K");
    ASSERT_NE(k, nullptr);
    PRenderNode* a = renderNode("A", k, 0, 0, -5);
    renderNode("B", a, 0, 0, 0);
    plainNode("C", k);
    ASSERT_EQ(k->getRecordCount(), 4u);

    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const std::string bytes = saveDatabase(database.get(), binary);
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("CompileNodeLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PObject* object = loaded->findObject("K");
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->isA(PCompileNode::classDescriptor()));
        const PCompileNode* copy = static_cast<PCompileNode*>(object);
        EXPECT_EQ(copy->getRecordCount(), 4u);
        EXPECT_EQ(copy->getRenderableCount(), 2u);
    }
}

} // namespace pcompilenodetest
