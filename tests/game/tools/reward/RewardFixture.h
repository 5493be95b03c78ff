// The result screens' and pop-ups' tests' world: the book tests' engine,
// sounds and UI over a temporary data root, the real context tree with a game
// area below, the guide, the mini-game manager with its real tables, the UI
// texts the screens look up, the HUD scenes of the three screens and the two
// pop-ups, the newspaper's pictures, a game-progress record and a recording
// game machine whose "sceReward" global takes the screens' events.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/episode/CEpisode.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuidePools.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/game/components/book/BookFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace rewardtest {

// Both triggers work alike. The first code block stores two strings, a before b, and leaves true;
// the second stores two strings and hands them to the console in two Print calls, a first. An
// event of this machine therefore has to bring two texts.
inline const char* const kPack = R"(
extern class DebugConsole
  method Print
end
machine Reward
  trigger OnIntro @takeTwo @printTwo
  trigger OnNextContext @takeTwo @printTwo
end
global DebugConsole console autonew
global Reward sceReward autonew
code
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
printTwo:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  this
  load a
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
)";

// The user commands of the tests: the special command given is pressed.
class Commands : public KdUserCommandManagerQORV {
public:
    bool IsSpecialCommandPressed(int32_t type) override { return type == special; }
    bool IsCommandPressed(int32_t) override { return false; }
    // A test sets the type it wants pressed. It counts as pressed at each query until the test
    // changes it, since nothing here resets it.
    int32_t special = -1;
};

// A table line of tab-separated cells ended by CR LF.
inline std::string Line(const std::vector<std::string>& cells)
{
    std::string text;
    // The tab goes before each cell but the first, so an empty cell still holds its column: {"a",
    // "", "b"} gives a, two tabs and b.
    for (size_t i = 0; i < cells.size(); ++i)
        text += (i ? "\t" : "") + cells[i];
    return text + "\r\n";
}

// SetUp builds the world from the bottom up and TearDown takes it down from the top. The raw
// pointers m_contexts and m_miniGames are borrowed from singletons and hold only between those two
// calls; the contexts pushed here are owned by m_area and m_above.
class RewardFixture : public qorvtest::BookFixture {
protected:
    void SetUp() override
    {
        BookFixture::SetUp();
        SetThreadLoading(false);
        // Pools that already exist belong to someone else. The flag makes TearDown destroy them
        // only if this fixture created them.
        m_guidePoolsMade = !CGuidePools::AreCreated();
        if (m_guidePoolsMade)
            CGuidePools::Create();
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        // The context has its child index as soon as it is constructed, so the manager must exist
        // before it.
        m_area = std::make_unique<RecordingContext>(m_journal, "AreaGame", CContextRole_AreaGame);
        m_contexts->PushTop(m_area->GetChildIndex(), true);
        // The tables must be on disk before LoadTables reads them below.
        WriteTables();
        WriteHuds();
        m_miniGames = KdCreateSingleton<CMiniGameManager>();
        m_miniGames->LoadTables();
        std::string error;
        // A failed load leaves SetUp here with m_episode still null. GoogleTest then skips the
        // test body but still runs TearDown, where resetting the null pointer does nothing.
        ASSERT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        m_vm.SetGlobalActive("sceReward", true);
        m_episode = std::make_unique<CEpisode>(&m_vm);
    }
    void TearDown() override
    {
        // The episode was given the address of m_vm, so it goes before the machine is unloaded.
        m_episode.reset();
        m_vm.Unload();
        // The contexts go before the manager whose tree they were pushed on, the upper ones before
        // the game area.
        m_above.clear();
        m_area.reset();
        DestroyContextManager();
        DestroyContextCommandPool();
        KdDestroySingleton<CMiniGameManager>();
        // The layout functions are taken back only after the contexts are gone, and before the
        // pools are destroyed.
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        if (m_guidePoolsMade)
            CGuidePools::Destroy();
        BookFixture::TearDown();
    }

    void SetThreadLoading(bool flag)
    {
        const char* text = flag ? "GlobalUseThreadLoading 1" : "GlobalUseThreadLoading 0";
        // Unloading first lets a test call this again in mid-run to switch the setting. The length
        // passed leaves out the closing zero.
        m_boot.Unload();
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }

    // The mini-game table, the grade table and the texts the screens look up
    // (the UI text table is read again).
    void WriteTables()
    {
        // Each row below fills the nine columns of this header, blanks included; a cell left out
        // would shift those after it.
        std::string games = Line({"Id", "MaxScore", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted"});
        for (const char* id : {"MG_Dial", "MG_Safe"})
            games += Line({id, "1000", "60", "", "1", "MgiNormal", "", "", "1"});
        games += Line({"Conclusion", "500", "0", "", "0", "Conclusion", "", "", "0"});
        // The total is a row of its own, not a sum: the two games and the conclusion make 1000 +
        // 1000 + 500 = 2500, against 10000 here.
        games += Line({"TotalGame", "10000", "3600", "", "", "", "", "", ""});
        m_root.Write("Common/Dictionary/Feature/MiniGame.txt", games);
        // The Missed values rise from row to row: 0, 10, 50, 100 for the notes A to D.
        m_root.Write("Common/Dictionary/Feature/MiniGame_Note.txt",
                     Line({"Missed", "Note"}) + Line({"0", "A"}) + Line({"10", "B"}) + Line({"50", "C"}) +
                         Line({"100", "D"}));
        std::string texts = Line({"Key", "Text"}) + Line({"NONE", "-"});
        const std::vector<std::pair<std::string, std::string>> pairs = {
            {"HReward_Win", "Won"},
            {"HReward_Loose", "Lost"},
            {"HReward_Giveup", "Given up"},
            {"HReward_TryText", "try"},
            {"HReward_TriesText", "tries"},
            {"HRFinal_NoteGold", "A golden detective"},
            {"HRFinal_Percent", "%%"},
            {"HNewspaper_Win_LevelGold", "Gold edition"},
            {"HNewspaper_Loose", "Case closed without you"},
        };
        for (const auto& [key, text] : pairs)
            texts += Line({key, text});
        m_root.Write("Common/Dictionary/UI/Menu.txt", texts);
        m_ui->Shutdown();
        m_ui->Init(&m_device, false);
    }
    // A UI scene "UI/<name>/<name>.ZAVZ" whose root has the clip "Play",
    // with the text controls and shown nodes given.
    void WriteHud(const std::string& name, const std::vector<std::string>& texts,
                  const std::vector<std::string>& nodes = {})
    {
        Save("UI/" + name, (name + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
            qorvtest::UISceneOptions options;
            // The three standard phases are switched off, which leaves "Play" as the one clip
            // asked for.
            options.intro = options.wait = options.extro = false;
            options.clips = {"Play"};
            qorvtest::UIScene scene = qorvtest::MakeUIScene(database, options);
            for (const std::string& text : texts)
                qorvtest::AddHudText(database, scene.sceneRoot, text);
            // A picture node takes its texture name from its own: "HNewspaper_Picture" uses
            // "HNewspaper_Picture.dds".
            for (const std::string& node : nodes)
                qorvtest::AddHudPicture(database, scene.sceneRoot, node, node + ".dds");
        });
    }
    void WriteHuds()
    {
        WriteHud("HRewardMiniGame",
                 {"ResultTextField", "TriesTextField", "TryText", "ChronoTextField", "ScoreTextField",
                  "GameScoreTextField", "NoteTextField"},
                 {"HReward_circle", "HReward_popup_win", "HReward_popup_loose"});
        WriteHud("HRewardFinal", {"HRFinal_Score_Txt", "HRFinal_ScoreRef_Txt", "HRFinal_Note_Txt",
                                  "HRFinal_Rank_Txt", "HRFinal_Time_Txt", "HRFinal_Progress_Txt"});
        WriteHud("HNewspaper", {"HNewspaper_Text"}, {"HNewspaper_Picture"});
        WriteHud("HScore", {"Score"});
        // No controls are added, so the "Root" and "Title" nodes that the mini-reward tests look
        // up come from MakeUIScene itself.
        WriteHud("HMiniReward", {});
        // The page names are the ends of the text keys written above: "Win_LevelGold" goes with
        // "HNewspaper_Win_LevelGold". A page added here needs its text there too.
        for (const char* page : {"Win_LevelGold", "Loose"}) {
            Save("UI/HNewspaper", (std::string(page) + ".ZAVZ").c_str(), [&](Zaviz::PDatabase* database) {
                auto* texture =
                    animtest::make<Zaviz::PTexture>(database, (std::string(page) + ".dds").c_str());
                EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
            });
        }
    }

    // The clock moves last, so the first frame after a Play still shows the animation at its
    // start. With steps of 0.1 s, the score count shows its base in frame 1 and is 0.7 s in at
    // frame 8.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // Commands run before the update, so what they change is seen in the same frame.
            m_contexts->ProcessCommands();
            m_contexts->Update();
            m_sound->Update();
            AdvanceAnimationClock();
        }
    }
    // The condition is tested before each frame, so one that already holds runs no frame, and once
    // more at the end, so one met by the last frame counts. It may be called again after it was
    // true and should have no side effects.
    template <class Condition> bool FramesUntil(Condition condition, int limit = 100)
    {
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }
    // A recording context of that role pushed over everything.
    RecordingContext& PushAbove(const char* name, CContextRole role = CContextRole_Other)
    {
        // The vector holds pointers, so the reference returned stays good when later pushes make
        // it grow. The context lives until TearDown.
        m_above.push_back(std::make_unique<RecordingContext>(m_journal, name, role));
        m_contexts->PushTop(m_above.back()->GetChildIndex(), true);
        return *m_above.back();
    }
    // Matches a whole line anywhere in the record; it tells nothing of order or of how often the
    // line came.
    bool Recorded(const std::string& line) const
    {
        for (const std::string& recorded : m_vm.GetRecord())
            if (recorded == line)
                return true;
        return false;
    }
    int32_t Row(const char* id) const { return m_miniGames->FindRow(id); }

    KdBootManager m_boot;
    Commands m_commands;
    CQORVContextManager* m_contexts = nullptr;
    // Declared before the contexts that are given it, so it is destroyed after them.
    ContextJournal m_journal;
    std::unique_ptr<RecordingContext> m_area;
    std::vector<std::unique_ptr<RecordingContext>> m_above;
    CMiniGameManager* m_miniGames = nullptr;
    // Declared before m_episode, which keeps to the same rule: the machine outlives its user.
    qorvtest::RecordingGameMachine m_vm;
    std::unique_ptr<CEpisode> m_episode;
    bool m_guidePoolsMade = false;
};

} // namespace rewardtest
