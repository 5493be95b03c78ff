// The pages a player picks on, in the running program on the demo root: a
// game script plays the photo detail through "ComponentPlayerSimple" and
// prints the "Grid" its end event carries, after a scripted click at the
// point the demo's photo layout ("tools/run/PhotoDetail.txt") names; and a
// mini-game of one carousel step, turned right twice and validated, whose
// end prints the chosen item.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvpickcomponentsruntest {

namespace {

// Each handler's condition (here takeEnd) and its action receive the same arguments, and both
// store the two of them before doing anything else. In the action the calls nest on the stack: the
// console is loaded first and waits under the converter and the grid, so GetFloat's result feeds
// FloatToString and that text feeds Print. Arguments are pushed last first, so the two GetFloat
// calls differ in their first argument, 0 and then 1. The block's name and the two numbers are
// printed one per line, in the order the test reads them.
const char* const kPhotoPack = R"(
extern class ComponentPlayerSimple
  method PlayPhotoDetail
end
extern class Grid
  method operator=
  method GetFloat
end
extern class DebugConsole
  method Print
end
extern class AreaGame
  method Exit
end
machine AeaGame
  trigger OnStart @always @started
  trigger OnEndComponentPlayerSimple @takeEnd @ended
end
global ComponentPlayerSimple player autonew
global DebugConsole console autonew
global Convert convert autonew
global AreaGame area autonew
global AeaGame aeaGame autonew
code
always:
  open
  bool true
  close
  return
takeEnd:
  open
  local string a
  store a
  local Grid b
  store b
  bool true
  close
  return
started:
  open
  this
  load player
  str C
  str Demo_Photo
  str Demo_Look
  call 3 PlayPhotoDetail
  close
  return
ended:
  open
  local string block
  store block
  local Grid grid
  store grid
  this
  load console
  str "photo detail ended:"
  call 1 Print
  this
  load console
  this
  load block
  call 1 Print
  this
  load console
  this
  load convert
  this
  load grid
  int 0
  int 0
  int 0
  call 3 GetFloat
  call 1 FloatToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load grid
  int 0
  int 0
  int 1
  call 3 GetFloat
  call 1 FloatToString
  call 1 Print
  this
  load area
  call 0 Exit
  close
  return
)";

// A template rather than a finished pack: the "@ITEMS@" line in the boot handler has to be
// replaced before the pack is written. Boot loads the carousel with one LoadFromDialog call, then
// fetches the step with id 1 and fills its input. The end handler prints only for that same id, so
// the end of a step with another id leaves no "step ended:" line. The listener is made active
// before Play, and its OnNextContext handler exits the area.
const char* const kCarouselPack = R"(
extern class ComponentPlayerMiniGame
  method Play
  method LoadFromDialog
  method GetStep
end
extern class StepComponent
  method operator=
  method GetId
  method GetIn
  method GetOut
end
extern class ComponentParamIn
  method operator=
  method AddElement
end
extern class ComponentParamOut
  method operator=
  method GetStrResult
end
extern class DebugConsole
  method Print
end
extern class AreaGame
  method Exit
end
machine AeaGame
  trigger OnStart @always @started
end
machine LowListener
  trigger OnNextContext @takeTwo @next
end
machine MiniGamePick
  trigger OnBoot @takeTwo @boot
  trigger OnEndStep @takeEnd @ended
end
global ComponentPlayerMiniGame player autonew
global DebugConsole console autonew
global AreaGame area autonew
global AeaGame aeaGame autonew
global LowListener lowListener autonew
global MiniGamePick mgdPick autonew
code
always:
  open
  bool true
  close
  return
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
takeEnd:
  open
  local string a
  store a
  local StepComponent s
  store s
  bool true
  close
  return
started:
  open
  this
  load lowListener
  bool true
  call 1 setActive
  this
  load player
  str Hall
  str Anna
  str mgdPick
  call 3 Play
  close
  return
boot:
  open
  local string a
  store a
  local string b
  store b
  local StepComponent step
  local ComponentParamIn in
  this
  load player
  float 0.0
  str C
  str Carousel
  call 3 LoadFromDialog
  this
  load player
  int 1
  call 1 GetStep
  store step
  this
  load step
  call 0 GetIn
  store in
@ITEMS@
  close
  return
ended:
  open
  local string name
  store name
  local StepComponent step
  store step
  local ComponentParamOut out
  this
  load step
  call 0 GetId
  int 1
  eq
  jumpifnot @skip
  this
  load step
  call 0 GetOut
  store out
  this
  load console
  str "step ended:"
  call 1 Print
  this
  load console
  this
  load out
  int 0
  call 1 GetStrResult
  call 1 Print
skip:
  close
  return
next:
  open
  local string from
  store from
  local string name
  store name
  this
  load area
  call 0 Exit
  close
  return
)";

// The order counts: the carousel test expects the entry two places after the first, and its
// expected log line states the number of entries. A change here needs both expectations changed
// with it.
const char* const kCarouselItems[] = {"Knife", "Rope", "Glove", "Lamp", "Key"};

// The demo's photo layout: name -> (x, z) in virtual units.
std::map<std::string, std::pair<float, float>> ReadPhotoLayout()
{
    const std::filesystem::path file =
        std::filesystem::path(QORV_DEMO_COMMANDS).parent_path() / "PhotoDetail.txt";
    // A file that can't be opened is reported here and yields an empty map. This is EXPECT because
    // gtest's ASSERT macros only work in functions returning void, so the caller checks that the
    // names it needs are present.
    std::ifstream input(file);
    EXPECT_TRUE(input.good()) << file;
    std::map<std::string, std::pair<float, float>> points;
    std::string line;
    while (std::getline(input, line)) {
        std::istringstream words(line);
        std::string name;
        float x = 0.0f;
        float z = 0.0f;
        // Blank lines, lines whose first word starts with '#' and lines without two numbers after
        // the name are skipped. "Click 100 60" gives Click -> (100, 60). Words after the second
        // number are ignored, and a repeated name keeps its last values.
        if (words >> name && name[0] != '#' && words >> x >> z)
            points[name] = {x, z};
    }
    return points;
}

struct PickRun {
    std::string pack;
    // Pairs of a path below the "Dictionary" folder and the text to write there.
    std::vector<std::pair<std::string, std::string>> files;
    std::string input;
    // The number of Animate(0.1) commands before Quit(). It must reach past the last frame named
    // in the input, or the later events never get their frame.
    int frames = 400;
};

qorvtest::ChildResult RunGame(qorvtest::TempDir& folder, const PickRun& play)
{
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    EXPECT_TRUE(std::filesystem::is_directory(demo)) << demo;
    // The copy comes before every other write into the root. Without an overwrite option
    // std::filesystem::copy fails on a file that already exists, so the pack and the dictionary
    // texts have to be laid over the finished copy.
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    EXPECT_TRUE(qorvtest::WriteGamePack(root, "Game", play.pack, error)) << error;
    for (const auto& [file, text] : play.files)
        folder.Write("root/CrossPlatform/Common/Standard/Dictionary/" + file, text);
    folder.Write("input.txt", play.input);
    std::string frames;
    for (int frame = 0; frame < play.frames; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "DeviceTypeMouse=1",
                                                "InputScript=" + folder.File("input.txt"),
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    // "@frames.cmd" is a relative name, so the program has to start in the folder that file was
    // written to.
    options.workingFolder = folder.Path();
    return qorvtest::RunChild(QORV_PROGRAM, arguments, options);
}

// Checks in the order in which the results mean something: the exit status is looked at only once
// the run has started, has not timed out and has exited by itself. A failed ASSERT leaves just
// this function, and the calling test goes on to its own checks.
void ExpectCleanEnd(const qorvtest::ChildResult& run)
{
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("is a placeholder"), std::string::npos) << run.output;
}

// A key pressed at the frame and released at the next.
std::string Press(int frame, const char* scanCode)
{
    // Press(100, "0x1C") gives "100 key 0x1C down" and "101 key 0x1C up", each ending in a
    // newline, so results can be joined directly.
    return std::to_string(frame) + " key " + scanCode + " down\n" + std::to_string(frame + 1) + " key " +
           scanCode + " up\n";
}

} // namespace

// Works out the expected answer from the layout file alone, clicks the matching pixel and compares
// the two numbers the script prints. Moving the points in the layout therefore moves the click and
// the expectation together.
TEST(QorvPickComponentsRun, AClickOnThePhotoAnswersItsPhotoCoordinatesAsAGrid)
{
    // The click point of the layout, in photo coordinates of its frame (the
    // demo's frame is not turned) and in pixels of the 1280 by 720 window.
    auto points = ReadPhotoLayout();
    // Checked before the lookups below, because operator[] on a map would quietly add an absent
    // name as (0, 0).
    for (const char* name : {"PhotoScale", "PhotoScaleRight", "PhotoScaleUp", "Click"})
        ASSERT_EQ(points.count(name), 1u) << name;
    const auto [cx, cz] = points["PhotoScale"];
    const auto [clickX, clickZ] = points["Click"];
    // The unit is the distance from the centre to the right-hand mark, so the mark itself lies at
    // 1. With the centre at x = 100, the mark 200 units away and the click at x = 150, u is 50 /
    // 200 = 0.25. Using only the x difference is right just because the frame is not turned. The
    // mark must not coincide with the centre, or this divides by zero.
    const float u = (clickX - cx) /
                    std::hypot(points["PhotoScaleRight"].first - cx, points["PhotoScaleRight"].second - cz);
    const float v =
        (clickZ - cz) / std::hypot(points["PhotoScaleUp"].first - cx, points["PhotoScaleUp"].second - cz);
    // One virtual unit is one pixel here, measured from the window's middle. The layout's z grows
    // upwards and pixel rows grow downwards, hence the subtraction: a click at (100, 60) becomes
    // pixel (740, 300).
    const int pixelX = int(std::lround(640.0f + clickX));
    const int pixelY = int(std::lround(360.0f - clickZ));

    qorvtest::TempDir folder;
    PickRun play;
    play.pack = kPhotoPack;
    play.files = {
        {"Dialog/Demo.txt", "UID\tText\tCharacterID\r\nDemo_Look_01\tWhat is wrong here?\tKelm\r\n"}};
    // The pointer is moved 90 frames before the button goes down, so it already rests on the point
    // when the click comes.
    play.input = "60 mouse move " + std::to_string(pixelX) + " " + std::to_string(pixelY) +
                 "\n150 mouse button 0 down\n152 mouse button 0 up\n";
    const qorvtest::ChildResult run = RunGame(folder, play);
    ExpectCleanEnd(run);
    const std::string ended = "info: photo detail ended:\ninfo: Demo_Look\n";
    const size_t at = run.output.find(ended);
    ASSERT_NE(at, std::string::npos) << run.output;
    // Reading starts directly behind the matched text, so the next two lines have to be the two
    // numbers.
    std::istringstream values(run.output.substr(at + ended.size()));
    std::string line;
    float answered[2] = {};
    for (float& value : answered) {
        ASSERT_TRUE(std::getline(values, line)) << run.output;
        // rfind with position 0 tests for a prefix only. The six characters of "info: " are then
        // cut off, so "info: 0.25" is read as 0.25.
        ASSERT_EQ(line.rfind("info: ", 0), 0u) << line;
        value = std::stof(line.substr(6));
    }
    // The click was rounded to a whole pixel, which shifts the answer by up to 0.5 divided by the
    // distance to the mark. That stays within 0.01 as long as the mark is at least 50 units from
    // the centre.
    EXPECT_NEAR(answered[0], u, 0.01f) << run.output;
    EXPECT_NEAR(answered[1], v, 0.01f) << run.output;
}

TEST(QorvPickComponentsRun, AMiniGameCarouselTurnedRightTwiceAnswersItsThirdItem)
{
    // One AddElement call per item, in list order, which becomes the order the carousel is filled
    // in.
    std::string items;
    for (const char* item : kCarouselItems)
        items += std::string("  this\n  load in\n  str ") + item + "\n  call 1 AddElement\n";
    std::string pack = kCarouselPack;
    // The 8 covers the seven characters of "@ITEMS@" and its newline. The inserted text ends with
    // a newline of its own, so the "close" after it still starts on a fresh line.
    pack.replace(pack.find("@ITEMS@\n"), 8, items);

    qorvtest::TempDir folder;
    PickRun play;
    play.pack = pack;
    play.files = {{"Dialog/mgdPick.txt", "UID\tText\tCharacterID\r\n"
                                         "mgdPick_None_Intro_01\tLet us look.\tKelm\r\n"
                                         "mgdPick_None_0_01\tWhich did it?\tKelm\r\n"
                                         "mgdPick_None_Extro_01\tThat is it.\tKelm\r\n"},
                  {"Feature/MiniGame.txt", "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n"
                                           "mgdPick\t0\t\t\t1\tMgdDialog\t\t\t1\t\r\n"}};
    // Enter (0x1C) through the introduction and the question's line, the
    // arrow right (0xCD) twice on the carousel, Enter to validate, then
    // Enter through the end.
    play.input = Press(100, "0x1C") + Press(200, "0x1C") + Press(300, "0xCD") + Press(310, "0xCD") +
                 Press(320, "0x1C");
    // Sixteen presses, 20 frames apart, so the closing lines need not appear at an exact frame.
    for (int frame = 400; frame <= 700; frame += 20)
        play.input += Press(frame, "0x1C");
    // The last key is released at frame 701, beyond the default of 400 frames.
    play.frames = 800;
    const qorvtest::ChildResult run = RunGame(folder, play);
    ExpectCleanEnd(run);
    EXPECT_NE(run.output.find("CComponentCarousel::Start: \"Carousel\" turns 5 items"), std::string::npos)
        << run.output;
    // Two turns from the first item go Knife, Rope, Glove. Searching for both lines as one text
    // requires the item to be printed directly after the heading.
    EXPECT_NE(run.output.find("info: step ended:\ninfo: Glove\n"), std::string::npos) << run.output;
}

} // namespace qorvpickcomponentsruntest
