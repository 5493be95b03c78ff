// Portals over code-built cells seen from a camera: passing into the target
// through the narrowed rectangle, pairs not re-entered, openings reaching
// behind the camera, nested and empty rectangles, disabled portals, the
// frustum test of PORTALNODE, and scene-file round trips.
#include "engine/render/scene/PVisiblePortalNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PVisibleTraversal.h"

// This file's own names, apart from those of the files built with it.
namespace pportalnodetest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

Vector3 v3(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

using Names = std::vector<std::string>;

// Records the nodes queued (by their instance lists) and the screen
// rectangle in force when each node entered the view.
class PortalTraversal : public PVisibleTraversal {
public:
    explicit PortalTraversal(PCameraNode* camera) : PVisibleTraversal(camera, 0) {}
    void enteredView(PNode* node, PTraversalContext*) override
    {
        const float* r = getScreenRect();
        rects[node->getName()] = {r[0], r[1], r[2], r[3]};
    }
    void queueRenderList(PRenderInstance* first) override
    {
        queued.push_back(first->getOwnerNode()->getName());
    }
    Names sorted() const
    {
        Names out = queued;
        std::sort(out.begin(), out.end());
        return out;
    }
    Names queued;
    std::map<std::string, std::vector<float>> rects;
};

// Cells seen from a camera at the origin looking down -z:
//   cellA: portalAB (opening x, y in [-1, 1] at z = -10), objA at z = -5
//   cellB: portalBA, objB at z = -20, objBSide at x = 6, z = -20 (in the
//          full view, outside the opening), portalBC (small opening at
//          z = -15 around x = 0.5)
//   cellC: objC at z = -30, x = 3 (inside portalAB's opening, outside
//          portalBC's)
// Cells stop the walk; each portal targets the first child of the cell
// behind it.
class PPortalNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startRenderEngine();
        camera = make<PCameraNode>(database.get(), "camera");
        camera->updateViewProjection();
        root = make<PNode>(database.get(), "root");
        cellA = cell("cellA");
        cellB = cell("cellB");
        cellC = cell("cellC");
        portalAB = portal<PVisiblePortalNode>("portalAB", cellA, v3(-1, -1, -10), v3(1, 1, -10));
        renderNode("objA", cellA, 0, 0, -5);
        portalBA = portal<PVisiblePortalNode>("portalBA", cellB, v3(-1, -1, -10), v3(1, 1, -10));
        renderNode("objB", cellB, 0, 0, -20);
        renderNode("objBSide", cellB, 6, 0, -20);
        portalBC =
            portal<PVisiblePortalNode>("portalBC", cellB, v3(0.25f, -0.25f, -15), v3(0.75f, 0.25f, -15));
        renderNode("objC", cellC, 3, 0, -30);
        EXPECT_EQ(portalAB->setTarget(cellB->getFirstChild(), nullptr), P_OK);
        EXPECT_EQ(portalBA->setTarget(cellA->getFirstChild(), nullptr), P_OK);
        EXPECT_EQ(portalBC->setTarget(cellC->getFirstChild(), nullptr), P_OK);
        EXPECT_EQ(portalAB->setOther(portalBA, nullptr), P_OK);
        EXPECT_EQ(portalBA->setOther(portalAB, nullptr), P_OK);
    }

    PNode* cell(const char* name)
    {
        PNode* node = make<PNode>(database.get(), name);
        node->setStopTraversal(true);
        node->setBounds(v3(-100, -100, -100), v3(100, 100, 100));
        EXPECT_EQ(root->appendChild(node), P_OK);
        return node;
    }

    template <class T>
    T* portal(const char* name, PNode* parent, const Vector3& minimum, const Vector3& maximum)
    {
        T* node = make<T>(database.get(), name);
        node->setBounds(minimum, maximum);
        EXPECT_EQ(parent->appendChild(node), P_OK);
        return node;
    }

    PRenderNode* renderNode(const char* name, PNode* parent, float x, float y, float z)
    {
        PRenderNode* node = make<PRenderNode>(database.get(), name);
        EXPECT_EQ(node->addRenderInstance(
                      make<PRenderStreamInstance>(database.get(), (std::string(name) + ".i").c_str())),
                  P_OK);
        node->setBounds(v3(x - 0.5f, y - 0.5f, z - 0.5f), v3(x + 0.5f, y + 0.5f, z + 0.5f));
        EXPECT_EQ(parent->appendChild(node), P_OK);
        return node;
    }

    // Walks from the camera's cell (cellA's first child).
    Names walk(bool portalCulling = true, PortalTraversal* out = nullptr)
    {
        PortalTraversal traversal(camera);
        traversal.setPortalCulling(portalCulling);
        traversal.traverseSiblings(cellA->getFirstChild(), nullptr);
        if (out) {
            out->queued = traversal.queued;
            out->rects = traversal.rects;
        }
        return traversal.sorted();
    }

    ScopedDatabase database;
    PCameraNode* camera = nullptr;
    PNode* root = nullptr;
    PNode* cellA = nullptr;
    PNode* cellB = nullptr;
    PNode* cellC = nullptr;
    PVisiblePortalNode* portalAB = nullptr;
    PVisiblePortalNode* portalBA = nullptr;
    PVisiblePortalNode* portalBC = nullptr;
};

} // namespace

TEST_F(PPortalNodeTest, TheTargetIsSeenThroughTheOpeningOnly)
{
    EXPECT_EQ(walk(), (Names{"objA", "objB"})) << "objBSide and objC lie outside the openings";
    // Without portal rectangles the whole view is used behind the portal.
    EXPECT_EQ(walk(false), (Names{"objA", "objB", "objBSide", "objC"}));

    // Seen through the opening of a portal reaching behind the camera no
    // rectangle is made: the target is walked with the whole view.
    portalAB->setBounds(v3(-1, -1, -10), v3(1, 1, 1));
    EXPECT_EQ(walk(), (Names{"objA", "objB", "objBSide"}));
}

TEST_F(PPortalNodeTest, PairedPortalsAreNotReEnteredInOnePass)
{
    // Point portalBA at cellC: walked only when the pair does not hold it
    // back.
    ASSERT_EQ(portalBA->setTarget(cellC->getFirstChild(), nullptr), P_OK);
    portalBA->setBounds(v3(-4, -4, -25), v3(4, 4, -25));
    EXPECT_EQ(walk(), (Names{"objA", "objB"}));
    ASSERT_EQ(portalBA->setOther(nullptr, nullptr), P_OK);
    EXPECT_EQ(walk(), (Names{"objA", "objB", "objC"}));
}

TEST_F(PPortalNodeTest, NestedOpeningsOnlyShrinkTheRectangleAndEmptyOnesShowNothing)
{
    // Move portalBC inside portalAB's opening.
    portalBC->setBounds(v3(-0.5f, -0.5f, -15), v3(0.5f, 0.5f, -15));
    renderNode("objC2", cellC, 0, 0, -30);
    PortalTraversal seen(camera);
    EXPECT_EQ(walk(true, &seen), (Names{"objA", "objB", "objC2"})) << "objC lies outside the inner opening";
    ASSERT_EQ(seen.rects.count("objB"), 1u);
    ASSERT_EQ(seen.rects.count("objC2"), 1u);
    const std::vector<float>& outer = seen.rects["objB"];
    const std::vector<float>& inner = seen.rects["objC2"];
    EXPECT_GT(inner[0], outer[0]);
    EXPECT_GT(inner[1], outer[1]);
    EXPECT_LT(inner[2], outer[2]);
    EXPECT_LT(inner[3], outer[3]);
    EXPECT_EQ(seen.rects["objA"], (std::vector<float>{-1, -1, 1, 1}));

    // Outside the outer opening the inner rectangle is empty: nothing of
    // cellC is walked, not even what lies inside the outer opening.
    portalBC->setBounds(v3(4, -0.5f, -15), v3(5, 0.5f, -15));
    EXPECT_EQ(walk(), (Names{"objA", "objB"}));
    float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    PVisiblePortalNode::intersectScreenRect(rect, 0.6f, -1, 1, 1);
    EXPECT_TRUE(PVisiblePortalNode::isEmptyRect(rect));
    EXPECT_FLOAT_EQ(rect[0], 0.6f);
    EXPECT_FLOAT_EQ(rect[2], 0.5f);
}

TEST_F(PPortalNodeTest, ADisabledPortalStillVisitsThePairsFirstChild)
{
    renderNode("underBA", portalBA, 0, 0, -6);
    ASSERT_EQ(portalAB->setEnabled(false), P_OK);
    EXPECT_EQ(walk(), (Names{"objA", "underBA"}));
    ASSERT_EQ(portalAB->setEnabled(true), P_OK);
    EXPECT_EQ(walk(), (Names{"objA", "objB", "underBA"}));
}

TEST_F(PPortalNodeTest, PortalNodesTestTheirOwnBoxAgainstTheView)
{
    // Replace portalAB by a PORTALNODE left of the view.
    PPortalNode* side = portal<PPortalNode>("side", cellA, v3(-30, -1, -10), v3(-25, 1, -10));
    ASSERT_EQ(side->setTarget(cellB->getFirstChild(), nullptr), P_OK);
    ASSERT_EQ(portalAB->setTarget(nullptr, nullptr), P_OK);
    PortalTraversal traversal(camera);
    traversal.traverseSiblings(cellA->getFirstChild(), nullptr);
    EXPECT_EQ(traversal.sorted(), (Names{"objA"}));
    EXPECT_FALSE(side->isInView());
    EXPECT_EQ(side->cullTest(nullptr, &traversal), 0);

    // In view it passes and reports the rectangle it is seen through.
    side->setBounds(v3(-1, -1, -10), v3(1, 1, -10));
    PortalTraversal again(camera);
    again.traverseSiblings(cellA->getFirstChild(), nullptr);
    EXPECT_EQ(again.sorted(), (Names{"objA", "objB"}));
    EXPECT_TRUE(side->isInView());
    EXPECT_EQ(side->cullTest(nullptr, &again), 1);
    EXPECT_GT(side->getScreenRect()[0], -1.0f);
    EXPECT_LT(side->getScreenRect()[2], 1.0f);

    EXPECT_EQ(side->setTarget(side, nullptr), P_INVALID_ARGUMENT) << "a portal cannot lead into itself";
}

TEST_F(PPortalNodeTest, PortalsRoundTripTheirLinks)
{
    for (bool binary : {false, true}) {
        const std::string bytes = saveDatabase(database.get(), binary);
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("Loaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        auto* ab = static_cast<PVisiblePortalNode*>(loaded->findObject("portalAB"));
        auto* ba = static_cast<PVisiblePortalNode*>(loaded->findObject("portalBA"));
        auto* bc = static_cast<PVisiblePortalNode*>(loaded->findObject("portalBC"));
        ASSERT_TRUE(ab && ba && bc);
        EXPECT_EQ(ab->getOther(), ba);
        EXPECT_EQ(ba->getOther(), ab);
        EXPECT_EQ(bc->getOther(), nullptr);
        ASSERT_NE(ab->getTarget(), nullptr);
        EXPECT_EQ(ab->getTarget()->getParent(), loaded->findObject("cellB"));
    }
}

// A file cut anywhere, inside a portal included: a portal asks for its links
// before its node part is read, so a cut there fails the portal after its
// requests exist. The database that kept what loaded resolves what is left
// and is destroyed; neither may reach the portal that was freed.
class PPortalNodeCutFileTest : public PPortalNodeTest {};

TEST_F(PPortalNodeCutFileTest, CutFilesLeaveNoRequestOnAFreedPortal)
{
    class Quiet : public PPrintfCallback {
    public:
        Quiet() { setPrintCallback(this); }
        ~Quiet() override { resetPrintCallback(); }
        void print(const char*) override {}
    };
    for (bool binary : {false, true}) {
        const std::string bytes = saveDatabase(database.get(), binary);
        ASSERT_FALSE(bytes.empty());
        Quiet quiet;
        for (size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(testing::Message() << (binary ? "binary" : "XML") << " cut at " << size);
            ScopedDatabase loaded("Cut");
            loadDatabase(loaded.get(), bytes.substr(0, size));
            EXPECT_EQ(PLinkResolver::getTreeCount(PLinkResolver::kInProgress), 0u);
        }
    }
}

} // namespace pportalnodetest
