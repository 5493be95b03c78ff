// The button guide's descriptions in the running program: a test root whose
// start-up pack adds a group to the menu area's hint layout, fills it,
// anchors it on the screen grid and prints what it reads back; a ninth hint
// is refused. With DebugConsoleLog=1 the prints reach the log.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvguideruntest {

namespace {

// Arguments are pushed last first.
const char* const kMenuPack = R"pack(
extern class GuideLayout
  method SetEnabled
  method AddGroup
end
extern class GuideGroup
  method BuildSlot
  method SetAnchorParameters
  method GetSlotCount
  method GetSlotTextId
  method GetAnchor
  method GetFloatingX
  method GetFloatingZ
end
extern class DebugConsole
  method Print
end
machine AppMain
  property GuideGroup group
  trigger OnLoad @takeTexts @appLoaded
end
global GuideLayout GuideLayout autonew
global DebugConsole console autonew
global Convert convert autonew
global AppMain appMain autonew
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
appLoaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load GuideLayout
  int 1
  str BottomRight
  str BottomRight
  str Menu
  call 4 AddGroup
  this
  storeto group
  this
  load group
  str OutLeft
  str ""
  str Validate
  str Validation
  call 4 BuildSlot
  this
  load group
  str BottomRight
  str "Auto(2,1)"
  call 2 SetAnchorParameters
  this
  load GuideLayout
  bool true
  call 1 SetEnabled
  this
  load console
  str "guide hints:"
  call 1 Print
  this
  load console
  this
  load group
  int 0
  call 1 GetSlotTextId
  call 1 Print
  this
  load console
  this
  load group
  call 0 GetAnchor
  call 1 Print
  this
  load console
  this
  load convert
  this
  load group
  call 0 GetFloatingX
  call 1 FloatToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load group
  call 0 GetFloatingZ
  call 1 FloatToString
  call 1 Print
)pack";

std::string MenuPack()
{
    std::string source = kMenuPack;
    // Eight more "Back" hints: the group holds seven more, the ninth is refused.
    for (int i = 0; i < 8; ++i)
        source += "  this\n  load group\n  str NormalLeft\n  str \"\"\n  str Back\n  str Cancel\n  call 4 "
                  "BuildSlot\n";
    source += "  this\n  load console\n  this\n  load convert\n  this\n  load group\n  call 0 GetSlotCount\n"
              "  call 1 IntToString\n  call 1 Print\n";
    return source + "  close\n  return\n";
}

} // namespace

TEST(QorvGuideRun, TheMenuPackBuildsAGroupOnTheMenuAreasLayout)
{
    qorvtest::TempDir folder;
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Menu", MenuPack(), error)) << error;
    std::string frames;
    for (int frame = 0; frame < 60; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("boot.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {
        "DataRoot=" + folder.File("root"), "DebugConsoleLog=1", "BootUseThread=0",
        "GlobalUseThreadLoading=0",        "@boot.cmd",         "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("info: guide hints:\ninfo: HGuide_Validate\ninfo: Floating\ninfo: -300.000000\n"
                              "info: 200.000000\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("CGuideGroupParam::AddSlot: group \"Menu\" already holds 8 slots"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("info: 8\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("App failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
}

} // namespace qorvguideruntest
