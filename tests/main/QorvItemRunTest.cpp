// Items in the running program: a test root (the demo root with an
// "ItemGame" table in place of the demo's and a "Game" pack of its own)
// taken into the game area by the shortcut; the game script hides the clock
// and wants it open before it saves, and the written episode keeps that in
// its section "Item", without the rows of mini-game scenes.
#include "framework/core/KdSerializer.h"
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvitemruntest {

namespace {

// The game script: the clock's row changed, the game saved, the area ended.
const char* const kGamePack = R"(
extern class ContextSaveLoad
  method SaveGame
end
extern class AreaGame
  method Exit
end
extern class ItemManager
  method SetVisible
  method SetWantedAnimState
end
machine AeaGame
  trigger OnStart @always @started
end
global ContextSaveLoad saveLoad autonew
global AreaGame area autonew
global ItemManager items autonew
global AeaGame aeaGame autonew
code
always:
  open
  bool true
  close
  return
started:
  open
  this
  load items
  bool false
  str "Clock"
  call 2 SetVisible
  this
  load items
  str "Open"
  str "Clock"
  call 2 SetWantedAnimState
  this
  load saveLoad
  call 0 SaveGame
  this
  load area
  call 0 Exit
  close
  return
)";

const char* const kItemGame =
    "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\tTargets\tPickView\tTool"
    "\t"
    "Cursor\r\n"
    "Clock\tHall\tMechanism\t1\t1\tClosed\tClosed,S,Open,S\t\tView\tManor,Hall_View\t\t\t\r\n"
    "Cog\tmgiClock\tTake\t1\t1\tIdle\tIdle,S\t1\t\t\t\t\t\r\n";

} // namespace

TEST(QorvItemRun, TheGameScriptsItemChangesReachTheEpisodeSave)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, root, std::filesystem::copy_options::recursive);
    // The test's item table stands alone: the demo's own are taken out.
    const std::filesystem::path tables = root + "/CrossPlatform/Common/Standard/Dictionary/Feature";
    std::vector<std::filesystem::path> demoTables;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(tables))
        if (entry.path().filename().string().find("ItemGame") != std::string::npos)
            demoTables.push_back(entry.path());
    for (const std::filesystem::path& table : demoTables)
        std::filesystem::remove(table);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    folder.Write("root/CrossPlatform/Common/Standard/Dictionary/Feature/ItemGame.txt", kItemGame);
    // The boot on the calling thread and loads on the main thread; the area
    // ends once the save thread has written the files.
    std::string frames;
    for (int frame = 0; frame < 4000; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root, "Shortcut=1",
                                                "BootUseThread=0",  "GlobalUseThreadLoading=0",
                                                "@frames.cmd",      "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ItemManager::"), std::string::npos) << run.output;

    const std::string episode = qorvtest::TempDir::Read(folder.File("saves/GAME/EPISODE1.SAV"));
    ASSERT_EQ(episode.size(), 51200u) << run.output;
    KdSerializer serializer(64, 4096, 512, 512);
    ASSERT_GE(
        serializer.BeginRead(reinterpret_cast<const uint8_t*>(episode.data()), uint32_t(episode.size())), 0)
        << run.output;
    KdSerializerSection* items = serializer.FindSection("Item");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->GetObjectCount(), 1u);
    KdSerializerObject* clock = items->FindObject("Clock");
    ASSERT_NE(clock, nullptr);
    bool visible = true;
    EXPECT_TRUE(clock->ReadBool("Visible", visible));
    EXPECT_FALSE(visible);
    char wanted[64] = {};
    EXPECT_TRUE(clock->ReadString("WantedAnimState", wanted, sizeof wanted));
    EXPECT_STREQ(wanted, "Open");
    EXPECT_EQ(items->FindObject("Cog"), nullptr);
}

} // namespace qorvitemruntest
