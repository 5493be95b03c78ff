// The conclusion's step groups in the running program: the demo root with a
// game script that fills a conclusion group from its dialogues when the game
// area loads, prints what its last step holds, saves the game and ends the
// area. The episode's save then holds the group's section, one object a step.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"

// This file's own names, apart from those of the files built with it.
namespace qorvconclusionruntest {

namespace {

// Arguments are pushed last first, so the first fill reads LoadFromDialog(Main, MultipleChoice,
// true, Fill). The load event hands over two texts, and both takeTexts and loaded store them
// before doing anything else. The group must be added before it is filled, and the steps are
// filled in OnLoad so that they exist when OnStart saves the game. SaveGame comes before Exit for
// the same reason.
const char* const kGamePack = R"(
extern class ConclusionManager
  method AddGroup
  method LoadFromDialog
  method GetLastStep
end
extern class StepComponent
  method operator=
  method GetId
  method GetWin
end
extern class DebugConsole
  method Print
end
extern class ContextSaveLoad
  method SaveGame
end
extern class AreaGame
  method Exit
end
machine aeaGameConclusionManager
  trigger OnLoad @takeTexts @loaded
end
machine AeaGame
  trigger OnStart @always @started
end
global ConclusionManager conclusion autonew
global DebugConsole console autonew
global Convert convert autonew
global ContextSaveLoad saveLoad autonew
global AreaGame area autonew
global aeaGameConclusionManager aeaGameConclusionManager autonew
global AeaGame aeaGame autonew
code
takeTexts:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
loaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load conclusion
  str Main
  call 1 AddGroup
  this
  load conclusion
  str Fill
  bool true
  str MultipleChoice
  str Main
  call 4 LoadFromDialog
  this
  load conclusion
  str Fill
  bool false
  str Carousel
  str Main
  call 4 LoadFromDialog
  local StepComponent last
  this
  load conclusion
  str Main
  call 1 GetLastStep
  store last
  this
  load console
  str "conclusion step:"
  call 1 Print
  this
  load console
  this
  load convert
  this
  load last
  call 0 GetId
  call 1 IntToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load last
  call 0 GetWin
  call 1 BoolToString
  call 1 Print
  close
  return
always:
  open
  bool true
  close
  return
started:
  open
  this
  load saveLoad
  call 0 SaveGame
  this
  load area
  call 0 Exit
  close
  return
)";

// The whole file as raw bytes: the binary mode prevents newline translation, and the stream buffer
// iterators do not skip whitespace as formatted reads would. A file that cannot be opened gives an
// empty vector, not an exception, so the caller has to check for that.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

// The result is judged twice: by what the script prints about the last step while the program
// runs, and by reading the save file back in this process after the child has ended.
TEST(QorvConclusionRun, TheGameScriptFillsAConclusionGroupWhoseStepsTheEpisodeSaves)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    // The block names are built from the manager's name, the group and the step's index, followed
    // by the line number. Block Main_0 thus serves the first LoadFromDialog, the multiple choice,
    // and Main_1 the second, the carousel. Renaming the group in the script means renaming these
    // keys too.
    folder.Write("root/CrossPlatform/Common/Standard/Dictionary/Dialog/aeaGameConclusionManager.txt",
                 "UID\tText\tCharacterID\r\n"
                 "aeaGameConclusionManager_Main_0_01\tWho did it?\tKelm\r\n"
                 "aeaGameConclusionManager_Main_1_01\tWith what?\tKelm\r\n");
    // The area ends once the save thread has written the files (see the
    // shortcut's run in QorvRunTest); frames are cheap.
    std::string frames;
    for (int frame = 0; frame < 4000; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    // Ids count from 0, so the last of the two steps prints 1. The win flag is still false because
    // nothing in the script plays or answers a step.
    EXPECT_NE(run.output.find("info: conclusion step:\ninfo: 1\ninfo: false\n"), std::string::npos)
        << run.output;

    std::vector<uint8_t> episode = ReadFile(folder.File("saves/GAME/EPISODE1.SAV"));
    // Stops here when the save was not written, with the run's log as the explanation, before the
    // empty buffer would be handed to the serializer.
    ASSERT_FALSE(episode.empty()) << run.output;
    KdSerializer serializer(64, 1024, 16, 512);
    ASSERT_GE(serializer.BeginRead(episode.data(), uint32_t(episode.size())), 0);
    // The section bears the name the script gave to AddGroup.
    KdSerializerSection* section = serializer.FindSection("Main");
    ASSERT_NE(section, nullptr);
    // The count has to be fatal: the loop and the reads after it index objects 0 and 1 directly.
    ASSERT_EQ(section->GetObjectCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        KdSerializerObject* object = section->GetObject(i);
        ASSERT_NE(object, nullptr);
        // Both steps are saved under the same object name, so only their position tells them
        // apart.
        EXPECT_STREQ(object->GetName(), "test");
        // Starts at a value other than the expected -2, so a read that leaves it untouched cannot
        // pass the comparison. The result below starts at 0 for the same reason, against -1.
        int32_t status = 0;
        EXPECT_TRUE(object->ReadInt("Status", status)) << i;
        EXPECT_EQ(status, -2) << i;
    }
    // The multiple choice's integer result first, the carousel's texts second.
    int32_t result = 0;
    EXPECT_TRUE(section->GetObject(0)->ReadInt("Result", result));
    EXPECT_EQ(result, -1);
    char text[8];
    // The key's presence shows the kind of step: the multiple choice has no "StrResult_00", the
    // carousel does. Only the presence is checked, not the text that is read. If the order of the
    // two LoadFromDialog calls changes, the indices here must change with it.
    EXPECT_FALSE(section->GetObject(0)->ReadString("StrResult_00", text, sizeof text));
    EXPECT_TRUE(section->GetObject(1)->ReadString("StrResult_00", text, sizeof text));
}

} // namespace qorvconclusionruntest
