// Visible traversals from a camera over code-built scenes: the bounds test,
// the culled and transforming walks with portal culling, pass masks and the
// prepare-only node mask, deep scenes, deferred visits, the transform
// traversal, the point and camera finders.
#include "engine/render/scene/PVisibleTraversal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/containers/PList.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PTraversalContext.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PDatabaseTraversalBindSource.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PTraversalTransform.h"
#include "engine/render/scene/PVisitorFindCamera.h"
#include "engine/render/scene/PVisitorFindPoint.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pvisibletraversaltest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

Vector3 v3(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

Matrix4 translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::constructIdentity();
    m.setTranslation(v3(x, y, z));
    return m;
}

// Records the lists of the culled walk.
class ListTraversal : public PVisibleTraversal {
public:
    explicit ListTraversal(PCameraNode* camera) : PVisibleTraversal(camera, 0) {}
    void enteredView(PNode* node, PTraversalContext*) override { entered.push_back(node->getName()); }
    void queueRenderList(PRenderInstance* first) override { queued.push_back(first->getName()); }
    std::vector<std::string> entered;
    std::vector<std::string> queued;
};

// Records what a render traversal queues.
template <class Base> class RecordingRender : public Base {
public:
    RecordingRender(PCameraNode* camera, uint32_t passMask) : Base(camera, passMask) {}
    void addToRenderQueue(PRenderInstance* instance) override { queued.push_back(instance->getName()); }
    std::vector<std::string> queued;
};
using Render = RecordingRender<PVisibleTraversalRender>;
using TransformRender = RecordingRender<PVisibleTraversalTransformAndRender>;

class PVisibleTraversalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startRenderEngine();
        camera = make<PCameraNode>(database.get(), "camera");
        camera->updateViewProjection();
    }

    // A shader instance whose group runs the passes of the mask, one per
    // mask.
    PShaderInstance* material(uint32_t passMask)
    {
        if (materials.count(passMask))
            return materials[passMask];
        const std::string name = "material" + std::to_string(materialCount++);
        PShaderGroup* group = make<PShaderGroup>(database.get(), (name + "Group").c_str());
        if (!group || group->setPassCount(1) != P_OK)
            return nullptr;
        group->getPass(0)->passConfigMask = passMask;
        group->updatePassMask();
        PResult result = P_OK;
        return materials[passMask] = createShaderInstance(database.get(), name.c_str(), group, &result);
    }

    // A render node with one instance named after it ("<name>.i"), a unit
    // box around the local origin, placed at (x, y, z).
    PRenderNode* renderNode(const char* name, PNode* parent, float x, float y, float z, uint32_t passMask = 1)
    {
        PRenderNode* node = make<PRenderNode>(database.get(), name);
        PRenderStreamInstance* instance =
            make<PRenderStreamInstance>(database.get(), (std::string(name) + ".i").c_str());
        EXPECT_EQ(instance->setShaderInstance(material(passMask), false), P_OK);
        EXPECT_EQ(node->addRenderInstance(instance), P_OK);
        node->setBounds(v3(-0.5f, -0.5f, -0.5f), v3(0.5f, 0.5f, 0.5f));
        node->setLocalTransform(translation(x, y, z));
        if (parent) {
            EXPECT_EQ(parent->appendChild(node), P_OK);
        }
        return node;
    }

    PNode* group(const char* name, PNode* parent)
    {
        PNode* node = make<PNode>(database.get(), name);
        // Groups span the view so the culled walk enters them.
        node->setBounds(v3(-100, -100, -100), v3(100, 100, 100));
        if (parent) {
            EXPECT_EQ(parent->appendChild(node), P_OK);
        }
        return node;
    }

    ScopedDatabase database;
    PCameraNode* camera = nullptr;
    int materialCount = 0;
    std::map<uint32_t, PShaderInstance*> materials;
};

} // namespace

TEST_F(PVisibleTraversalTest, BoxesAreCulledOnlyWhollyBeyondOnePlane)
{
    // The camera sits at the origin looking down -z, 45 degrees, near 0.1.
    struct Case {
        const char* what;
        Vector3 minimum, maximum;
        bool outside;
    };
    const Case cases[] = {
        {"in front", v3(-0.5f, -0.5f, -5.5f), v3(0.5f, 0.5f, -4.5f), false},
        {"straddling the near and left planes", v3(-3.0f, -0.5f, -1.0f), v3(-0.01f, 0.5f, 0.5f), false},
        {"behind the camera", v3(-0.5f, -0.5f, 1.0f), v3(0.5f, 0.5f, 2.0f), true},
        {"beyond the far plane", v3(-0.5f, -0.5f, -20001.0f), v3(0.5f, 0.5f, -20000.0f), true},
        {"left of the view", v3(-30.0f, -0.5f, -5.5f), v3(-20.0f, 0.5f, -4.5f), true},
        // Above-left of the view: beyond the left and the top planes but no
        // single one holds every corner, so it counts as visible.
        {"across two outer planes", v3(-40.0f, -1.0f, -10.5f), v3(1.0f, 40.0f, -9.5f), false},
    };
    for (const Case& c : cases) {
        const uint32_t code = PVisibleTraversal::boundsOutsideView(
            camera->getViewProjection(), Matrix4::constructIdentity(), c.minimum, c.maximum);
        EXPECT_EQ(code != 0, c.outside) << c.what;
    }
    // The world matrix carries the box: moved behind the camera it is culled.
    EXPECT_NE(PVisibleTraversal::boundsOutsideView(camera->getViewProjection(), translation(0, 0, 10),
                                                   v3(-0.5f, -0.5f, -5.5f), v3(0.5f, 0.5f, -4.5f)),
              0u);
}

TEST_F(PVisibleTraversalTest, WalksQueueTheVisibleNodesAndHonourPortalCulling)
{
    // root
    //   near (render, in view)
    //     nearChild (render, in view)
    //   cell (stops the walk)
    //     inCell (render, in view)
    //   behind (render, behind the camera)
    //     behindChild (render, in front again in world space)
    PNode* root = group("root", nullptr);
    PRenderNode* nearNode = renderNode("near", root, 0, 0, -5);
    renderNode("nearChild", nearNode, 1, 0, 0);
    PNode* cell = group("cell", root);
    cell->setStopTraversal(true);
    renderNode("inCell", cell, 0, 1, -8);
    PRenderNode* behind = renderNode("behind", root, 0, 0, 5);
    renderNode("behindChild", behind, 0, 0, -12);

    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        int walk; // 0 culled siblings, 1 culled subtree, 2 transform and render
        bool portalCulling;
        Names queued;
    };
    const Case cases[] = {
        {"subtree", 1, true, {"near.i", "nearChild.i", "behindChild.i"}},
        {"subtree without portal culling", 1, false, {"near.i", "nearChild.i", "inCell.i", "behindChild.i"}},
        // The sibling walk visits a chain before the children, last
        // sibling's children first.
        {"siblings", 0, true, {"near.i", "behindChild.i", "nearChild.i"}},
        {"siblings without portal culling", 0, false, {"near.i", "behindChild.i", "inCell.i", "nearChild.i"}},
        {"transform and render", 2, true, {"near.i", "nearChild.i", "behindChild.i"}},
        {"transform and render without portal culling",
         2,
         false,
         {"near.i", "nearChild.i", "inCell.i", "behindChild.i"}},
    };
    for (const Case& c : cases) {
        Names queued;
        if (c.walk == 2) {
            // World matrices are stale until the walk computes them.
            for (PNode* n : {static_cast<PNode*>(nearNode), static_cast<PNode*>(behind)})
                n->setWorldMatrix(translation(0, 0, 1000));
            TransformRender traversal(camera, 1);
            traversal.setPortalCulling(c.portalCulling);
            traversal.traverseSiblings(root, nullptr);
            queued = traversal.queued;
            EXPECT_EQ(traversal.getWalkMode(), 1) << c.what;
        } else {
            // The culled walk reads world matrices: bring them up to date.
            PTraversalTransform transform;
            ASSERT_TRUE(transform.traverse(root));
            Render traversal(camera, 1);
            traversal.setPortalCulling(c.portalCulling);
            if (c.walk == 0)
                traversal.traverseSiblings(root, nullptr);
            else
                traversal.traverseSubtree(root, nullptr);
            queued = traversal.queued;
            EXPECT_EQ(traversal.getWalkMode(), c.walk) << c.what;
        }
        EXPECT_EQ(queued, c.queued) << c.what;
        // A walk started at a cell covers its content.
        if (c.walk != 0) {
            Render fromCell(camera, 1);
            fromCell.traverseSubtree(cell, nullptr);
            EXPECT_EQ(fromCell.queued, (std::vector<std::string>{"inCell.i"})) << c.what;
        }
        EXPECT_TRUE(behind->getTraversalStamp() != 0xFFFFFFFFu);
        EXPECT_FALSE(behind->isInView()) << c.what;
        EXPECT_TRUE(nearNode->isInView()) << c.what;
    }
}

TEST_F(PVisibleTraversalTest, CulledWalkTellsTheTraversalOfNodesEnteringTheView)
{
    PNode* root = group("root", nullptr);
    renderNode("seen", root, 0, 0, -5);
    renderNode("unseen", root, 0, 0, 5);
    PTraversalTransform transform;
    ASSERT_TRUE(transform.traverse(root));
    ListTraversal traversal(camera);
    traversal.traverseSubtree(root, nullptr);
    EXPECT_EQ(traversal.entered, (std::vector<std::string>{"root", "seen"}));
    EXPECT_EQ(traversal.queued, (std::vector<std::string>{"seen.i"}));
}

TEST_F(PVisibleTraversalTest, PassMasksAndThePrepareOnlyBitChooseWhatIsQueued)
{
    struct Case {
        uint32_t groupMask, traversalMask, nodeMask;
        bool queued;
    };
    const Case cases[] = {
        {4, 1, 0, false},  {4, 5, 0, true},
        {4, 4, 0, true},   {4, 5, PVisibleTraversalRender::kNodeMaskPrepareOnly, false},
        {4, 5, 0x1, true},
    };
    for (const Case& c : cases) {
        const std::string index = std::to_string(&c - cases);
        PNode* root = group(("root" + index).c_str(), nullptr);
        PRenderNode* node = renderNode(("node" + index).c_str(), root, 0, 0, -5, c.groupMask);
        node->setNodeMask(c.nodeMask);
        TransformRender traversal(camera, c.traversalMask);
        traversal.traverseSubtree(root, nullptr);
        EXPECT_EQ(traversal.queued.size(), c.queued ? 1u : 0u)
            << "group " << c.groupMask << " traversal " << c.traversalMask << " node mask " << c.nodeMask;
    }
}

TEST_F(PVisibleTraversalTest, DeepAndWideScenesAreWalkedCompletely)
{
    // A comb: at each of 40 levels a node with children and a sibling that
    // has a render child, so the transforming walk keeps a record pending
    // per level and runs past its stack. Each level moves 0.1 along -z.
    const int levels = 40;
    PNode* root = group("root", nullptr);
    PNode* spine = root;
    std::vector<PRenderNode*> leaves;
    for (int i = 0; i < levels; ++i) {
        PNode* next = group(("spine" + std::to_string(i)).c_str(), spine);
        next->setLocalTransform(translation(0, 0, -0.1f));
        PNode* side = group(("side" + std::to_string(i)).c_str(), spine);
        leaves.push_back(renderNode(("leaf" + std::to_string(i)).c_str(), side, 0, 0, -5));
        spine = next;
    }
    // A long chain of render children without siblings, and a wide fan.
    PNode* chain = spine;
    for (int i = 0; i < 2000; ++i)
        chain = renderNode(("chain" + std::to_string(i)).c_str(), chain, 0, 0, i == 0 ? -5.0f : 0.0f);
    PNode* fan = group("fan", root);
    for (int i = 0; i < 3000; ++i)
        renderNode(("fan" + std::to_string(i)).c_str(), fan, 0, 0, -5);
    const size_t expected = levels + 2000 + 3000;

    TransformRender transformWalk(camera, 1);
    transformWalk.traverseSubtree(root, nullptr);
    EXPECT_EQ(transformWalk.queued.size(), expected);
    // The leaf of level i sits below i spine steps (the spine node holding
    // level i's side is i levels down).
    for (int i = 0; i < levels; ++i)
        EXPECT_NEAR(leaves[size_t(i)]->getWorldMatrix().getTranslation().z, -5.0f - 0.1f * float(i), 1e-4f)
            << i;

    for (int walk = 0; walk < 2; ++walk) {
        Render culled(camera, 1);
        if (walk == 0)
            culled.traverseSiblings(root, nullptr);
        else
            culled.traverseSubtree(root, nullptr);
        EXPECT_EQ(culled.queued.size(), expected) << walk;
    }
}

TEST_F(PVisibleTraversalTest, DeferredVisitsRunUnculledInChainOrder)
{
    PRenderNode* first = renderNode("first", nullptr, 0, 0, 50); // behind: never culled here
    PRenderNode* second = renderNode("second", nullptr, 0, 0, 50);
    PRenderNode* third = renderNode("third", nullptr, 0, 0, 50);
    PTraversalContext start;

    PDeferredVisitEntry kept[3];
    kept[0].result = &start;
    kept[1] = {first, 0, nullptr};
    PDeferredVisitTable keptTable;
    keptTable.entries = kept;

    auto* owned = new PDeferredVisitTable;
    owned->owned = true;
    owned->entries = new PDeferredVisitEntry[4];
    owned->entries[0].result = &start;
    owned->entries[1] = {second, 0, nullptr};
    owned->entries[2] = {third, 1, nullptr}; // the context second's visit answered
    owned->entries[3] = {};

    Render traversal(camera, 1);
    traversal.addDeferredVisits(&keptTable);
    traversal.addDeferredVisits(owned);
    traversal.finishDeferredVisits();
    EXPECT_EQ(traversal.queued, (std::vector<std::string>{"first.i", "second.i", "third.i"}));
    EXPECT_EQ(keptTable.entries, nullptr) << "a table not owned loses its entries";
    EXPECT_EQ(third->getTraversalContext(), &start);
    EXPECT_EQ(third->getTraversalStamp(), traversal.getStamp());
    traversal.finishDeferredVisits();
    EXPECT_EQ(traversal.queued.size(), 3u) << "the chain is empty afterwards";
}

TEST_F(PVisibleTraversalTest, FindersLocateCellsAndCameras)
{
    PNode* root = group("root", nullptr);
    PNode* cellA = group("cellA", root);
    cellA->setBounds(v3(0, 0, 0), v3(2, 2, 2));
    cellA->setStopTraversal(true);
    PNode* cellB = group("cellB", root);
    cellB->setBounds(v3(0, 0, 0), v3(2, 2, 2));
    cellB->setLocalTransform(translation(2, 0, 0));
    cellB->setStopTraversal(true);
    PNode* box = group("notACell", root);
    box->setBounds(v3(-10, -10, -10), v3(10, 10, 10));
    PTraversalTransform transform;
    ASSERT_TRUE(transform.traverse(root));

    struct Case {
        Vector3 point;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {v3(1, 1, 1), {"cellA"}},
        {v3(2, 1, 1), {"cellA", "cellB"}}, // on the shared face: in both
        {v3(4, 2, 0), {"cellB"}},          // a corner of cellB
        {v3(4.001f, 1, 1), {}},
    };
    for (const Case& c : cases) {
        PList found;
        PVisitorFindPoint finder(c.point, &found);
        EXPECT_EQ(finder.find(root), P_OK);
        std::vector<std::string> names;
        for (PListIterator it(found); it.isValid(); it.next())
            names.push_back(static_cast<PNode*>(it.get())->getName());
        while (!found.isEmpty())
            found.popBack();
        EXPECT_EQ(names, c.cells) << c.point.x;
    }

    PCameraNode* ortho = make<PCameraNode>(database.get(), "ortho");
    ASSERT_EQ(ortho->setPerspective(false), P_OK);
    ASSERT_EQ(cellA->appendChild(ortho), P_OK);
    PCameraNode* off = make<PCameraNode>(database.get(), "off");
    ASSERT_EQ(off->setEnabled(false), P_OK);
    ASSERT_EQ(cellB->appendChild(off), P_OK);
    PCameraNode* perspective = make<PCameraNode>(database.get(), "perspective");
    ASSERT_EQ(box->appendChild(perspective), P_OK);
    EXPECT_EQ(PVisitorFindCamera().find(root), perspective);
    EXPECT_EQ(PVisitorFindCamera(true).find(root), ortho);
    EXPECT_EQ(PVisitorFindCamera().find(cellB), nullptr) << "a disabled camera is passed over";
}

TEST_F(PVisibleTraversalTest, BindingASourceComputesItsIndexRangeFirst)
{
    PRenderDataSource* source = make<PRenderDataSource>(database.get(), "source");
    PRenderIndexSource* indices = make<PRenderIndexSource>(database.get(), "indices");
    ASSERT_EQ(indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), 3,
                                       PPrimitiveType::kTriangles),
              P_OK);
    const uint16_t values[3] = {4, 9, 6};
    for (int i = 0; i < 3; ++i)
        static_cast<uint16_t*>(indices->getIndices())[i] = values[i];
    source->setIndexSource(indices);

    PRecordingRenderInterface device;
    Extra::PDatabaseTraversalBindSource bind(&device);
    EXPECT_TRUE(bind.visit(camera)) << "other objects are passed over";
    EXPECT_TRUE(bind.visit(source));
    EXPECT_EQ(indices->getMinimumIndex(), 4u);
    EXPECT_EQ(indices->getMaximumIndex(), 9u);
    EXPECT_EQ(device.GetRecordCount(PRecordingRenderInterface::kIndexRecord), 1u);
}

} // namespace pvisibletraversaltest
