/*
 * Checks the rules of CConclusionManager without a script, on fake step groups whose statuses the
 * tests write directly. A status of 1 or -1 counts as won, 0 as played and lost, -2 as not played.
 * Groups are added, steps are put into the fakes behind them, and the manager's verdict is read
 * from the "Conclusion" row of the mini-game manager. Other tests cover counting and lookup, the
 * limit on groups and who gives them back, and saving and loading by group.
 */
#include "app/managers/CConclusionManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdSerializer.h"
#include "tests/app/managers/FakeStepGroups.h"
#include "tests/app/managers/ManagerFixture.h"

namespace {

using qorvtest::FakeStep;
using qorvtest::FakeStepGroups;
using qorvtest::TableText;

// Both managers are singletons made anew for each test, so no group or result carries over. The
// step group services belong to the fixture and are destroyed after the manager that points to
// them.
class CConclusionManagerTest : public ::testing::Test {
protected:
    CConclusionManagerTest()
    {
        // "Conclusion" is deliberately usable from any position: the tests find its row by Id,
        // here behind "Lock".
        m_root.WriteTable(
            "Feature", "MiniGame",
            TableText({{"Id", "Max", "Time"}, {"Lock", "100", "60"}, {"Conclusion", "0", "0"}}));
        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
        m_conclusion = KdCreateSingleton<CConclusionManager>();
        m_conclusion->SetStepGroupServices(&m_groups);
    }
    ~CConclusionManagerTest() override
    {
        KdDestroySingleton<CConclusionManager>();
        KdDestroySingleton<CMiniGameManager>();
    }

    // Adds a group with steps of these statuses, decisive where the flag says.
    void AddGroup(const char* name, const std::vector<int32_t>& statuses,
                  const std::vector<int32_t>& flags = {})
    {
        // A failed ASSERT leaves this helper but not the test that called it; the test is marked
        // as failed and runs on.
        ASSERT_TRUE(m_conclusion->AddGroup(name));
        auto* group = FakeStepGroups::Fake(m_conclusion->GetGroup(name));
        for (size_t i = 0; i < statuses.size(); ++i) {
            FakeStep step;
            step.status = statuses[i];
            // Flags may be shorter than the statuses: {1, 1} with ten statuses makes the first two
            // steps decisive and the other eight plain.
            step.flag = i < flags.size() ? flags[i] : 0;
            group->steps.push_back(step);
        }
    }
    int32_t ConclusionRow() { return m_games->FindRow("Conclusion"); }

    qorvtest::DataRoot m_root;
    FakeStepGroups m_groups;
    CMiniGameManager* m_games = nullptr;
    CConclusionManager* m_conclusion = nullptr;
};

TEST_F(CConclusionManagerTest, TheConclusionIsWonWithEveryDecisiveStepAndSeventyPercent)
{
    // One verdict: won needs both the share over all steps and every decisive step, while progress
    // is the won part of the plain steps alone.
    struct Case {
        const char* label;
        std::vector<int32_t> statuses;
        std::vector<int32_t> flags;
        bool force;
        bool won;
        float progress;
    };
    const std::vector<int32_t> sevenOfTen = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
    // Exactly 70 percent is enough. With one decisive step lost, 9 of 10 is 90 percent and still
    // no win, though progress is 9/9. With two decisive steps won, the share is 7/10 and progress
    // (7 - 2) / (10 - 2) = 5/8. Having no steps gives progress 1 but no win, even when forced.
    const Case cases[] = {
        {"seven of ten", sevenOfTen, {}, false, true, 0.7f},
        {"six of ten", {1, 1, 1, 1, 1, 1, 0, 0, 0, 0}, {}, false, false, 0.6f},
        {"ended steps count as won", {-1, -1, -1, 1, 1, 1, 1, 0, 0, 0}, {}, false, true, 0.7f},
        {"a decisive step lost", {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1}, false, false, 1.0f},
        {"decisive steps won", {1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, {1, 1}, false, true, 5.0f / 8.0f},
        {"no step at all", {}, {}, false, false, 1.0f},
        {"unplayed steps count in the share", {1, 1, 1, 1, 1, 1, 1, -2, -2, -2}, {}, false, true, 0.7f},
        {"unplayed steps can spoil it", {1, 1, 1, 1, 1, 1, -2, -2, -2, -2}, {}, false, false, 0.6f},
        {"forced", {0, 0, -2}, {1}, true, true, 1.0f},
        {"forced without steps", {}, {}, true, false, 1.0f},
    };
    for (const Case& c : cases) {
        // Gives back the groups of the previous case; otherwise its steps would count in this one.
        m_conclusion->OnUnload();
        // The steps spread over two groups: the share is over all of them.
        size_t half = c.statuses.size() / 2;
        // The smaller of the two sizes keeps the end iterator inside the flags: two flags and a
        // half of 5 stop at 2.
        std::vector<int32_t> firstFlags(c.flags.begin(), c.flags.begin() + std::min(half, c.flags.size()));
        AddGroup("First", std::vector<int32_t>(c.statuses.begin(), c.statuses.begin() + half), firstFlags);
        // Flags past the first half would go to the second group. The cases above have none, so
        // their decisive steps all sit in "First".
        std::vector<int32_t> secondFlags;
        for (size_t i = half; i < c.flags.size(); ++i)
            secondFlags.push_back(c.flags[i]);
        AddGroup("Second", std::vector<int32_t>(c.statuses.begin() + half, c.statuses.end()), secondFlags);

        // The row starts with the opposite of the expected result, so an update that wrote nothing
        // would fail.
        m_games->SetWin(ConclusionRow(), !c.won);
        m_conclusion->UpdateStepWin(c.force);
        EXPECT_EQ(m_games->GetWin(ConclusionRow()), c.won) << c.label;
        EXPECT_FLOAT_EQ(m_games->GetProgress(ConclusionRow()), c.progress) << c.label;
        // A win must leave the name empty, even when the case before it was lost.
        EXPECT_STREQ(m_games->GetLastLost(), c.won ? "" : "Conclusion") << c.label;
    }
    // The threshold is in percent, 0 to 100, whereas progress runs from 0 to 1.
    EXPECT_FLOAT_EQ(m_conclusion->GetWinThreshold(), 70.0f);
}

TEST_F(CConclusionManagerTest, StepsAreCountedFoundAndForced)
{
    AddGroup("First", {1, 0});
    AddGroup("Second", {-1, -2, 1});
    int32_t total = 0;
    int32_t won = 0;
    m_conclusion->GetStepCounts(total, won);
    EXPECT_EQ(total, 5);
    // Won are the 1 in "First" and the -1 and 1 in "Second".
    EXPECT_EQ(won, 3);
    int32_t group = -1;
    int32_t step = -1;
    ASSERT_TRUE(m_conclusion->FindFirstUnplayedStep(group, step));
    // The 0 in "First" has been played, so the search goes on to the -2 in "Second": group 1, step
    // 1, both counted from zero.
    EXPECT_EQ(group, 1);
    EXPECT_EQ(step, 1);

    m_conclusion->SetBookPlayerMode();
    // The last step of the last group, to show that the mode reaches past the first group.
    EXPECT_EQ(FakeStepGroups::Fake(m_conclusion->GetGroup("Second"))->steps[2].mode,
              CConclusionManager::kBookPlayerMode);
    m_conclusion->ForceWinAll();
    m_conclusion->GetStepCounts(total, won);
    // Forcing includes the lost and the unplayed step, and updates the mini-game row without a
    // separate UpdateStepWin.
    EXPECT_EQ(won, 5);
    EXPECT_FALSE(m_conclusion->FindFirstUnplayedStep(group, step));
    EXPECT_TRUE(m_games->GetWin(ConclusionRow()));

    // Reset clears results but keeps the groups, which the lookups below still find at their old
    // indices.
    m_conclusion->Reset();
    m_conclusion->GetStepCounts(total, won);
    EXPECT_EQ(won, 0);
    EXPECT_EQ(m_conclusion->FindGroup("Second"), 1);
    EXPECT_EQ(m_conclusion->FindGroup("Third"), -1);
    EXPECT_EQ(m_conclusion->GetGroup("Third"), nullptr);
    EXPECT_STREQ(m_conclusion->GetGroupName(1), "Second");
    EXPECT_EQ(m_conclusion->GetGroup(1), m_conclusion->GetGroup("Second"));
    // Two groups make 2 the first index past the end. Out of range gives null for a group and an
    // empty string for a name.
    EXPECT_EQ(m_conclusion->GetGroup(2), nullptr);
    EXPECT_EQ(m_conclusion->GetGroup(-1), nullptr);
    EXPECT_STREQ(m_conclusion->GetGroupName(2), "");
}

TEST_F(CConclusionManagerTest, TheSeventeenthGroupIsRefused)
{
    for (int32_t i = 0; i < CConclusionManager::kMaxGroups; ++i)
        ASSERT_TRUE(m_conclusion->AddGroup(("Group" + std::to_string(i)).c_str())) << i;
    // Names count from 0, so "Group16" is the seventeenth.
    EXPECT_FALSE(m_conclusion->AddGroup("Group16"));
    EXPECT_TRUE(qorvtest::Logged(m_root.Log(), "\"Group16\" refused"));
    EXPECT_EQ(m_conclusion->GetGroupCount(), CConclusionManager::kMaxGroups);
    EXPECT_EQ(m_conclusion->GetGroup("Group16"), nullptr);
    EXPECT_EQ(m_groups.InUse(), size_t(CConclusionManager::kMaxGroups)) << "no group is taken for it";

    // Unloading gives every group back; an exhausted pool refuses too.
    m_conclusion->OnUnload();
    EXPECT_EQ(m_groups.InUse(), 0u);
    EXPECT_EQ(m_conclusion->GetGroupCount(), 0);
    // Services are swapped while the manager holds no group, so none is returned to a pool it did
    // not come from.
    FakeStepGroups tiny(1);
    m_conclusion->SetStepGroupServices(&tiny);
    EXPECT_TRUE(m_conclusion->AddGroup("One"));
    EXPECT_FALSE(m_conclusion->AddGroup("Two"));
    // "One" goes back while its pool still exists. The pool is local to this test and the manager
    // lives until the fixture's destructor, hence also the null services on the next line.
    m_conclusion->OnUnload();
    m_conclusion->SetStepGroupServices(nullptr);
    EXPECT_FALSE(m_conclusion->AddGroup("Three"));
}

TEST_F(CConclusionManagerTest, SaveAndLoadRoundTripEachGroupAndForgetAMissingOne)
{
    AddGroup("First", {1, 0});
    AddGroup("Second", {-1, -2, 1});
    qorvtest::SaveBuffer buffer;
    ASSERT_TRUE(buffer.Write(2, [&](KdSerializer& serializer) { return m_conclusion->Save(serializer); }));
    // Wipes the results, so what is compared below can have come from the buffer alone.
    m_conclusion->Reset();
    buffer.Read([&](KdSerializer& serializer) { m_conclusion->Load(serializer); });
    std::vector<int32_t> statuses;
    for (const char* name : {"First", "Second"}) {
        for (const FakeStep& step : FakeStepGroups::Fake(m_conclusion->GetGroup(name))->steps)
            statuses.push_back(step.status);
    }
    // The raw statuses survive, not just won or lost: -1 stays apart from 1, and -2 from 0.
    EXPECT_EQ(statuses, (std::vector<int32_t>{1, 0, -1, -2, 1}));

    // A group the save does not hold forgets its results.
    AddGroup("Third", {1});
    buffer.Read([&](KdSerializer& serializer) { m_conclusion->Load(serializer); });
    // The buffer was written before "Third" existed. Its won step falls back to -2, unplayed, not
    // to 0, while "First" is restored as before.
    EXPECT_EQ(FakeStepGroups::Fake(m_conclusion->GetGroup("Third"))->steps[0].status, -2);
    EXPECT_EQ(FakeStepGroups::Fake(m_conclusion->GetGroup("First"))->steps[0].status, 1);
}

} // namespace
