// The four tool kinds under the real player: the objects the machines offer
// (filter, order, the cap of 100), the analyzer's event, fallback dialogue
// and analysed mark, the comparator's event in both orders and its fallback
// choice, and the progress phase (no cancel, a finish that stops it).
#include "game/tools/hq/CHQToolKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/managers/CInfoManager.h"
#include "game/components/core/CComponentPools.h"
#include "game/components/hud/CHProgressBar.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/game/tools/hq/HQToolFixture.h"

namespace {

using hqtest::RecordingComponent;
using qorvtest::TableText;

// Drives the tools from a chosen object to the script event, dialogue or mark that results.
// WriteObjects has to come first where objects matter, since it makes the manager that Enable and
// the analysed checks use. A test then opens a tool, lets its recording component choose, and runs
// frames until the machine has worked through the choice. What happened is read from the virtual
// machine's record, the log and the sounds playing. The record keeps growing until it is cleared,
// so later counts include earlier events.
class CHQToolKindsTest : public hqtest::HQToolFixture {
protected:
    // The Object table: id, fingerprint, kind, counted, analysable.
    void WriteObjects(const std::vector<std::vector<std::string>>& rows)
    {
        std::string text = TableText({{"Id", "Fingerprint", "Kind", "Counted", "Analysable"}});
        for (const std::vector<std::string>& row : rows)
            text += TableText({row});
        // The table must be on disk before the manager is made anew, because LoadTables below
        // reads it. Replacing the manager also drops what was enabled in the old one.
        m_root.Write("Common/Dictionary/Feature/Object.txt", text);
        KdDestroySingleton<CInfoManager>();
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
    }
    void Enable(const char* id)
    {
        // Needs a manager from WriteObjects; until then m_info is null.
        m_info->SetEnabled(CInfoManager::kObject, m_info->FindItem(CInfoManager::kObject, id), true);
    }
    std::vector<std::string> Offered()
    {
        CComponentParamIn* in = CComponentPools::Get()->TakeParamIn(CComponentParamInKind::kCarousel);
        EXPECT_NE(in, nullptr);
        std::vector<std::string> ids;
        // A fatal assertion cannot be used in a function that returns a value, so a missing
        // parameter object is reported above and the function leaves here with an empty list.
        if (!in)
            return ids;
        CollectOfferedObjects(*in);
        for (int32_t i = 0; i < in->GetElementCount(); ++i)
            ids.push_back(in->GetElement(i));
        // The object goes back to its pool once the ids are copied into strings of the list's own;
        // nothing returned points into it.
        CComponentPools::Get()->GiveParamIn(in);
        return ids;
    }
    // The machine's component chooses, and the frames run until the tool
    // has left its Operate state for Run again.
    void ChooseAndOperate(int32_t componentIndex, const char* first, const char* second = nullptr)
    {
        Component(componentIndex)->Choose(first, second);
        // The cast holds only while a machine tool is open, which here means the analyzer or the
        // comparator.
        auto* machine = static_cast<CHQToolATMachine*>(m_player->GetCurrentTool());
        // The machine is still in Run when the choice is made. Without this frame the wait below
        // could be satisfied at once, before the choice had been taken up.
        Frame();
        ASSERT_TRUE(FramesUntil([&] { return machine->IsInState(machine->GetRunState()); }, 10));
    }

    CInfoManager* m_info = nullptr;
};

} // namespace

TEST_F(CHQToolKindsTest, TheMachinesOfferEnabledObjectsMostRecentFirstWithoutMiniGames)
{
    WriteObjects({{"Knife", "1", "Object", "1", "1"},
                  {"Glove", "0", "Object", "0", "0"},
                  {"Safe", "1", "MiniGame", "1", "0"},
                  {"Letter", "0", "Object", "1", "1"}});
    EXPECT_TRUE(Offered().empty()) << "nothing enabled";
    Enable("Safe");
    EXPECT_TRUE(Offered().empty()) << "only a mini-game object";
    Enable("Knife");
    Enable("Letter");
    Enable("Glove");
    // Enabled in the order Knife, Letter, Glove, they come back reversed. The table has them as
    // Knife, Glove, Letter, so neither its order nor that order reversed would pass.
    EXPECT_EQ(Offered(), (std::vector<std::string>{"Glove", "Letter", "Knife"}));

    // The analyzer's step gets that list with the layout "H".
    OpenTool("Analyzer");
    CStepComponent* step = Component(CHQToolAnalyzer::kComponentIndex)->GetStep();
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->GetParamIn()->GetLayout(), "H");
    EXPECT_EQ(step->GetParamIn()->GetElementCount(), 3);
}

TEST_F(CHQToolKindsTest, OfTooManyObjectsTheHundredMostRecentAreOffered)
{
    std::vector<std::vector<std::string>> rows;
    // One object more than the cap: enabled in rising order, "Object100" is the most recent and
    // "Object0" the one that drops out, which is the 1 in the log line.
    for (int i = 0; i < 101; ++i)
        rows.push_back({"Object" + std::to_string(i), "0", "Object", "1", "0"});
    WriteObjects(rows);
    for (int i = 0; i < 101; ++i)
        Enable(("Object" + std::to_string(i)).c_str());
    const std::vector<std::string> offered = Offered();
    ASSERT_EQ(offered.size(), 100u);
    EXPECT_EQ(offered.front(), "Object100");
    EXPECT_EQ(offered.back(), "Object1");
    EXPECT_TRUE(Logged("1 older objects are not offered"));
}

TEST_F(CHQToolKindsTest, TheAnalyzerRaisesItsEventOrPlaysItsFallbackAndMarksOnlyAnalysableObjects)
{
    WriteObjects({{"Knife", "1", "Object", "1", "1"}, {"Glove", "0", "Object", "0", "0"}});
    Enable("Knife");
    Enable("Glove");
    OpenTool("Analyzer");
    auto* analyzer = static_cast<CHQToolAnalyzer*>(m_player->GetCurrentTool());

    ChooseAndOperate(CHQToolAnalyzer::kComponentIndex, "Glove");
    EXPECT_TRUE(Recorded("trigger HQTool::OnAnalyzeObject"));
    EXPECT_TRUE(Recorded("print Glove"));
    // The event was raised and taken, yet the mark stays off: it depends on the table's column,
    // not on how the analysis was answered.
    EXPECT_FALSE(m_info->GetAnalyzed("Glove")) << "column 4 is not \"1\"";
    EXPECT_TRUE(analyzer->IsArmed());

    // No script takes the event: the fallback dialogue plays instead.
    m_vm.SetGlobalActive("hqAnalyzer", false);
    // The glove's event is still in the record and would make the check for no event fail.
    m_vm.ClearRecord();
    ChooseAndOperate(CHQToolAnalyzer::kComponentIndex, "Knife");
    EXPECT_FALSE(Recorded("trigger HQTool::OnAnalyzeObject"));
    // The dialogue's name is "hqAnalyzer_None_" followed by the object's id.
    EXPECT_TRUE(Logged("\"hqAnalyzer_None_Knife\""));
    EXPECT_TRUE(m_info->GetAnalyzed("Knife"));
}

TEST_F(CHQToolKindsTest, TheComparatorAsksInBothOrdersBeforeItsFallback)
{
    OpenTool("Comparator");
    // Taken only as ("B", "A"): raised twice, taken the second time, no fallback.
    ChooseAndOperate(CHQToolComparator::kComponentIndex, "A", "B");
    // A trigger is recorded only when a script takes it, so two raises with one taken count as 1.
    EXPECT_EQ(CountRecorded("trigger HQTool::OnCompareObject"), 1);
    const std::vector<std::string>& record = m_vm.GetRecord();
    auto taken = std::find(record.begin(), record.end(), "trigger HQTool::OnCompareObject");
    ASSERT_NE(taken, record.end());
    // Makes sure that the two entries after the trigger exist before they are read. They are the
    // event's arguments in the order that was taken, B before A.
    ASSERT_GE(std::distance(taken, record.end()), 3);
    EXPECT_EQ(*(taken + 1), "print B");
    EXPECT_EQ(*(taken + 2), "print A");
    EXPECT_FALSE(Logged("hqComparator_None_"));

    // Neither order taken: the fallback.
    ChooseAndOperate(CHQToolComparator::kComponentIndex, "C", "D");
    // Still 1, carried over from the first comparison, as the record was not cleared; neither
    // order of C and D added to it.
    EXPECT_EQ(CountRecorded("trigger HQTool::OnCompareObject"), 1);
    EXPECT_TRUE(Logged("\"hqComparator_None_Nothing\""));
}

TEST_F(CHQToolKindsTest, TheComparatorsFallbackIsTheFirstKnownPairDialogue)
{
    // The row ends in "_01", while the dialogue's name as the cases expect it stops before that
    // ending.
    WriteDialogs("hqComparator", {{"hqComparator_None_DAndC_01", "D then C"}});
    struct Case {
        const char* first;
        const char* second;
        const char* dialogue;
    };
    // Kept in a variable that outlives the cases, which only hold pointers to its text.
    const std::string longId(300, 'y');
    const Case cases[] = {
        {"D", "C", "hqComparator_None_DAndC"},
        {"C", "D", "hqComparator_None_DAndC"},
        {"C", "E", "hqComparator_None_Nothing"},
        {longId.c_str(), "D", "hqComparator_None_Nothing"},
    };
    for (const Case& c : cases) {
        char dialogue[CHQToolComparator::kDialogueSize];
        // D and C match as given, C and D only after swapping, and C and E in neither order. An id
        // of 300 characters must still leave the complete "Nothing" name in the buffer.
        ChooseComparatorFallback(c.first, c.second, dialogue, sizeof dialogue);
        EXPECT_STREQ(dialogue, c.dialogue) << c.first << " " << c.second;
    }
}

TEST_F(CHQToolKindsTest, TheProgressPhaseRefusesCancelAndAFinishStopsItWithoutTheEvent)
{
    // A progress bar whose one-second "Progress" clip outlasts the frames below.
    qorvtest::UISceneOptions options;
    options.intro = options.wait = options.extro = false;
    options.clips = {"Progress"};
    Save("UI/HProgressBar", "HProgressBar.ZAVZ", [&](Zaviz::PDatabase* database) {
        qorvtest::UIScene scene = qorvtest::MakeUIScene(database, options);
        qorvtest::AddHudText(database, scene.sceneRoot, "PlaneTexteAnalyseur");
    });
    // The bar's scene has to be saved before this, since the load is what gives the player its
    // progress bar.
    m_player->Load();
    ASSERT_NE(m_player->GetProgressBar(), nullptr);
    ASSERT_NE(m_player->GetProgressBar()->GetRootAnimatedObject(), nullptr);
    WriteObjects({{"Knife", "1", "Object", "1", "1"}});
    Enable("Knife");
    OpenTool("Analyzer");
    auto* analyzer = static_cast<CHQToolAnalyzer*>(m_player->GetCurrentTool());
    EXPECT_EQ(analyzer->GetProgressBar(), m_player->GetProgressBar());
    EXPECT_EQ(m_player->GetProgressBar()->GetMode(), CHProgressBar::kModeAnalyzer);

    // ChooseAndOperate is not used here: it would wait for the machine to be back in Run, and this
    // test has to stop in the middle of the progress.
    Component(CHQToolAnalyzer::kComponentIndex)->Choose("Knife");
    Frame();
    ASSERT_TRUE(analyzer->IsInState(analyzer->GetProgressState()));
    EXPECT_TRUE(analyzer->IsInProgress());
    EXPECT_TRUE(SoundPlaying(CHQToolATMachine::kProgressSound));

    // Cancel in Progress: nothing.
    m_commands.pressed = CHQToolPlayer::kCancelCommand;
    Frame(2);
    // The press is taken back so that the frames run after the finish request see no cancel; the
    // closing then comes from that request alone.
    m_commands.pressed = -1;
    EXPECT_TRUE(analyzer->IsInState(analyzer->GetProgressState()));
    EXPECT_FALSE(m_player->IsFinishedWanted());
    EXPECT_FALSE(SoundPlaying("Menu_Back"));

    // A finish: the phase stops, no event, the tool closes.
    m_player->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_FALSE(SoundPlaying(CHQToolATMachine::kProgressSound));
    EXPECT_FALSE(analyzer->IsInProgress());
    EXPECT_FALSE(Recorded("trigger HQTool::OnAnalyzeObject"));
    EXPECT_FALSE(Logged("hqAnalyzer_None_"));
    // The player has closed, but the tool object lives on and can still be asked for its state.
    EXPECT_TRUE(analyzer->IsIdle());
    m_player->Unload();
    EXPECT_EQ(m_player->GetProgressBar(), nullptr);
}

TEST_F(CHQToolKindsTest, TheArchiveFileOffersEveryEntryAndOpensItsComponent)
{
    m_root.Write("Common/Dictionary/Feature/ArchiveFile.txt",
                 TableText({{"Id"}, {"Press1950"}, {"Census"}, {"Ledger"}}));
    // The Object table is left with its heading only. The call is needed because it loads the
    // tables again, and with them the archive entries just written.
    WriteObjects({});
    OpenTool("ArchiveFile");
    RecordingComponent* archive = Component(CHQToolArchiveFile::kComponentIndex);
    EXPECT_EQ(archive->opens, 1);
    ASSERT_NE(archive->GetStep(), nullptr);
    CComponentParamIn* in = archive->GetStep()->GetParamIn();
    ASSERT_EQ(in->GetElementCount(), 3);
    EXPECT_STREQ(in->GetElement(0), "Press1950");
    EXPECT_STREQ(in->GetElement(2), "Ledger");
    EXPECT_TRUE(m_player->GetCurrentTool()->CanCancel());
    m_player->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !PlayerActive(); }));
    EXPECT_EQ(archive->closes, 1);
    // opens and closes add up over time, while steps counts what is open now and so returns to 0.
    EXPECT_EQ(archive->steps, 0);
}
