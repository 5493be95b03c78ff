// The conclusion book in the running program: a test root (the demo's, with
// "Game" and "Menu" packs of its own, the world "W1" whose item "Door" leads
// to the conclusion, one Conclusion entry "Culprit" with one multiple-choice
// question, the pop-up's screen "UI/IPopUp" and the result screen's HUD
// "UI/HConclusionResult"). A click on the door opens the book; the arrows
// answer the question, which asks through the pop-up whether to validate;
// the pop-up's script answers "Yes" on Enter and the game script, hearing the
// pop-up go, validates. The book judges, shows the result screen, whose slot
// turns to the "ThemeOk" picture, and Enter closes it; the mini-game result
// screen of "Conclusion" follows, and Enter closes it and the book. The result's HUD is the
// title screen's layout with the lamp renamed as the theme's slot and the
// marker as the "ThemeOk" picture, so the lamp's place shows the marker's
// colour once the answer is revealed.
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/ScriptedInput.h"
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/game/exploration/PickShapes.h"
#include "tools/dataroot/KdDemoTitleScene.h"

// This file's own names, apart from those of the files built with it.
namespace qorvconclusionbookruntest {

namespace {

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// Arguments are pushed last first. The game area's start plays "W1" from
// "View2" and enables the Conclusion entry; the conclusion manager's load
// fills the theme "Culprit" with one multiple-choice question; the pop-up's
// callback prints its id and choice and validates the conclusion on "Yes".
const char* const kGamePack = R"(
extern class WorldInteraction
  method Play
end
extern class InfoManager
  method SetEnabled
end
extern class ConclusionManager
  method AddGroup
  method LoadFromDialog
end
extern class MenuInteractionPopup
  method GetId
  method GetChoice
end
extern class ComponentPlayerBookConclusion
  method Validate
end
extern class StepComponent
  method operator=
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine aeaGameConclusionManager
  trigger OnLoad @takeTwo @loaded
  trigger OnUpdateStepWin @takeStep @judged
end
machine sceConclusion
  trigger OnLoad @takeTwo @bookLoaded
end
machine LowPopUp
  trigger OnNextContext @takeTwo @popupGone
end
global WorldInteraction world autonew
global InfoManager info autonew
global ConclusionManager conclusion autonew
global MenuInteractionPopup popup autonew
global ComponentPlayerBookConclusion book autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global aeaGameConclusionManager aeaGameConclusionManager autonew
global sceConclusion sceConclusion autonew
global LowPopUp lowIPopUpCallback autonew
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
takeStep:
  open
  local string group
  store group
  local StepComponent step
  store step
  bool true
  close
  return
started:
  open
  this
  load sceConclusion
  bool true
  call 1 setActive
  this
  load info
  bool true
  str Culprit
  str Conclusion
  call 3 SetEnabled
  this
  load world
  str "View2"
  str "W1"
  call 2 Play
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
  str Culprit
  call 1 AddGroup
  this
  load conclusion
  str ""
  bool false
  str MultipleChoice
  str Culprit
  call 4 LoadFromDialog
  close
  return
judged:
  open
  local string group
  store group
  local StepComponent step
  store step
  this
  load console
  str "judged"
  call 1 Print
  this
  load console
  this
  load group
  call 1 Print
  close
  return
bookLoaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "OnLoad"
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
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
  call 0 GetId
  call 1 Print
  this
  load console
  this
  load popup
  call 0 GetChoice
  call 1 Print
  this
  load popup
  call 0 GetChoice
  str Yes
  call 1 operator==
  jumpifnot @done
  this
  load book
  call 0 Validate
done:
  close
  return
)";

// The pop-up's script: it waits for the Validation command through its
// input controller, answers "Yes" and ends the pop-up.
const char* const kMenuPack = R"(
extern class MenuInteractionPopup
  method SetChoice
  method SetFinishedWanted
end
extern class ControllerInput
  method Add
  method Start
end
extern class DebugConsole
  method Print
end
machine MnuIPopUp
  trigger OnBeginPlay @takeTwo @popupPlayed
  trigger OnInputMatched @takeThree @answered
end
global MenuInteractionPopup popup autonew
global ControllerInput ControllerInput autonew
global DebugConsole console autonew
global MnuIPopUp mnuIPopUp autonew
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
  str Validation
  str ""
  str ValidationMenu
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
  str Yes
  call 1 SetChoice
  this
  load popup
  bool true
  call 1 SetFinishedWanted
  close
  return
)";

// The item table: "Door", of no interaction, leads to the conclusion.
const char* const kItemGame =
    "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\tTargets\tPickView\tTool"
    "\tCursor\r\n"
    "Door\tW1\tNone\t1\t1\t\t\t\tConclusion\t\t\t\t\r\n";

// "W1": the two views' cameras and the door, a cube at the origin.
std::string World()
{
    qorvtest::TemplateScene scene("W1.ZAVZ");
    float z = 5.0f;
    for (const char* view : {"View1", "View2"}) {
        Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, z);
        EXPECT_TRUE(camera && SetColladaNodeName(camera, view));
        z += 5.0f;
    }
    Zaviz::PNode* holder = scene.AddNode("DoorNode");
    EXPECT_TRUE(holder && SetColladaNodeName(holder, "Door"));
    scene.AddTemplate("LDItem", "DoorNode", {});
    qorvtest::AddCube(scene, "DoorFace", holder, 0.0f, 0.0f);
    scene.AddTemplate("InteractiveNodes", "DoorFace", {});
    return scene.Save();
}

// Sets a text attribute of a list of the database; false when absent.
bool Rename(Zaviz::PDatabase* database, const char* listName, uint32_t attribute, const char* text)
{
    auto* list = dynamic_cast<Zaviz::PUserAttributeList*>(database->findObject(listName));
    return list && list->getAttribute(attribute)->setString(text) == Zaviz::P_OK;
}

// A screen made of the title screen's objects, renamed as the pairs say
// (the attribute list, the attribute, the new text).
bool WriteTitleLikeScreen(
    const std::string& root, const std::string& name,
    const std::vector<std::pair<std::string, std::pair<uint32_t, std::string>>>& renames, std::string& error)
{
    const std::string folder = root + "/CrossPlatform/Common/Standard/UI/" + name;
    std::filesystem::create_directories(folder);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id =
        Zaviz::PDatabase::createDatabase((name + ".ZAVZ").c_str(), ("file:" + folder).c_str(), &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    bool written = database && KdDemoTitleScene::Fill(database, error);
    for (const auto& [list, change] : renames) {
        if (written && !Rename(database, list.c_str(), change.first, change.second.c_str())) {
            error = "no attribute list " + list + " in the title screen";
            written = false;
        }
    }
    if (database) {
        database->setLoaded();
        written = written && Zaviz::Extra::saveDatabaseToFile(id, true) == Zaviz::P_OK;
        Zaviz::Extra::releaseDatabase(id);
    }
    return written;
}

// The centre of the lamp's quad in the 1280 by 720 picture.
std::pair<int32_t, int32_t> LampCentre()
{
    const float* box = KdDemoTitleScene::kLampBox;
    return {int32_t(std::lround(((box[0] + box[1]) / 2 + 1.0f) * 640.0f)),
            int32_t(std::lround((1.0f - (box[2] + box[3]) / 2) * 360.0f))};
}

bool IsColour(const uint8_t* pixel, const uint8_t colour[3])
{
    return std::memcmp(pixel, colour, 3) == 0;
}

} // namespace

TEST(QorvConclusionBookRun, AWorldItemOpensTheBookWhoseAnswerAndValidationLeadThroughTheResult)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Menu", kMenuPack, error)) << error;
    // The hooks may be in already (another test of the program added them).
    Zaviz::PRenderEngine::addHooks();
    Zaviz::PAnimationEngine::addHooks();
    Zaviz::PGeometryEngine::addHooks();
    KdMediaEngine::addHooks();
    ASSERT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string world = World();
    const std::string lamp = KdDemoTitleScene::kLampName;
    const std::string marker = KdDemoTitleScene::kMarkerName;
    const bool popup = WriteTitleLikeScreen(
        root, "IPopUp", {{lamp + "Attributes", {0, "PopUpFrame"}}, {"LampTemplate", {1, "PopUpFrame"}}},
        error);
    const bool result = popup && WriteTitleLikeScreen(root, "HConclusionResult",
                                                      {{lamp + "Attributes", {0, "Theme00_Slot00"}},
                                                       {"LampTemplate", {1, "Theme00_Slot00"}},
                                                       {marker + "Attributes", {0, "ThemeOk"}},
                                                       {"TitleAttributes", {0, "Theme00_Txt"}},
                                                       {"TitleTemplate", {1, "Theme00_Txt"}}},
                                                      error);
    Zaviz::terminate();
    ASSERT_TRUE(popup && result) << error;
    ASSERT_FALSE(world.empty());
    folder.Write(std::string(kStandard) + "World/W1/W1.ZAVZ", world);
    folder.Write(std::string(kStandard) + "Dictionary/Feature/ItemGame.txt", kItemGame);
    folder.Write(std::string(kStandard) + "Dictionary/Feature/Conclusion.txt",
                 "Id\tPicture\r\nCulprit\t\r\n");
    folder.Write(std::string(kStandard) + "Dictionary/UI/TConclusion.txt",
                 "Key\tText\r\nCulprit\tThe culprit\r\n");
    folder.Write(std::string(kStandard) + "Dictionary/Feature/MiniGame.txt",
                 "Id\tMaxScore\tTime\r\nConclusion\t0\t0\r\n");
    folder.Write(std::string(kStandard) + "Dictionary/Dialog/aeaGameConclusionManager.txt",
                 "UID\tText\tCharacterID\r\n"
                 "aeaGameConclusionManager_Culprit_0_01\tWho did it?\tKelm\r\n"
                 "aeaGameConclusionManager_Culprit_0_02\tThe butler.\tKelm\r\n"
                 "aeaGameConclusionManager_Culprit_0_03\tThe gardener.\tKelm\r\n");

    // The world plays from View2; the mouse comes onto the door (at the
    // screen's centre) and clicks over frames 100..101; the four arrows
    // follow at 200 (the question's answers sit on some of them), Enter
    // answers the pop-up at 270, the picture of the result is taken at
    // 420 (the demo root's centred question page slides in and out over a
    // second each way), Enter continues at 440 and closes the reward at 480.
    qorvtest::ScriptedInput input;
    input.Line("80 mouse move 600 300").Line("85 mouse move 640 360");
    input.Line("100 mouse button 0 down").Line("102 mouse button 0 up");
    input.Tap(200, 0xC8).Tap(203, 0xCD).Tap(206, 0xD0).Tap(209, 0xCB);
    input.Tap(270, 0x1C).Tap(440, 0x1C).Tap(480, 0x1C);
    folder.Write("input.txt", input.GetText());
    std::string frames;
    for (int frame = 0; frame < 540; ++frame)
        frames += frame == 420 ? "RenderFrame(result.bmp)\n" : "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "DebugConsoleLog=1",
                                                "DeviceTypeMouse=1",
                                                "PostRenderScene=0",
                                                "RandomSeed=1234",
                                                "InputScript=" + folder.File("input.txt"),
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    const size_t opened = run.output.find("info: OnLoad\ninfo: ComponentPlayerBookConclusion\n");
    const size_t asked = run.output.find("\"aeaGameConclusionManager_Culprit_0\" asks 2 answers");
    const size_t shown = run.output.find("info: PopUp: shown\n");
    const size_t yes = run.output.find("info: ConclusionValidation\ninfo: Yes\n");
    const size_t judged = run.output.find("info: judged\ninfo: Culprit\n");
    const size_t picture = run.output.find("wrote \"result.bmp\"");
    const size_t reward = run.output.find("CRewardMiniGame::Play: the result of \"Conclusion\" is shown");
    ASSERT_NE(opened, std::string::npos) << run.output;
    ASSERT_NE(asked, std::string::npos) << run.output;
    ASSERT_NE(shown, std::string::npos) << run.output;
    ASSERT_NE(yes, std::string::npos) << run.output;
    ASSERT_NE(judged, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    ASSERT_NE(reward, std::string::npos) << run.output;
    EXPECT_LT(opened, asked);
    EXPECT_LT(asked, shown);
    EXPECT_LT(shown, yes);
    EXPECT_LT(yes, judged);
    EXPECT_LT(judged, picture);
    EXPECT_LT(picture, reward);

    qorvtest::Picture shot;
    ASSERT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File("result.bmp")), shot));
    const auto [x, y] = LampCentre();
    EXPECT_TRUE(IsColour(shot.At(x, y), KdDemoTitleScene::kMarkerColour))
        << "the revealed slot shows the \"ThemeOk\" picture";
}

} // namespace qorvconclusionbookruntest
