// The controllers in the running program, on the "MG_Dial" test root: the
// mini-game's script starts a controller of set 0 when it enters
// manipulation, the input script holds or presses the arrow keys, and the
// pictures taken before and after show where the knob's marker stands.
//
// The mini-game plays in manipulation, whose camera stays put while the
// arrow keys are held, and the scenes' glow is off ("PostRenderScene=0"):
// with it on, the headless picture of the mini-game's scene comes out black.
//
// The continuous rotation turns the knob about "Z" at 45 degrees a second
// while Right is held, through its angle events "Notch0" to "Notch3" (0, 45,
// 90 and 135 degrees): held for 15 frames of 0.1 s it turns the knob a
// little over 60 degrees (the first frame only starts the processing), past
// "Notch1" once, and the marker leaves the place it had.
//
// The discrete rotation turns the knob 90 degrees at each Right the input
// controller matches ("Selection" to the right): two presses 0.3 s apart
// queue two quarter turns that run as one, with one "OnRotationBegin" and one
// "OnRotationEnd", and leave the marker at 180 degrees, left of the centre.
//
// The focus controller prepared and started on the scene's grid "DialGrid"
// enters "DialCell0"; each Right leaves a cell and enters the next, the
// third wraps round to "DialCell0", and Enter validates nothing (a
// mini-game scene's focus has validation off).
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/MiniGameDialRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvcontrollersdialruntest {

namespace {

// Each text once, after the one before it.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = output.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing or out of order\n" << output;
        at = found + text.size();
    }
}

size_t Count(const std::string& output, const std::string& text)
{
    size_t count = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

// The marker's pixels in a picture: how many, and their centre relative to
// the picture's centre (x to the right, y up).
struct MarkerSpot {
    int count = 0;
    double x = 0.0;
    double y = 0.0;
};

MarkerSpot FindMarker(const qorvtest::Picture& picture)
{
    MarkerSpot spot;
    double sumX = 0.0, sumY = 0.0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* rgb = picture.At(x, y);
            bool marker = true;
            for (int c = 0; c < 3; ++c)
                marker = marker && std::abs(int(rgb[c]) - int(qorvtest::kMiniGameDialMarkerColour[c])) <= 8;
            if (marker) {
                ++spot.count;
                sumX += x;
                sumY += y;
            }
        }
    }
    if (spot.count > 0) {
        spot.x = sumX / spot.count - picture.width / 2.0;
        spot.y = picture.height / 2.0 - sumY / spot.count;
    }
    return spot;
}

bool ReadPictureFile(const std::string& path, qorvtest::Picture& picture)
{
    return qorvtest::ReadPicture(qorvtest::TempDir::Read(path), picture);
}

// The run's commands: frames of 0.1 s, with a picture taken after the
// frames named.
struct Shot {
    int afterFrame;
    const char* file;
};

std::string Commands(int frames, const std::vector<Shot>& shots)
{
    std::string commands;
    for (int frame = 0; frame < frames; ++frame) {
        commands += "Animate(0.1)\n";
        for (const Shot& shot : shots)
            if (shot.afterFrame == frame + 1)
                commands += std::string("RenderFrame(") + shot.file + ")\n";
    }
    return commands + "Quit()\n";
}

// Runs qorv on the "MG_Dial" root with the script, the input and the
// commands; the run must end with 0 and no failure line. Its output.
std::string RunDial(qorvtest::TempDir& folder, const qorvtest::MiniGameDialScript& script,
                    const std::string& input, const std::string& commands)
{
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::string error;
    EXPECT_TRUE(qorvtest::WriteMiniGameDialRoot(demoRoot.string(), folder.File("root"), script, error))
        << error;
    folder.Write("input.txt", input);
    folder.Write("frames.cmd", commands);
    std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                          "Shortcut=1",
                                          "BootUseThread=0",
                                          "GlobalUseThreadLoading=0",
                                          "FixedAnimationUpdateTime=1",
                                          "DebugConsoleLog=1",
                                          "DeviceTypeMouse=1",
                                          "PostRenderScene=0",
                                          "InputScript=" + folder.File("input.txt"),
                                          "@frames.cmd",
                                          "SaveRoot=" + folder.File("saves")};
    for (const std::string& argument : qorvtest::MiniGameDialArguments())
        arguments.push_back(argument);
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run.output;
}

// The handler of "OnRotationEvent" (angle, index, name, direction): prints
// the event's name, then its own name and direction.
const char* const kRotationEventCode = R"(takeRotationEvent:
  open
  local float angle
  store angle
  local int index
  store index
  local string name
  store name
  local int direction
  store direction
  bool true
  close
  return
rotationEvent:
  open
  local float angle
  store angle
  local int index
  store index
  local string name
  store name
  local int direction
  store direction
  this
  load console
  str "OnRotationEvent"
  call 1 Print
  this
  load console
  this
  load name
  call 1 Print
  this
  load console
  this
  load convert
  this
  load direction
  call 1 IntToString
  call 1 Print
  close
  return
)";

// The marker's angle about the picture's centre, degrees in (-180, 180].
double Angle(const MarkerSpot& spot)
{
    return std::atan2(spot.y, spot.x) * 180.0 / 3.14159265358979;
}

// The two pictures of a run: the marker in each, and whether the first one's
// centre pixel is still the marker's in the second.
struct MarkerMove {
    MarkerSpot before;
    MarkerSpot after;
    bool centreStillMarker = true;
};

MarkerMove ReadMarkerMove(const qorvtest::TempDir& folder)
{
    MarkerMove move;
    qorvtest::Picture before, after;
    EXPECT_TRUE(ReadPictureFile(folder.File("before.bmp"), before));
    EXPECT_TRUE(ReadPictureFile(folder.File("after.bmp"), after));
    if (before.width == 0 || after.width != before.width || after.height != before.height)
        return move;
    move.before = FindMarker(before);
    move.after = FindMarker(after);
    const int32_t x = int32_t(std::lround(move.before.x + before.width / 2.0));
    const int32_t y = int32_t(std::lround(before.height / 2.0 - move.before.y));
    if (move.before.count > 0 && x >= 0 && x < after.width && y >= 0 && y < after.height) {
        const uint8_t* rgb = after.At(x, y);
        move.centreStillMarker = true;
        for (int c = 0; c < 3; ++c)
            move.centreStillMarker = move.centreStillMarker &&
                                     std::abs(int(rgb[c]) - int(qorvtest::kMiniGameDialMarkerColour[c])) <= 8;
    }
    return move;
}

} // namespace

TEST(QorvControllersDialRun, HoldingRightTurnsTheDialPastOneNotch)
{
    qorvtest::TempDir folder;
    qorvtest::MiniGameDialScript script;
    script.dialMarker = true;
    script.manipulation = true;
    script.externs =
        "extern class ControllerContinuousRotation\n  method Start\n  method AddAngleEvents\nend\n";
    script.globals = "global ControllerContinuousRotation ControllerContinuousRotation autonew\n"
                     "global Convert convert autonew\n";
    script.triggers = "  trigger OnRotationEvent @takeRotationEvent @rotationEvent\n";
    // Arguments are pushed last first: Start(node, axis, degrees a second,
    // input kind, control); AddAngleEvents(from, to, count, prefix).
    script.onEnterManipulation = R"(  this
  load ControllerContinuousRotation
  str "ContinuousTranslationSelectionControl"
  str "Position"
  float 45
  str "Z"
  str "Dial"
  call 5 Start
  this
  load ControllerContinuousRotation
  str "Notch"
  int 4
  float 180
  float 0
  call 4 AddAngleEvents
  this
  load console
  str "dial started"
  call 1 Print
)";
    script.code = kRotationEventCode;
    // Right (0xCD) held from frame 70 for 15 frames; Cancel (Backspace) later.
    const std::string input = "70 key 0xCD down\n85 key 0xCD up\n120 key 0x0E down\n122 key 0x0E up\n";
    const std::string output =
        RunDial(folder, script, input, Commands(170, {{65, "before.bmp"}, {100, "after.bmp"}}));
    ExpectInOrder(output, {"info: OnEnterManipulation\n", "info: dial started\n", "info: OnRotationEvent\n",
                           "info: Notch1\n", "info: 1\n", "info: OnEnd\n", "info: OnNextContext\n"});
    EXPECT_EQ(Count(output, "info: OnRotationEvent\n"), 1u) << output;
    EXPECT_EQ(output.find("info: Notch2\n"), std::string::npos) << output;

    const MarkerMove move = ReadMarkerMove(folder);
    ASSERT_GT(move.before.count, 100);
    EXPECT_NEAR(Angle(move.before), 0.0, 3.0) << "the marker starts right of the centre";
    EXPECT_GT(move.after.count, 100);
    EXPECT_GT(Angle(move.after), 45.0);
    EXPECT_LT(Angle(move.after), 90.0);
    EXPECT_FALSE(move.centreStillMarker) << "the marker left the place it had";
}

TEST(QorvControllersDialRun, TwoQuickRightsTurnTheDialHalfARoundInOneRotation)
{
    qorvtest::TempDir folder;
    qorvtest::MiniGameDialScript script;
    script.dialMarker = true;
    script.manipulation = true;
    script.externs = R"(extern class ControllerDiscreteRotation
  method Start
  method IncrementDestinationAngle
end
extern class ControllerInput
  method Add
  method Start
end
)";
    script.globals = "global ControllerDiscreteRotation ControllerDiscreteRotation autonew\n"
                     "global ControllerInput ControllerInput autonew\n";
    script.triggers = "  trigger OnInputMatched @take3 @matched\n"
                      "  trigger OnRotationBegin @take1 @rotationBegin\n"
                      "  trigger OnRotationEnd @take1 @rotationEnd\n";
    // Arguments are pushed last first: Start(node, axis, degrees a second);
    // Add(kind, direction, command).
    script.onEnterManipulation = R"(  this
  load ControllerDiscreteRotation
  float 90
  str "Z"
  str "Dial"
  call 3 Start
  this
  load ControllerInput
  str ""
  str "Right"
  str "Selection"
  call 3 Add
  this
  load ControllerInput
  call 0 Start
  this
  load console
  str "dial started"
  call 1 Print
)";
    script.code = R"(take3:
  open
  local string kind
  store kind
  local string direction
  store direction
  local string command
  store command
  bool true
  close
  return
matched:
  open
  local string kind
  store kind
  local string direction
  store direction
  local string command
  store command
  this
  load console
  str "OnInputMatched"
  call 1 Print
  this
  load console
  this
  load direction
  call 1 Print
  this
  load ControllerDiscreteRotation
  float 90
  call 1 IncrementDestinationAngle
  close
  return
rotationBegin:
  open
  local string node
  store node
  this
  load console
  str "OnRotationBegin"
  call 1 Print
  close
  return
rotationEnd:
  open
  local string node
  store node
  this
  load console
  str "OnRotationEnd"
  call 1 Print
  close
  return
)";
    // Right (0xCD) pressed at frame 70 and again at frame 73, while the
    // first quarter turn (1 s) runs; Cancel (Backspace) later.
    const std::string input = "70 key 0xCD down\n71 key 0xCD up\n73 key 0xCD down\n74 key 0xCD up\n"
                              "130 key 0x0E down\n132 key 0x0E up\n";
    const std::string output =
        RunDial(folder, script, input, Commands(180, {{65, "before.bmp"}, {120, "after.bmp"}}));
    ExpectInOrder(output, {"info: OnEnterManipulation\n", "info: dial started\n", "info: OnInputMatched\n",
                           "info: Right\n", "info: OnRotationBegin\n", "info: OnInputMatched\n",
                           "info: OnRotationEnd\n", "info: OnEnd\n", "info: OnNextContext\n"});
    EXPECT_EQ(Count(output, "info: OnInputMatched\n"), 2u) << output;
    EXPECT_EQ(Count(output, "info: OnRotationBegin\n"), 1u) << output;
    EXPECT_EQ(Count(output, "info: OnRotationEnd\n"), 1u) << output;

    const MarkerMove move = ReadMarkerMove(folder);
    ASSERT_GT(move.before.count, 100);
    EXPECT_NEAR(Angle(move.before), 0.0, 3.0) << "the marker starts right of the centre";
    ASSERT_GT(move.after.count, 100);
    EXPECT_NEAR(std::fabs(Angle(move.after)), 180.0, 2.0) << "the marker stands left of the centre";
    EXPECT_NEAR(std::hypot(move.after.x, move.after.y), std::hypot(move.before.x, move.before.y), 3.0)
        << "as far from the centre as before";
    EXPECT_NEAR(move.after.count, move.before.count, move.before.count / 20);
    EXPECT_FALSE(move.centreStillMarker);
}

TEST(QorvControllersDialRun, RightMovesTheFocusAlongTheDialGrid)
{
    qorvtest::TempDir folder;
    qorvtest::MiniGameDialScript script;
    script.manipulation = true;
    script.externs = "extern class ControllerFocus\n  method PrepareAndStart\nend\n";
    script.globals = "global ControllerFocus ControllerFocus autonew\nglobal Convert convert autonew\n";
    script.triggers = "  trigger OnPrepareFocus @take1 @prepareFocus\n"
                      "  trigger OnEnterFocus @take2 @enterFocus\n"
                      "  trigger OnExitFocus @take2 @exitFocus\n"
                      "  trigger OnValidateFocus @take2 @validateFocus\n"
                      "  trigger OnBeyondElementRange @takeBeyond @beyond\n";
    // Arguments are pushed last first: PrepareAndStart(grid, x, y).
    script.onEnterManipulation = R"(  this
  load ControllerFocus
  int 0
  int 0
  str "DialGrid"
  call 3 PrepareAndStart
  this
  load console
  str "focus started"
  call 1 Print
)";
    auto focusHandler = [](const std::string& label, const std::string& event) {
        return label +
               ":\n  open\n  local string grid\n  store grid\n  local string id\n  store id\n"
               "  this\n  load console\n  str \"" +
               event +
               "\"\n  call 1 Print\n  this\n  load console\n  this\n  load id\n  call 1 Print\n"
               "  close\n  return\n";
    };
    script.code = focusHandler("enterFocus", "OnEnterFocus") + focusHandler("exitFocus", "OnExitFocus") +
                  focusHandler("validateFocus", "OnValidateFocus") + R"(prepareFocus:
  open
  local string grid
  store grid
  this
  load console
  str "OnPrepareFocus"
  call 1 Print
  this
  load console
  this
  load grid
  call 1 Print
  close
  return
takeBeyond:
  open
  local string grid
  store grid
  local string id
  store id
  local int x
  store x
  local int y
  store y
  bool true
  close
  return
beyond:
  open
  local string grid
  store grid
  local string id
  store id
  local int x
  store x
  local int y
  store y
  this
  load console
  str "OnBeyondElementRange"
  call 1 Print
  this
  load console
  this
  load convert
  this
  load x
  call 1 IntToString
  call 1 Print
  close
  return
)";
    // Right (0xCD) pressed at frames 70, 80 and 90, Enter (0x1C) at 100;
    // Cancel (Backspace) later.
    const std::string input = "70 key 0xCD down\n71 key 0xCD up\n80 key 0xCD down\n81 key 0xCD up\n"
                              "90 key 0xCD down\n91 key 0xCD up\n100 key 0x1C down\n101 key 0x1C up\n"
                              "120 key 0x0E down\n122 key 0x0E up\n";
    const std::string output = RunDial(folder, script, input, Commands(170, {}));
    ExpectInOrder(output, {"info: OnEnterManipulation\n", "info: OnPrepareFocus\ninfo: DialGrid\n",
                           "info: OnEnterFocus\ninfo: DialCell0\n", "info: focus started\n",
                           "info: OnExitFocus\ninfo: DialCell0\n", "info: OnEnterFocus\ninfo: DialCell1\n",
                           "info: OnExitFocus\ninfo: DialCell1\n", "info: OnEnterFocus\ninfo: DialCell2\n",
                           "info: OnExitFocus\ninfo: DialCell2\n", "info: OnEnterFocus\ninfo: DialCell0\n",
                           "info: OnEnd\n", "info: OnNextContext\n"});
    EXPECT_EQ(Count(output, "info: OnEnterFocus\n"), 4u) << output;
    EXPECT_EQ(output.find("info: OnBeyondElementRange\n"), std::string::npos) << "the row wraps\n" << output;
    EXPECT_EQ(output.find("info: OnValidateFocus\n"), std::string::npos)
        << "a mini-game scene's focus takes no validation\n"
        << output;
    EXPECT_EQ(output.find("has no grid"), std::string::npos) << output;
}

} // namespace qorvcontrollersdialruntest
