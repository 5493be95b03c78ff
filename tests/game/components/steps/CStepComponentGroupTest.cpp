/*
 * Drives a step group through adding, judging, searching, saving and refusing steps, with a small
 * dialogue table as the source of the lines. Steps and parameters come from pools shared by the
 * groups, so the tests read the pool counters to see what a group took or gave back. A group keeps
 * a dialogue counter that picks the block of the next question, which makes the order of the
 * adding calls matter. Saved results are matched to steps by position, so a group must hold its
 * steps before it loads them.
 */
#include "game/components/steps/CStepComponentGroup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "game/components/core/CComponent.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/ComponentFixture.h"

namespace {

using qorvtest::SaveBuffer;
using qorvtest::TableText;

// Keeps one group from the pool for the whole length of a test, so a test that counts free groups
// has to add this one.
class CStepComponentGroupTest : public qorvtest::ComponentFixture {
protected:
    CStepComponentGroupTest()
    {
        // Block 0 has two lines, block 1 has one and block 2 does not exist, so a test can walk
        // the counter past the last dialogue.
        WriteDialogs("Quiz", TableText({{"UID", "Block", "Text", "CharacterID"},
                                        {"Quiz_Anna_0_01", "B", "Who?", "Anna"},
                                        {"Quiz_Anna_0_02", "B", "Think.", "Anna"},
                                        {"Quiz_Anna_1_01", "B", "Where?", "Anna"}}));
        m_group = CStepComponentGroup::Allocate();
    }
    ~CStepComponentGroupTest() override
    {
        // Allocate gives null once the pool is empty, hence the check. Clear goes before Free
        // because the steps and parameters are counted in pools apart from that of the groups.
        if (m_group) {
            m_group->Clear();
            CStepComponentGroup::Free(m_group);
        }
    }

    std::string ComponentOf(int32_t index) const
    {
        const CComponent* component = m_group->GetComponentOf(index);
        return component ? component->GetName() : "";
    }
    // A group of steps of the named components.
    void Fill(std::initializer_list<const char*> names)
    {
        // A failed ASSERT_NE returns from Fill alone; the test body then goes on with a shorter
        // group.
        for (const char* name : names)
            ASSERT_NE(m_group->AddStep("Quiz", "Anna", name, "C", -1.0f, false, nullptr, ""), nullptr)
                << name;
    }

    CStepComponentGroup* m_group = nullptr;
};

TEST_F(CStepComponentGroupTest, AMultipleChoiceComesWithItsQuestionAndItsAnswer)
{
    ASSERT_NE(m_group, nullptr);
    // The counter stands at 0, so the three steps share the block Quiz_Anna_0. The question has
    // dialogue index 0 and one line; the answer has index 1, yet its line count is 2, the size of
    // the block and not what is left of it.
    ASSERT_TRUE(m_group->AddStepWithCompanions("Quiz", "Anna", "MultipleChoice", "L", 10.0f, true));
    ASSERT_EQ(m_group->GetCount(), 3);
    struct Expected {
        const char* component;
        int32_t dialogIndex;
        int32_t lines;
        int32_t flag;
    };
    // The flag passed as true reaches the requested component alone: 1 in the middle, 0 for both
    // companions.
    const Expected expected[] = {
        {"Dialog", 0, 1, 0}, {"MultipleChoice", 0, 2, 1}, {"MultipleChoiceAnswer", 1, 2, 0}};
    for (int32_t i = 0; i < 3; ++i) {
        const CStepComponent* step = m_group->GetStep(i);
        EXPECT_EQ(ComponentOf(i), expected[i].component);
        EXPECT_EQ(step->GetId(), i);
        EXPECT_EQ(step->GetFlag(), expected[i].flag) << i;
        EXPECT_STREQ(step->GetParamIn()->GetBlockName(), "Quiz_Anna_0") << i;
        EXPECT_EQ(step->GetParamIn()->GetDialogIndex(), expected[i].dialogIndex) << i;
        EXPECT_EQ(step->GetParamIn()->GetLineCount(), expected[i].lines) << i;
    }
    // Layout and duration also go to the requested step; the question keeps an empty layout.
    EXPECT_STREQ(m_group->GetStep(1)->GetParamIn()->GetLayout(), "L");
    EXPECT_FLOAT_EQ(m_group->GetStep(1)->GetParamIn()->GetDuration(), 10.0f);
    EXPECT_STREQ(m_group->GetStep(0)->GetParamIn()->GetLayout(), "");
    // Three steps were added but one question was used, so the counter moves from 0 to 1.
    EXPECT_EQ(m_group->GetDialogCounter(), 1);

    // A carousel brings its question only; the counter moves on by one.
    ASSERT_TRUE(m_group->AddStepWithCompanions("Quiz", "Anna", "Carousel", "C", -1.0f, false));
    EXPECT_EQ(m_group->GetCount(), 5);
    EXPECT_EQ(ComponentOf(3), "Dialog");
    EXPECT_EQ(ComponentOf(4), "Carousel");
    // The counter was 1 when the carousel was added, which gives block Quiz_Anna_1.
    EXPECT_STREQ(m_group->GetStep(4)->GetParamIn()->GetBlockName(), "Quiz_Anna_1");
    EXPECT_EQ(m_group->GetDialogCounter(), 2);

    // A profiler makes the dialogue before it wait for the player.
    EXPECT_TRUE(m_group->GetStep(4)->GetParamIn()->IsAutoNext());
    // The profiler brings no companion, so the count goes from 5 to 6. Adding it changes a step
    // already in the group: step 4, the last one before it, loses its auto-next.
    ASSERT_TRUE(m_group->AddStepWithCompanions("Quiz", "Anna", "Profiler", "C", -1.0f, false));
    EXPECT_FALSE(m_group->GetStep(4)->GetParamIn()->IsAutoNext());
    EXPECT_EQ(m_group->GetCount(), 6);

    // Clear gives every step and parameter back.
    m_group->Clear();
    EXPECT_EQ(m_group->GetCount(), 0);
    // No other group holds steps here, so the shared counters must fall to exactly zero.
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    EXPECT_EQ(Pools().GetParamsInUse(), 0u);
}

TEST_F(CStepComponentGroupTest, AGroupIsWonWhenEveryStepIs)
{
    // An empty group counts as won, since no step speaks against it.
    EXPECT_TRUE(m_group->GetWin());
    Fill({"Dialog", "MultipleChoice", "Carousel"});
    // A step that merely ended counts as won, which lets plain dialogues stand in a group without
    // a result.
    for (int32_t i = 0; i < 3; ++i)
        m_group->GetStep(i)->SetStatus(CStepComponent::kEnded);
    EXPECT_TRUE(m_group->GetWin());
    // One unplayed step is enough to lose the group, whatever the others are.
    m_group->GetStep(1)->SetStatus(CStepComponent::kNotPlayed);
    EXPECT_FALSE(m_group->GetWin());
    m_group->GetStep(1)->SetWin(true);
    EXPECT_TRUE(m_group->GetWin());
    m_group->GetStep(2)->SetWin(false);
    EXPECT_FALSE(m_group->GetWin());
}

TEST_F(CStepComponentGroupTest, FindResultStepLooksAheadWhileTheKindStays)
{
    // Positions matter here: 0 and 1 are carousels, 2 and 5 are result steps, 3 is a profiler, 4 a
    // dialogue and 6 the last step.
    Fill({"Carousel", "Carousel", "DialogResult", "Profiler", "Dialog", "ProfilerResult", "MultipleChoice"});
    struct Case {
        int32_t index;
        int32_t result;
    };
    // From 0 the search passes the carousel at 1 and finds 2. From 3 it stops at the dialogue at
    // 4, another kind, and never reaches 5. From 4 the very next step is a result. Indexes 7 and
    // -1 lie outside the group and give -1.
    const Case cases[] = {{0, 2}, {1, 2}, {3, -1}, {4, 5}, {6, -1}, {7, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(m_group->FindResultStep(c.index), c.result) << c.index;
    // Analyzer counts as a carousel.
    m_group->Clear();
    Fill({"Analyzer", "Carousel", "ProfilerResult"});
    EXPECT_EQ(m_group->FindResultStep(0), 2);
    // FindStep compares the name itself, so the analyzer at 0 is passed over although the search
    // above treats it as a carousel.
    EXPECT_EQ(m_group->FindStep("Carousel"), m_group->GetStep(1));
    EXPECT_EQ(m_group->FindStep("Nobody"), nullptr);
}

TEST_F(CStepComponentGroupTest, StepsAreSavedAndLoadedByPosition)
{
    Fill({"MultipleChoice", "Carousel", "Dialog"});
    m_group->GetStep(0)->SetWin(true);
    m_group->GetStep(0)->GetParamOut()->SetResult(2);
    m_group->GetStep(0)->GetParamOut()->SetValidated(true);
    m_group->GetStep(1)->SetWin(false);
    m_group->GetStep(1)->GetParamOut()->SetStrResult(3, "Rope");
    m_group->GetStep(2)->SetStatus(CStepComponent::kEnded);
    SaveBuffer buffer;
    ASSERT_TRUE(buffer.Write(1, [&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Main", 3);
        return section && m_group->Save(*section);
    }));
    // The results are wiped first, so the values checked after loading can come from the buffer
    // alone.
    m_group->ResetResults();
    EXPECT_EQ(m_group->GetStep(0)->GetParamOut()->GetResult(), -1);
    buffer.Read([&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.FindSection("Main");
        ASSERT_NE(section, nullptr);
        // The saved objects share the name "test", so position is what ties them to steps.
        EXPECT_STREQ(section->GetObject(2)->GetName(), "test");
        m_group->Load(*section);
    });
    EXPECT_EQ(m_group->GetStep(0)->GetStatus(), CStepComponent::kWon);
    EXPECT_EQ(m_group->GetStep(0)->GetParamOut()->GetResult(), 2);
    EXPECT_TRUE(m_group->GetStep(0)->GetParamOut()->IsValidated());
    EXPECT_EQ(m_group->GetStep(1)->GetStatus(), CStepComponent::kLost);
    EXPECT_STREQ(m_group->GetStep(1)->GetParamOut()->GetStrResult(3), "Rope");
    EXPECT_EQ(m_group->GetStep(2)->GetStatus(), CStepComponent::kEnded);

    // A shorter section: the steps past it are forgotten, keeping attempts.
    Fill({"Profiler"});
    m_group->GetStep(3)->SetWin(true);
    m_group->GetStep(3)->GetParamOut()->AddAttempt();
    m_group->GetStep(3)->GetParamOut()->SetValidated(true);
    // Step 3 has no object: its win and validation are dropped, but its one attempt survives.
    buffer.Read([&](KdSerializer& serializer) { m_group->Load(*serializer.FindSection("Main")); });
    EXPECT_EQ(m_group->GetStep(3)->GetStatus(), CStepComponent::kNotPlayed);
    EXPECT_FALSE(m_group->GetStep(3)->GetParamOut()->IsValidated());
    EXPECT_EQ(m_group->GetStep(3)->GetParamOut()->GetAttempts(), 1);
}

TEST_F(CStepComponentGroupTest, AnObjectWithoutAKnownStatusLoadsAsLost)
{
    Fill({"Dialog", "Dialog"});
    SaveBuffer buffer;
    ASSERT_TRUE(buffer.Write(1, [&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Main", 2);
        return section->AddObject("test")->WriteBool("Other", true) &&
               section->AddObject("test")->WriteInt("Status", 9);
    }));
    // Both steps are won beforehand, so a lost status must have been set by the load and not left
    // over.
    m_group->GetStep(0)->SetWin(true);
    m_group->GetStep(1)->SetWin(true);
    buffer.Read([&](KdSerializer& serializer) { m_group->Load(*serializer.FindSection("Main")); });
    EXPECT_EQ(m_group->GetStep(0)->GetStatus(), CStepComponent::kLost);
    EXPECT_EQ(m_group->GetStep(1)->GetStatus(), CStepComponent::kLost);
}

TEST_F(CStepComponentGroupTest, TheSixtyFifthStepAndAnExhaustedPoolAreRefused)
{
    for (int32_t i = 0; i < CStepComponentGroup::kMaxSteps; ++i)
        ASSERT_NE(m_group->AddStep("Quiz", "Anna", "NotepadFact", "", -1.0f, false, nullptr, ""), nullptr)
            << i;
    EXPECT_EQ(m_group->AddStep("Quiz", "Anna", "NotepadFact", "", -1.0f, false, nullptr, ""), nullptr);
    // The refused call leaves no companion behind either, as the count stays at 64.
    EXPECT_FALSE(m_group->AddStepWithCompanions("Quiz", "Anna", "MultipleChoice", "", -1.0f, false));
    EXPECT_EQ(m_group->GetCount(), 64);
    EXPECT_TRUE(Logged("a group holds 64 steps at most"));
    EXPECT_EQ(Pools().GetStepsInUse(), 64u);

    // Three more groups take the rest of the 256 steps; the next step is refused.
    std::vector<CStepComponentGroup*> groups;
    // With the fixture's full group this makes 64 + 3 * 64 = 256 steps in use.
    for (int g = 0; g < 3; ++g) {
        groups.push_back(CStepComponentGroup::Allocate());
        for (int32_t i = 0; i < CStepComponentGroup::kMaxSteps; ++i)
            groups.back()->AddStep("Quiz", "Anna", "HQMap", "", -1.0f, false, nullptr, "");
    }
    EXPECT_EQ(Pools().GetStepsInUse(), 256u);
    // Groups have their own pool, so one can still be had when the steps have run out.
    CStepComponentGroup* extra = CStepComponentGroup::Allocate();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->AddStep("Quiz", "Anna", "HQMap", "", -1.0f, false, nullptr, ""), nullptr);
    EXPECT_TRUE(Logged("pool \"StepComponent\" is exhausted"));
    // An unknown component makes no step.
    EXPECT_EQ(extra->AddStep("Quiz", "Anna", "Nobody", "", -1.0f, false, nullptr, ""), nullptr);
    EXPECT_TRUE(Logged("no component \"Nobody\""));
    for (CStepComponentGroup* group : groups) {
        group->Clear();
        CStepComponentGroup::Free(group);
    }
    // This group never got a step, so it needs no Clear.
    CStepComponentGroup::Free(extra);

    // 32 groups in all.
    std::vector<CStepComponentGroup*> taken;
    while (CStepComponentGroup* group = CStepComponentGroup::Allocate())
        taken.push_back(group);
    // The fixture's group is still out, hence the one added to those taken here.
    EXPECT_EQ(taken.size() + 1, size_t(CComponentPools::kGroupCount));
    for (CStepComponentGroup* group : taken)
        CStepComponentGroup::Free(group);
}

TEST_F(CStepComponentGroupTest, LoadFromDialogNeedsADialogueWithALine)
{
    EXPECT_TRUE(m_group->LoadFromDialog("Quiz", "Anna", "MultipleChoice", "C", -1.0f, true, nullptr, "Fill"));
    EXPECT_TRUE(m_group->LoadFromDialog("Quiz", "Anna", "Carousel", "C", -1.0f, false, nullptr, ""));
    // Two loads have moved the counter to 2, a block the table lacks; the refused call adds no
    // step and the count stays at 2.
    EXPECT_FALSE(m_group->LoadFromDialog("Quiz", "Anna", "Carousel", "C", -1.0f, false, nullptr, ""));
    EXPECT_TRUE(Logged("the dialogue \"Quiz_Anna_2\" has no line"));
    ASSERT_EQ(m_group->GetCount(), 2);
    EXPECT_EQ(m_group->GetStep(0)->GetFlag(), 1);
    EXPECT_STREQ(m_group->GetStep(0)->GetParamIn()->GetScriptFunction(), "Fill");
    EXPECT_STREQ(m_group->GetStep(1)->GetParamIn()->GetBlockName(), "Quiz_Anna_1");
}

} // namespace
