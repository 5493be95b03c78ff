// Item entities on a written scene: the interactive node found past nested
// items and through "_PIVOT" nodes, subtrees shown and hidden around the
// nodes marked to keep their flag, the row's Visible reaching the entities
// in use at once, and the pools refusing when they are used up.
#include "game/scene/items/CSceneItem.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "game/scene/entities/CSceneActorAnimState.h"
#include "tests/game/scene/ItemFixture.h"
#include "tests/support/game/TemplateScene.h"

namespace {

using itemtest::ItemTable;
using itemtest::Logged;

class CSceneItemTest : public itemtest::ItemFixture {
protected:
    CSceneItemTest()
    {
        CreateSceneItemPools();
        AddGroup("ItemGame",
                 {ItemTable({{"Cabinet", "Hall", "Look", "1", "1"}, {"Lid", "Hall", "Take", "1", "1"}})});
        // Cabinet: Cabinet_Door (an item of its own), Handle_Group with
        // Handle_PIVOT, Knob; Lid_PIVOT under Lid with Lid_Hinge.
        m_cabinet = m_scene.AddNode("Cabinet");
        m_door = m_scene.AddNode("Cabinet_Door", m_cabinet);
        m_handleGroup = m_scene.AddNode("Handle_Group", m_cabinet);
        m_handle = m_scene.AddNode("Handle_PIVOT", m_handleGroup);
        m_knob = m_scene.AddNode("Knob", m_cabinet);
        m_glass = m_scene.AddNode("Glass", m_knob);
        m_lid = m_scene.AddNode("Lid");
        m_lidPivot = m_scene.AddNode("Lid_PIVOT", m_lid);
        m_hinge = m_scene.AddNode("Lid_Hinge", m_lid);
        m_scene.AddTemplate("LDItem", "Cabinet_Door", {});
        m_scene.AddTemplate("InteractiveNodes", "Cabinet_Door", {});
        m_scene.AddTemplate("InteractiveNodes", "Handle_PIVOT", {});
        m_scene.AddTemplate("InvisibleNode", "Knob", {}, m_knob);
        m_scene.AddTemplate("InteractiveNodes", "Lid_Hinge", {}, m_hinge);
    }
    ~CSceneItemTest() override { DestroySceneItemPools(); }

    qorvtest::TemplateScene m_scene{"ItemScene"};
    Zaviz::PNode* m_cabinet = nullptr;
    Zaviz::PNode* m_door = nullptr;
    Zaviz::PNode* m_handleGroup = nullptr;
    Zaviz::PNode* m_handle = nullptr;
    Zaviz::PNode* m_knob = nullptr;
    Zaviz::PNode* m_glass = nullptr;
    Zaviz::PNode* m_lid = nullptr;
    Zaviz::PNode* m_lidPivot = nullptr;
    Zaviz::PNode* m_hinge = nullptr;
};

TEST_F(CSceneItemTest, TheInteractiveNodeSkipsNestedItemsAndFollowsThePivotRule)
{
    CSceneItemListElement* cabinet = TakeSceneItem();
    ASSERT_NE(cabinet, nullptr);
    cabinet->Setup(Item("Cabinet"), m_cabinet, nullptr, nullptr);
    // Cabinet_Door is marked but is an item of its own; Handle_Group is not
    // marked, its "_PIVOT" child is.
    EXPECT_EQ(cabinet->GetInteractiveNode(), m_handle);
    EXPECT_STREQ(GetEntityKindName(cabinet), "Item");

    // A "_PIVOT" node looks among its parent's children.
    CSceneItemListElement* lid = TakeSceneItem();
    lid->Setup(Item("Lid"), m_lidPivot, nullptr, nullptr);
    EXPECT_EQ(lid->GetInteractiveNode(), m_hinge);

    // A node marked itself is its own interactive node.
    CSceneItemListElement* hinge = TakeSceneItem();
    hinge->Setup(Item("Lid"), m_hinge, nullptr, nullptr);
    EXPECT_EQ(hinge->GetInteractiveNode(), m_hinge);

    // Nothing marked below: none.
    CSceneItemListElement* glass = TakeSceneItem();
    glass->Setup(Item("Lid"), m_glass, nullptr, nullptr);
    EXPECT_EQ(glass->GetInteractiveNode(), nullptr);

    // The item of a picked node is the nearest node up the tree named after
    // an item, below the root.
    ASSERT_TRUE(SetColladaNodeName(m_cabinet, "Cabinet"));
    EXPECT_EQ(m_items->FindItemNode(m_handle), m_cabinet);
    EXPECT_EQ(m_items->FindItemNode(m_cabinet), m_cabinet);
    EXPECT_EQ(m_items->FindItemNode(m_hinge), nullptr);
    EXPECT_EQ(m_items->FindItemNode(nullptr), nullptr);
}

TEST_F(CSceneItemTest, HidingAnItemKeepsTheMarkedNodesAndReachesItsEntitiesAtOnce)
{
    CSceneItemListElement* cabinet = TakeSceneItem();
    cabinet->Setup(Item("Cabinet"), m_cabinet, nullptr, nullptr);
    CSceneItemListElement* lid = TakeSceneItem();
    lid->Setup(Item("Lid"), m_lidPivot, nullptr, nullptr);

    m_items->SetVisible(Item("Cabinet"), false);
    EXPECT_FALSE(cabinet->IsVisible());
    // Marked nodes keep their flag; their children are still reached.
    const struct {
        const char* label;
        Zaviz::PNode* node;
        bool enabled;
    } hidden[] = {
        {"the item", m_cabinet, false},          {"a nested item", m_door, true},
        {"a plain child", m_handleGroup, false}, {"an interactive node", m_handle, true},
        {"an invisible node", m_knob, true},     {"below an invisible node", m_glass, false},
        {"another item", m_lid, true},
    };
    for (const auto& c : hidden) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.node->isEnabled(), c.enabled);
    }
    m_items->SetVisible(Item("Cabinet"), true);
    EXPECT_TRUE(m_cabinet->isEnabled());
    EXPECT_TRUE(m_glass->isEnabled());

    // A "_PIVOT" item shows or hides from its parent.
    lid->SetVisible(false);
    EXPECT_FALSE(m_lid->isEnabled());
    EXPECT_FALSE(m_lidPivot->isEnabled());
    EXPECT_TRUE(m_hinge->isEnabled());

    // Once given back, an entity no longer follows its row.
    GiveSceneItem(lid);
    m_items->SetVisible(Item("Lid"), true);
    EXPECT_FALSE(m_lid->isEnabled());
}

TEST_F(CSceneItemTest, PoolsRefuseWhenUsedUpAndTakeBackOnlyWhatTheyGave)
{
    std::vector<CSceneItemAnimState*> taken;
    while (CSceneItemAnimState* item = TakeSceneItemAnimState())
        taken.push_back(item);
    EXPECT_EQ(taken.size(), 512u);
    EXPECT_TRUE(Logged(m_log, "CEntityPool::Take: all 512 animated items are in use"));
    GiveSceneItemAnimState(taken[100]);
    EXPECT_EQ(TakeSceneItemAnimState(), taken[100]);
    CSceneItemAnimState stranger;
    GiveSceneItemAnimState(&stranger);
    EXPECT_TRUE(Logged(m_log, "CEntityPool::Give: the element is not one of the animated items in use"));
    EXPECT_STREQ(GetEntityKindName(taken[0]), "ItemAnimStates");

    CreateActorPool();
    int32_t actors = 0;
    while (TakeActor())
        ++actors;
    EXPECT_EQ(actors, 64);
    DestroyActorPool();
    EXPECT_EQ(TakeActor(), nullptr);
}

} // namespace
