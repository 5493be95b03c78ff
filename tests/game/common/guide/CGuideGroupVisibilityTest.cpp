// Whether a group may be on screen, on a real context tree: the guide's
// answer for the top context, the owner finishing, and the one-call lag of a
// group shown only because the scenario sits on top of its owner.
#include "game/common/guide/CGuideGroup.h"

#include <gtest/gtest.h>

#include "app/context/CContextGuideServices.h"
#include "app/context/CScenario.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "tests/app/context/ContextTestSupport.h"

namespace {

// Shows the top context of the manager, as the guide does for kind -1.
struct TopGuide : CContextGuideServices {
    explicit TopGuide(CQORVContextManager* manager) : m_manager(manager) { Install(this); }
    ~TopGuide() override { Install(nullptr); }
    bool IsBusy() const override { return false; }
    void SetLayoutEnabled(CContextGuided*, bool) override {}
    CContext* GetGuidedContext(int32_t requestKind) override
    {
        return requestKind == ContextRequestKind_Any ? m_manager->GetTop() : nullptr;
    }
    CQORVContextManager* m_manager;
};

class CGuideGroupVisibilityTest : public ContextTreeTest {
protected:
    CGuideGroupVisibilityTest()
    {
        CGuidePools::Create();
        scenario = CScenario::Create();
        owner = &Make("owner");
        cover = &Make("cover");
        group = layout.AddGroup("Main", 3, 0, 1, nullptr);
    }
    ~CGuideGroupVisibilityTest() override
    {
        layout.RemoveAllGroups();
        CScenario::Destroy();
        CGuidePools::Destroy();
    }

    CScenario* scenario = nullptr;
    RecordingContext* owner = nullptr;
    RecordingContext* cover = nullptr;
    TopGuide guide{manager};
    CGuideLayoutParam layout{nullptr};
    CGuideGroupParam* group = nullptr;
};

TEST_F(CGuideGroupVisibilityTest, TheOwnerOnTopIsVisibleUntilItWantsToFinish)
{
    group->SetOwner(owner);
    EXPECT_FALSE(group->IsVisible());
    Stand({owner});
    EXPECT_TRUE(group->IsVisible());
    owner->SetFinishedWanted(true);
    EXPECT_FALSE(group->IsVisible());
    owner->SetFinishedWanted(false);
    Stand({cover});
    EXPECT_FALSE(group->IsVisible());
    // Without a guide no context is shown.
    CContextGuideServices::Install(nullptr);
    manager->PopTop();
    EXPECT_FALSE(group->IsVisible());
}

TEST_F(CGuideGroupVisibilityTest, UnderTheScenarioTheGroupShowsOneCallLate)
{
    group->SetOwner(owner);
    Stand({owner, cover});
    EXPECT_FALSE(group->IsVisible());
    manager->PopTop();
    manager->PushTop(scenario->GetChildIndex(), true);
    EXPECT_FALSE(group->IsVisible());
    EXPECT_TRUE(group->IsVisibleNow());
    EXPECT_TRUE(group->IsVisible());
    EXPECT_TRUE(group->IsVisible());
    // Cleared, the lag starts again.
    layout.ClearGroupVisibility();
    EXPECT_FALSE(group->IsVisibleNow());
    EXPECT_FALSE(group->IsVisible());
    EXPECT_TRUE(group->IsVisible());
    // Back on top itself, it shows at once.
    manager->PopTop();
    layout.ClearGroupVisibility();
    EXPECT_TRUE(group->IsVisible());
}

} // namespace
