/*
 * Drives a small concrete CComponent through its life and checks the flags, delay, step and guide
 * helpers of the base class. TestComponent supplies the hooks: Start enters an introduction state,
 * the test ends it by hand to reach the ready state, and an update with the advance flag set
 * leaves for the main or the closing state. Steps and parameters come from the fixture's shared
 * pools, so the two tests on them end by checking that the counts are back at zero. The last test
 * uses a small scene and a guide layout to check where a guide stands and on which side.
 */
#include "game/components/core/CComponent.h"

#include <gtest/gtest.h>

#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdUserInterface.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/ComponentFixture.h"
#include "tests/support/game/TemplateScene.h"

// This file's own names, apart from those of the files built with it.
namespace ccomponenttest {

namespace {

// A kind with an introduction, a main and a closing state, as the players
// drive them: Start enters the introduction, the test ends it.
class TestComponent : public CComponent {
public:
    TestComponent()
    {
        SetName("Test");
        m_intro.Init(this, nullptr, nullptr, nullptr);
        m_main.Init(this, nullptr, nullptr, nullptr);
        m_closing.Init(this, nullptr, nullptr, nullptr);
    }
    // The kinds given here decide which pools a step draws on: the result parameter is the one
    // AStepIsMadeWholeOrNotAtAll drains to make this call return null.
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kResult);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    // The base Start runs first, so the finished flag, close request and delay of an earlier run
    // are reset before the introduction is entered.
    void Start() override
    {
        CComponent::Start();
        SetState(&m_intro);
    }
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    int32_t GetType() const override { return 2; }
    // Chosen when an update finds the advance flag set in the ready state, so a close requested
    // earlier skips the main state altogether.
    void Advance() override { SetState(IsCloseRequested() ? &m_closing : &m_main); }

    void EndIntroduction() { EnterReadyState(); }
    bool InMain() const { return GetState() == &m_main; }
    bool InClosing() const { return GetState() == &m_closing; }
    bool InReady() const { return IsInReadyState(); }

private:
    KdState m_intro;
    KdState m_main;
    KdState m_closing;
};

class CComponentTest : public qorvtest::ComponentFixture {
protected:
    // Start and the end of the introduction: the component is ready.
    void StartToReady()
    {
        m_component.Start();
        m_component.EndIntroduction();
        ASSERT_TRUE(m_component.IsReady());
    }
    TestComponent m_component;
};

TEST_F(CComponentTest, WithoutAdvanceTheComponentStaysReady)
{
    StartToReady();
    EXPECT_TRUE(m_component.IsRunning());
    for (int frame = 0; frame < 10; ++frame)
        m_component.UpdateState();
    EXPECT_TRUE(m_component.InReady());
    EXPECT_TRUE(m_component.IsReady());
    EXPECT_FALSE(m_component.InMain());

    // Advance set: the next update leaves for the main state and clears both flags.
    m_component.SetAdvance(true);
    m_component.UpdateState();
    EXPECT_TRUE(m_component.InMain());
    EXPECT_FALSE(m_component.IsReady());
    EXPECT_FALSE(m_component.IsAdvance());
}

TEST_F(CComponentTest, ACloseRequestedBeforeAdvanceGoesStraightToClosing)
{
    StartToReady();
    m_component.RequestClose(true);
    m_component.SetAdvance(true);
    m_component.UpdateState();
    EXPECT_TRUE(m_component.InClosing());
    EXPECT_FALSE(m_component.IsReady());
    // Stop leaves running; a new Start clears finished and the close request.
    m_component.SetFinished(true);
    // Finished is set by hand beforehand so that its clearing by the next Start can be seen; Stop
    // itself is checked only for ending the run.
    m_component.Stop();
    EXPECT_FALSE(m_component.IsRunning());
    m_component.Start();
    EXPECT_FALSE(m_component.IsFinished());
    EXPECT_FALSE(m_component.IsCloseRequested());
}

TEST_F(CComponentTest, EveryStartRestoresTheTwoSecondDelay)
{
    EXPECT_FLOAT_EQ(m_component.GetDelayTimer()->GetDuration(), 2000.0f);
    m_component.Start();
    // 500 is written over the default so that a second Start which left the timer alone would fail
    // the last check.
    m_component.GetDelayTimer()->SetDuration(500.0f);
    m_component.Stop();
    m_component.Start();
    EXPECT_FLOAT_EQ(m_component.GetDelayTimer()->GetDuration(), 2000.0f);
}

TEST_F(CComponentTest, OnlyTheRightLayoutIsRight)
{
    CStepComponent* step = m_component.CreateStep();
    ASSERT_NE(step, nullptr);
    m_component.SetStep(step);
    struct Case {
        const char* letter;
        bool notRight;
        int32_t side;
    };
    // The two answers must agree: R gives false and side 1, while L, C and H give true and side 0.
    const Case cases[] = {{"L", true, 0}, {"C", true, 0}, {"H", true, 0}, {"", true, 0}, {"R", false, 1}};
    for (const Case& c : cases) {
        step->GetParamIn()->SetLayout(c.letter);
        EXPECT_EQ(m_component.IsLayoutNotRight(), c.notRight) << c.letter;
        EXPECT_EQ(m_component.GetGuideSideFromLayout(), c.side) << c.letter;
    }
    // The component lets go of the step before it is destroyed, or it would keep a pointer to an
    // object already back in the pool.
    m_component.SetStep(nullptr);
    m_component.DestroyStep(step);
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    EXPECT_EQ(Pools().GetParamsInUse(), 0u);
}

TEST_F(CComponentTest, AStepIsMadeWholeOrNotAtAll)
{
    // Every integer result taken: the step and its parameter in go back.
    std::vector<CComponentParamOut*> taken;
    // The pool answers null once it is empty, which ends the loop; the list keeps the 128 pointers
    // so they can be returned.
    while (CComponentParamOut* out = Pools().TakeParamOut(CComponentParamOutKind::kResult))
        taken.push_back(out);
    EXPECT_EQ(taken.size(), 128u);
    EXPECT_EQ(m_component.CreateStep(), nullptr);
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    // This count covers both parameter directions, so 128 means only the drained results are out
    // and the parameter in taken during the failed call came back.
    EXPECT_EQ(Pools().GetParamsInUse(), 128u);
    for (CComponentParamOut* out : taken)
        Pools().GiveParamOut(out);
    EXPECT_EQ(Pools().GetParamsInUse(), 0u);
}

// A HUD element over a written scene.
class SceneHud : public KdUserInterface {
public:
    explicit SceneHud(Zaviz::PDatabase* database) : KdUserInterface("Hud", 0, 1280, 720), m_database(database)
    {
    }
    Zaviz::PDatabase* GetDatabase() override { return m_database; }
    uint32_t GetDatabaseKey() override { return 0; }

private:
    Zaviz::PDatabase* m_database;
};

Matrix4 Translation(float x, float y, float z)
{
    Matrix4 matrix = Matrix4::constructIdentity();
    matrix.setCol3(Vector4{x, y, z, 1.0f});
    return matrix;
}

TEST_F(CComponentTest, TheActionGuideStandsOnTheHudsGuideActionNodeAtHeightZeroOnTheStepsSide)
{
    using qorvtest::TemplateValue;
    qorvtest::TemplateScene scene("GuideScene");
    Zaviz::PNode* page = scene.AddNode("page");
    Zaviz::PNode* action = scene.AddNode("action", page);
    scene.AddTemplate("Node", "action", {TemplateValue::T("COLLADANodeName", "Guide_Action")}, action);
    page->setLocalTransform(Translation(100.0f, 0.0f, 0.0f));
    // Parent and child offsets add: x is 100 + 20 = 120 and z is 0 + 40 = 40, while the summed y
    // of -250 must come out as 0.
    action->setLocalTransform(Translation(20.0f, -250.0f, 40.0f));
    SceneHud hud(scene.GetDatabase());
    Vector3 position = Vector3::constructXYZ(1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(CComponent::GetActionGuidePosition(&hud, position));
    EXPECT_FLOAT_EQ(position.x, 120.0f);
    EXPECT_FLOAT_EQ(position.y, 0.0f);
    EXPECT_FLOAT_EQ(position.z, 40.0f);

    // Without the node the position stays.
    SceneHud empty(nullptr);
    EXPECT_FALSE(CComponent::GetActionGuidePosition(&empty, position));
    EXPECT_FLOAT_EQ(position.x, 120.0f);

    // The owner's layout holds the group of the component's actions, which
    // takes its place and its side from the step.
    CGuideLayoutParam layout(nullptr);
    CGuideGroupParam group;
    ASSERT_NE(layout.AddGroup("ComponentAction", GuideAlignment_BottomCenter, GuideAnchor_BottomCenter,
                              GuideEffect_Slide, &group),
              nullptr);
    // Without an owner's layout the search finds nothing; after SetOwner it matches by name.
    EXPECT_EQ(m_component.FindGuideGroup("ComponentAction"), nullptr);
    m_component.SetOwner(nullptr, &layout);
    EXPECT_EQ(m_component.FindGuideGroup("ComponentAction"), &group);
    EXPECT_EQ(m_component.FindGuideGroup("Other"), nullptr);
    CComponent::PlaceGuideAtAction(&group, &hud);
    EXPECT_FLOAT_EQ(group.GetFloatingPosition().x, 120.0f);
    EXPECT_FLOAT_EQ(group.GetFloatingPosition().y, 0.0f);
    EXPECT_FLOAT_EQ(group.GetFloatingPosition().z, 40.0f);
    CStepComponent* step = m_component.CreateStep();
    m_component.SetStep(step);
    step->GetParamIn()->SetLayout("R");
    m_component.SetGuideSideFromLayout(&group);
    EXPECT_EQ(group.GetSide(), 1);
    step->GetParamIn()->SetLayout("L");
    m_component.SetGuideSideFromLayout(&group);
    EXPECT_EQ(group.GetSide(), 0);
    m_component.SetStep(nullptr);
    m_component.DestroyStep(step);
    // The layout is a local of this test and the component a member of the fixture that outlives
    // it, so the pointer is dropped first.
    m_component.SetOwner(nullptr, nullptr);
}

} // namespace

} // namespace ccomponenttest
