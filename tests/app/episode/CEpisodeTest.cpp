#include "app/episode/CEpisode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/episode/CEpisodeServices.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdTimer.h"
#include "tests/app/managers/FakeStepGroups.h"
#include "tests/app/managers/ManagerFixture.h"

namespace {

using qorvtest::TableText;

// The parts above the application: each writes one section with one object
// holding a number, and records what it was asked in order.
class RecordingEpisodeParts : public CEpisodeServices {
public:
    // Installing is global, so one object of this class may exist at a time. The destructor takes
    // it out again so that later tests do not reach a dead object.
    RecordingEpisodeParts() { Install(this); }
    ~RecordingEpisodeParts() override { Install(nullptr); }

    void ResetPart(Part part) override
    {
        calls.push_back("reset " + std::string(Names[part]));
        values[part] = 0;
    }
    bool SavePart(Part part, KdSerializer& serializer) override
    {
        calls.push_back("save " + std::string(Names[part]));
        // The number of objects is announced when the section begins, before the first one is
        // added. A section that cannot be opened makes the save of this part fail.
        KdSerializerSection* section = serializer.BeginSection(Names[part], uint32_t(objects[part]));
        if (!section)
            return false;
        for (int32_t index = 0; index < objects[part]; ++index) {
            // The first object is the one LoadPart looks for; the others just fill the record for
            // the overflow test.
            KdSerializerObject* object = section->AddObject(index == 0 ? "State" : "Extra");
            if (!object || !object->WriteInt("Value", values[part]))
                return false;
        }
        return true;
    }
    // A missing section or object leaves the value as it was, so a part that was not saved keeps
    // what it had before the load.
    void LoadPart(Part part, KdSerializer& serializer) override
    {
        calls.push_back("load " + std::string(Names[part]));
        KdSerializerSection* section = serializer.FindSection(Names[part]);
        KdSerializerObject* object = section ? section->FindObject("State") : nullptr;
        if (object)
            object->ReadInt("Value", values[part]);
    }
    const char* GetCurrentWorldId() override { return world.c_str(); }
    const char* GetCurrentViewId() override { return view.c_str(); }

    // Indexed by Part, so the order must follow that enumeration. The names serve both as section
    // names and in the recorded calls.
    static constexpr const char* Names[] = {"Item", "Notepad", "InfoMonitor"};
    std::vector<std::string> calls;
    int32_t values[kPartCount] = {};
    // How many objects SavePart writes for a part; raising one makes the record overflow.
    int32_t objects[kPartCount] = {1, 1, 1};
    std::string world = "WHarbour";
    std::string view = "VDock";
};

// Builds the smallest set of tables and managers that an episode needs, and takes the managers
// down again after each test.
class CEpisodeTest : public ::testing::Test {
protected:
    CEpisodeTest()
    {
        // Church is not counted, so visiting Harbour alone completes the locations in the progress
        // test.
        m_root.WriteTable(
            "Feature", "Location",
            TableText(
                {{"Id", "X", "Y", "Counted"}, {"Harbour", "10", "-20", "1"}, {"Church", "30", "40", "0"}}));
        // The two values differ on purpose of the progress test: one objective of two counts as
        // half there, not as 10 of 15.
        m_root.WriteTable("Feature", "Objective",
                          TableText({{"Id", "Value", "Counted", "Scope"},
                                     {"FindKnife", "10", "1", ""},
                                     {"OpenSafe", "5", "1", ""}}));
        m_root.WriteTable(
            "Feature", "MiniGame",
            TableText({{"Id", "MaxScore", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted", "Text"},
                       {"Lock", "1000", "60", "", "1", "MgiNormal", "", "", "1", ""}}));
        // The weights have to be on disk before the mini game manager loads its tables.
        WriteWeights(100, 0, 0);
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
        m_conclusion = KdCreateSingleton<CConclusionManager>();
        m_conclusion->SetStepGroupServices(&m_groups);
    }
    ~CEpisodeTest() override
    {
        // The conclusion manager is unloaded before it is destroyed, and the singletons go in the
        // reverse order of their creation. The members are still alive here, so the step groups it
        // was given remain valid throughout.
        m_conclusion->OnUnload();
        KdDestroySingleton<CConclusionManager>();
        KdDestroySingleton<CMiniGameManager>();
        KdDestroySingleton<CInfoManager>();
    }

    // Every category has a row, so that none counts with the missing-row weight.
    void WriteWeights(int location, int objective, int miniGame)
    {
        std::string text = TableText({{"Key", "Weight"},
                                      {"Location", std::to_string(location)},
                                      {"Objective", std::to_string(objective)},
                                      {"MgiNormal", std::to_string(miniGame)}});
        for (const char* key : {"People", "Object", "Fingerprint", "MgdExamination", "MgdDialog", "Fact",
                                "Cutscene", "Qte", "Conclusion"})
            text += TableText({{key, "0"}});
        m_root.WriteTable("Feature", "MiniGame_GameProgress", text);
    }

    // Reopens the last saved buffer with the episode's own serializer and lists the sections in
    // the order they were written. A buffer that cannot be read gives an empty list, so the
    // caller's comparison fails instead of reading on.
    std::vector<std::string> SectionNames()
    {
        KdSerializer& serializer = m_episode.GetSerializer();
        std::vector<std::string> names;
        if (serializer.BeginRead(m_episode.GetSaveBuffer(), m_episode.GetSaveBufferSize()) < 0)
            return names;
        for (uint32_t index = 0; index < serializer.GetSectionCount(); ++index)
            names.push_back(serializer.GetSection(index)->GetName());
        return names;
    }

    qorvtest::DataRoot m_root;
    qorvtest::FakeStepGroups m_groups;
    RecordingEpisodeParts m_parts;
    CInfoManager* m_info = nullptr;
    CMiniGameManager* m_games = nullptr;
    CConclusionManager* m_conclusion = nullptr;
    // Declared last, so it is constructed after the parts are installed but before the managers
    // exist, and it is destroyed after they are gone.
    CEpisode m_episode{nullptr};
};

TEST_F(CEpisodeTest, SaveThenLoadRestoresTheSpawnPointTheTimeAndEveryPartInOrder)
{
    // A group gets a section under its own name, which is why "Culprit" appears among the expected
    // sections.
    ASSERT_TRUE(m_conclusion->AddGroup("Culprit"));
    m_episode.GetTimer()->SetValue(125000.0f);
    m_info->SetLocationVisited("Harbour", true);
    m_info->SetObjectiveStatus("FindKnife", "Done");
    m_games->SetWin(m_games->FindRow("Lock"), true);
    // Three different values, so that parts loaded from each other's sections would show.
    m_parts.values[CEpisodeServices::kItems] = 7;
    m_parts.values[CEpisodeServices::kNotepad] = 8;
    m_parts.values[CEpisodeServices::kInfoMonitor] = 9;

    const uint32_t used = m_episode.Save();
    ASSERT_GT(used, KdSerializer::kHeaderSize);
    EXPECT_EQ(m_parts.calls, (std::vector<std::string>{"save Item", "save Notepad", "save InfoMonitor"}));

    std::vector<std::string> expected = {"Episode"};
    for (int32_t category = 0; category < CInfoManager::kCategoryCount; ++category)
        expected.push_back(CInfoManager::GetCategoryName(category));
    // The sections of the parts lie between those of the managers: the mini games and the
    // conclusion groups come after the items and before the notepad.
    for (const char* name : {"Item", "MiniGame", "Culprit", "Notepad", "InfoMonitor", "KdLSVirtualMachine"})
        expected.push_back(name);
    EXPECT_EQ(SectionNames(), expected);

    // A new game in between forgets everything; the load brings it back.
    m_parts.world = "WElsewhere";
    m_episode.Reset();
    EXPECT_EQ(m_episode.GetGameTotalTime(nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(m_info->GetLocationVisited("Harbour"));
    EXPECT_EQ(m_parts.values[CEpisodeServices::kNotepad], 0);
    EXPECT_STREQ(m_episode.GetSpawnWorldId(), "") << "a new game starts where new games start";
    EXPECT_STREQ(m_episode.GetSpawnViewId(), "");
    // Drops the calls recorded by the save and the reset, leaving the list to the load.
    m_parts.calls.clear();

    // Copied after the reset, so the successful load also shows that a reset leaves the save
    // buffer intact.
    std::vector<uint8_t> file(m_episode.GetSaveBuffer(),
                              m_episode.GetSaveBuffer() + m_episode.GetSaveBufferSize());
    ASSERT_TRUE(m_episode.Load(file.data(), uint32_t(file.size())));
    // No reset is recorded here: a load that succeeds goes straight to the parts.
    EXPECT_EQ(m_parts.calls, (std::vector<std::string>{"load Item", "load Notepad", "load InfoMonitor"}));
    // The current world is "WElsewhere" by now, so this name can only come from the buffer.
    EXPECT_STREQ(m_episode.GetSpawnWorldId(), "WHarbour");
    EXPECT_STREQ(m_episode.GetSpawnViewId(), "VDock");
    EXPECT_EQ(m_episode.GetStartGameTime(), 125000.0f);
    EXPECT_EQ(m_episode.GetGameTotalTime(nullptr, nullptr, nullptr), 125000);
    EXPECT_TRUE(m_info->GetLocationVisited("Harbour"));
    EXPECT_STREQ(m_info->GetObjectiveStatusName("FindKnife"), "Done");
    EXPECT_TRUE(m_games->GetWin(m_games->FindRow("Lock")));
    EXPECT_EQ(m_parts.values[CEpisodeServices::kItems], 7);
    EXPECT_EQ(m_parts.values[CEpisodeServices::kNotepad], 8);
    EXPECT_EQ(m_parts.values[CEpisodeServices::kInfoMonitor], 9);
}

TEST_F(CEpisodeTest, SixteenConclusionGroupsFitAndAnOverflowSavesNothing)
{
    for (int32_t group = 0; group < CConclusionManager::kMaxGroups; ++group)
        ASSERT_TRUE(m_conclusion->AddGroup(("Group" + std::to_string(group)).c_str()));
    ASSERT_GT(m_episode.Save(), 0u) << "17 sections and 16 groups";
    // The 17 are "Episode", the info categories and the five fixed names of the test above; with
    // 16 groups that makes 33.
    EXPECT_EQ(SectionNames().size(), 33u);

    // More objects than the record holds: the save fails and leaves no
    // partial buffer behind that a caller could write out.
    m_parts.objects[CEpisodeServices::kNotepad] = 1100;
    EXPECT_EQ(m_episode.Save(), 0u);
    const uint8_t* buffer = m_episode.GetSaveBuffer();
    EXPECT_TRUE(
        std::all_of(buffer, buffer + m_episode.GetSaveBufferSize(), [](uint8_t byte) { return byte == 0; }));
}

// Each bad buffer must be refused before a part reads from it, and must leave the state of a new
// game rather than the one before the load.
TEST_F(CEpisodeTest, ADamagedOrForeignBufferStartsANewGame)
{
    m_episode.GetTimer()->SetValue(5000.0f);
    ASSERT_GT(m_episode.Save(), 0u);
    const std::vector<uint8_t> good(m_episode.GetSaveBuffer(),
                                    m_episode.GetSaveBuffer() + m_episode.GetSaveBufferSize());
    // A buffer whose one section is not the episode's.
    std::vector<uint8_t> foreign(1024, 0);
    {
        KdSerializer serializer(4, 4, 0, 4);
        // This record is complete and well formed, so it can be refused only for its missing
        // "Episode" section.
        ASSERT_TRUE(serializer.BeginWrite(foreign.data(), uint32_t(foreign.size()), 1, 64));
        KdSerializerSection* section = serializer.BeginSection("Other", 1);
        ASSERT_TRUE(section && section->AddObject("Global"));
        ASSERT_TRUE(serializer.EndWrite());
    }
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
        // Kept apart from the vector's own size, so that "cut short" can pass a full buffer with a
        // length of 100.
        uint32_t size;
    };
    std::vector<uint8_t> flipped = good;
    // XOR with a value other than zero is certain to change the byte, whatever the save put there.
    flipped[40] ^= 0x5a;
    const Case cases[] = {
        {"a changed byte", flipped, uint32_t(flipped.size())},
        {"cut short", good, 100},
        {"all zeros", std::vector<uint8_t>(good.size(), 0), uint32_t(good.size())},
        {"no episode section", foreign, uint32_t(foreign.size())},
    };
    for (const Case& test : cases) {
        // Puts visible state in place before the load, so that the zero time and the unvisited
        // location below prove a reset took place.
        m_info->SetLocationVisited("Harbour", true);
        m_episode.GetTimer()->SetValue(777.0f);
        m_parts.calls.clear();
        EXPECT_FALSE(m_episode.Load(test.bytes.data(), test.size)) << test.label;
        EXPECT_EQ(m_episode.GetGameTotalTime(nullptr, nullptr, nullptr), 0) << test.label;
        EXPECT_FALSE(m_info->GetLocationVisited("Harbour")) << test.label;
        // The first recorded call is a reset, so no part was loaded from the bad buffer
        // beforehand.
        EXPECT_EQ(m_parts.calls.front(), "reset Item") << test.label;
    }
    EXPECT_FALSE(m_episode.Load(nullptr, 0));
}

// Runs without the fixture, since reading the play time needs neither managers nor installed
// parts.
TEST(CEpisodeTime, PlayTimeSplitsIntoHoursMinutesAndSeconds)
{
    struct Case {
        float milliseconds;
        int32_t hours, minutes, seconds;
    };
    // 3725000 ms are 3725 s: one hour leaves 125 s, which are 2 minutes and 5 seconds. Fractions
    // are cut, so 59999 ms give 59 seconds, and hours go past 24 without turning into days.
    const Case cases[] = {{3725000.0f, 1, 2, 5},
                          {0.0f, 0, 0, 0},
                          {59999.0f, 0, 0, 59},
                          {3600000.0f, 1, 0, 0},
                          {90061500.0f, 25, 1, 1}};
    CEpisode episode(nullptr);
    for (const Case& test : cases) {
        episode.GetTimer()->SetValue(test.milliseconds);
        int32_t hours = -1, minutes = -1, seconds = -1;
        // Compared with the converted float, not with the number as written: near 90 million a
        // float moves in steps of 8, so 90061500 is held as 90061504.
        EXPECT_EQ(episode.GetGameTotalTime(&hours, &minutes, &seconds), int32_t(test.milliseconds));
        EXPECT_EQ(hours, test.hours) << test.milliseconds;
        EXPECT_EQ(minutes, test.minutes) << test.milliseconds;
        EXPECT_EQ(seconds, test.seconds) << test.milliseconds;
    }
}

TEST_F(CEpisodeTest, ProgressIsWeightedAndShowsOneHundredOnlyWhenNothingRemains)
{
    struct Case {
        const char* label;
        int location, objective, miniGame;
        bool visited;
        int objectivesDone;
        bool miniGameWon;
        int32_t progress;
    };
    // A category adds its weight times the share that is done: "half the objectives" gives 50 + 50
    // / 2 = 75. A sum of 100 shows as 99 while something counted is still open, even if its weight
    // is 0, and a sum above 100 shows as 100.
    const Case cases[] = {
        {"everything done", 50, 30, 20, true, 2, true, 100},
        {"the weights reach 100 with one objective open", 100, 0, 0, true, 1, false, 99},
        {"half the objectives", 50, 50, 0, true, 1, true, 75},
        {"nothing done", 100, 0, 0, false, 0, false, 0},
        {"weights above 100 are capped", 150, 0, 0, true, 2, true, 100},
    };
    for (const Case& test : cases) {
        // The order matters: new weights count once the manager has loaded them, and the reset
        // clears the marks of the previous case before new ones are set.
        WriteWeights(test.location, test.objective, test.miniGame);
        m_games->LoadTables();
        m_episode.Reset();
        m_info->SetLocationVisited("Harbour", test.visited);
        m_info->SetObjectiveStatus("FindKnife", test.objectivesDone >= 1 ? "Done" : "Open");
        m_info->SetObjectiveStatus("OpenSafe", test.objectivesDone >= 2 ? "Done" : "Open");
        // The row is looked up again for each case because the tables were just reloaded.
        m_games->SetWin(m_games->FindRow("Lock"), test.miniGameWon);
        EXPECT_EQ(m_episode.GetGameProgress(), test.progress) << test.label;
    }
}

// The values are forced before the reset and the timer is set to 5 seconds after it, so the
// computed time would be 0, 0 and 5 instead of 1, 2 and 5.
TEST_F(CEpisodeTest, CheatsWinOverTheComputedValuesAndSurviveAReset)
{
    m_episode.GetTimer()->SetValue(3725000.0f);
    m_episode.CheatForceGameProgress(42);
    m_episode.CheatForceGameTotalTime(3725000);
    m_episode.CheatForceFinalRank("Gold");
    m_episode.Reset();
    m_episode.GetTimer()->SetValue(5000.0f);
    int32_t hours = -7, minutes = -7, seconds = -7;
    EXPECT_EQ(m_episode.GetGameProgress(), 42);
    EXPECT_EQ(m_episode.GetGameTotalTime(&hours, &minutes, &seconds), 3725000);
    // The forced time is split as the timer's would be, not the timer's own.
    EXPECT_EQ(hours, 1);
    EXPECT_EQ(minutes, 2);
    EXPECT_EQ(seconds, 5);
    EXPECT_STREQ(m_episode.GetFinalNote(), "Gold");
}

// An id longer than its field is shortened, not refused: of 300 characters kIdSize - 1 remain, and
// the last place holds the closing zero.
TEST_F(CEpisodeTest, LongSpawnIdsAreCutAndTheSaveNameFollowsTheEpisode)
{
    m_parts.world = std::string(300, 'w');
    m_episode.StoreSpawnPoint();
    EXPECT_EQ(std::strlen(m_episode.GetSpawnWorldId()), size_t(CEpisode::kIdSize - 1));
    EXPECT_STREQ(m_episode.GetSaveName(), "EPISODE1.SAV");
}

} // namespace
