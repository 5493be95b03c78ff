// The shared pop-up in the running program: a test root (the demo's, with a
// "Menu" pack of its own and a pop-up screen "UI/IPopUp") whose menu, as it
// plays on the title, plays a YesNo pop-up. The pop-up's script waits for
// the Cancel command through its input controller, answers "No" and ends
// the pop-up; the menu's script hears the pop-up go ("OnNextContext") and
// prints the answer. The pop-up's screen is the title screen's layout with
// its lamp renamed "PopUpFrame", so that no item table hides it: the
// picture taken while the pop-up shows has the frame's colour at its place,
// which the title alone leaves to its background.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/ScriptedInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "tools/dataroot/KdDemoDataRoot.h"
#include "tools/dataroot/KdDemoTitleScene.h"

// This file's own names, apart from those of the files built with it.
namespace qorvpopupruntest {

namespace {

// Arguments are pushed last first.
const char* const kMenuPack = R"pack(
extern class MenuInteractionPopup
  method Play
  method SetChoice
  method GetChoice
  method SetFinishedWanted
end
extern class ControllerInput
  method Add
  method Start
end
extern class DebugConsole
  method Print
end
machine AeaMenu
  trigger OnBeginPlay @takeTexts @menuPlayed
  trigger OnNextContext @takeTexts @popupGone
end
machine MnuIPopUp
  trigger OnBeginPlay @takeTexts @popupPlayed
  trigger OnInputMatched @takeThree @answered
end
global MenuInteractionPopup popup autonew
global ControllerInput ControllerInput autonew
global DebugConsole console autonew
global AeaMenu aeaMenu autonew
global MnuIPopUp mnuIPopUp autonew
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
takeThree:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  bool true
  close
  return
menuPlayed:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Menu: asks"
  call 1 Print
  this
  load popup
  str Quit
  str IPopUp_Quit
  str YesNo
  call 3 Play
  close
  return
popupPlayed:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "PopUp: shown"
  call 1 Print
  this
  load ControllerInput
  str Cancel
  str ""
  str CancelMenu
  call 3 Add
  this
  load ControllerInput
  call 0 Start
  close
  return
answered:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  this
  load popup
  str No
  call 1 SetChoice
  this
  load popup
  bool true
  call 1 SetFinishedWanted
  close
  return
popupGone:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  this
  load popup
  call 0 GetChoice
  call 1 Print
  close
  return
)pack";

constexpr char kFrameName[] = "PopUpFrame";

// The pop-up's screen: the title screen's objects with the lamp's node and
// its template renamed.
bool WritePopupScene(const std::string& root, std::string& error)
{
    const bool start = !Zaviz::isInitialised();
    if (start && (Zaviz::PRenderEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PAnimationEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PGeometryEngine::addHooks() != Zaviz::P_OK || Zaviz::initialise() != Zaviz::P_OK)) {
        error = "the engine does not start";
        return false;
    }
    const std::string folder = root + "/CrossPlatform/Common/Standard/UI/IPopUp";
    std::filesystem::create_directories(folder);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = Zaviz::PDatabase::createDatabase("IPopUp.ZAVZ", ("file:" + folder).c_str(), &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    bool written = database && KdDemoTitleScene::Fill(database, error);
    if (written) {
        auto* name = dynamic_cast<Zaviz::PUserAttributeList*>(
            database->findObject((std::string(KdDemoTitleScene::kLampName) + "Attributes").c_str()));
        auto* lampTemplate = dynamic_cast<Zaviz::PUserAttributeList*>(database->findObject("LampTemplate"));
        written = name && lampTemplate && name->getAttribute(0)->setString(kFrameName) == Zaviz::P_OK &&
                  lampTemplate->getAttribute(1)->setString(kFrameName) == Zaviz::P_OK;
        if (!written)
            error = "the lamp's names are not where the title scene puts them";
    }
    if (database) {
        database->setLoaded();
        written = written && Zaviz::Extra::saveDatabaseToFile(id, true) == Zaviz::P_OK;
        Zaviz::Extra::releaseDatabase(id);
    }
    if (start)
        Zaviz::terminate();
    return written;
}

// The pixel (red, green, blue) of a 24-bit bottom-up BMP; false when the
// file is not one or the pixel lies outside.
bool ReadPixel(const std::string& bytes, int32_t x, int32_t y, uint8_t rgb[3])
{
    auto read32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return false;
    const int32_t width = int32_t(read32(18));
    const int32_t height = int32_t(read32(22));
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    const size_t at = read32(10) + row * size_t(height - 1 - y) + size_t(x) * 3;
    if (at + 3 > bytes.size())
        return false;
    rgb[0] = uint8_t(bytes[at + 2]);
    rgb[1] = uint8_t(bytes[at + 1]);
    rgb[2] = uint8_t(bytes[at]);
    return true;
}

bool IsColour(const uint8_t rgb[3], const uint8_t colour[3])
{
    return rgb[0] == colour[0] && rgb[1] == colour[1] && rgb[2] == colour[2];
}

// What the picture shows in the middle of the frame's quad (camera space
// -1..1 across the screen): 1 the frame, 0 the title's background, -1
// anything else.
int FrameOrBackground(const std::string& picture)
{
    const float* box = KdDemoTitleScene::kLampBox;
    const int32_t x = int32_t(std::lround(((box[0] + box[1]) / 2 + 1.0f) * 640.0f));
    const int32_t y = int32_t(std::lround((1.0f - (box[2] + box[3]) / 2) * 360.0f));
    uint8_t rgb[3] = {};
    if (!ReadPixel(picture, x, y, rgb))
        return -1;
    if (IsColour(rgb, KdDemoTitleScene::kLampColour))
        return 1;
    for (const uint8_t* colour : KdDemoTitleScene::kBackgroundColours) {
        if (IsColour(rgb, colour))
            return 0;
    }
    return -1;
}

} // namespace

TEST(QorvPopupRun, TheTitlesYesNoPopUpShowsItsFrameAndTheScriptedCancelAnswersNo)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), root)) << builder.GetError();
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Menu", kMenuPack, error)) << error;
    ASSERT_TRUE(WritePopupScene(root, error)) << error;

    // The title has faded in by frame 12, before its menu plays and asks;
    // the pop-up has appeared by frame 50 (its screen's Intro lasts one
    // second of 1/30 s frames); Backspace (the Cancel command) is held over
    // frames 60 to 62.
    constexpr int kShownFrame = 50;
    constexpr int kCancelFrame = 60;
    std::string frames;
    for (int frame = 0; frame < 90; ++frame) {
        if (frame == 12)
            frames += "RenderFrame(title.bmp)\n";
        else if (frame == kShownFrame)
            frames += "RenderFrame(popup.bmp)\n";
        else
            frames += "Animate(0.1)\n";
    }
    folder.Write("run.cmd", frames + "Quit()\n");
    qorvtest::ScriptedInput input;
    input.Key(kCancelFrame, 0x0E, true).Key(kCancelFrame + 3, 0x0E, false);
    folder.Write("input.txt", input.GetText());
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "DebugConsoleLog=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "InputScript=input.txt",
                                                "@run.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "warning: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    const size_t title = run.output.find("wrote \"title.bmp\"");
    const size_t asks = run.output.find("info: Menu: asks\n");
    const size_t shown = run.output.find("info: PopUp: shown\n");
    const size_t picture = run.output.find("wrote \"popup.bmp\"");
    const size_t answer = run.output.find("info: No\n");
    ASSERT_NE(asks, std::string::npos) << run.output;
    ASSERT_NE(shown, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    ASSERT_NE(answer, std::string::npos) << run.output;
    EXPECT_LT(title, asks);
    EXPECT_LT(asks, shown);
    EXPECT_LT(shown, picture);
    EXPECT_LT(picture, answer) << "answered after the picture, on the scripted Cancel";

    EXPECT_EQ(FrameOrBackground(qorvtest::TempDir::Read(folder.File("title.bmp"))), 0)
        << "the title's background before the pop-up";
    EXPECT_EQ(FrameOrBackground(qorvtest::TempDir::Read(folder.File("popup.bmp"))), 1)
        << "the pop-up's frame";
}

} // namespace qorvpopupruntest
