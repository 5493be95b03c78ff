// The credits in the running program: a test root (the demo's, with a
// "Menu" pack of its own, a credits screen "UI/HCredits" and a "Credits"
// table) whose menu, as it plays on the title, plays the credits. The
// screen is the subtitle screen's layout with its line named "TextField00"
// (at the screen's centre, no marks: the lines scroll between the screen's
// edges); the table's one line is red. Two seconds of 0.1 s frames apart,
// the line's glyphs stand 120 virtual units (pixels of the 1280 by 720
// picture) higher.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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
namespace qorvcreditsruntest {

namespace {

const char* const kMenuPack = R"pack(
extern class CreditsPlayer
  method Play
end
extern class DebugConsole
  method Print
end
machine AeaMenu
  trigger OnBeginPlay @takeTexts @menuPlayed
end
global CreditsPlayer credits autonew
global DebugConsole console autonew
global AeaMenu aeaMenu autonew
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
menuPlayed:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Menu: credits"
  call 1 Print
  this
  load credits
  bool false
  call 1 Play
  close
  return
)pack";

// The subtitle screen, its line named "TextField00".
bool WriteCreditsScene(const std::string& root, std::string& error)
{
    const bool start = !Zaviz::isInitialised();
    if (start && (Zaviz::PRenderEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PAnimationEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PGeometryEngine::addHooks() != Zaviz::P_OK || Zaviz::initialise() != Zaviz::P_OK)) {
        error = "the engine does not start";
        return false;
    }
    const std::string folder = root + "/CrossPlatform/Common/Standard/UI/HCredits";
    std::filesystem::create_directories(folder);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id =
        Zaviz::PDatabase::createDatabase("HCredits.ZAVZ", ("file:" + folder).c_str(), &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    bool written = database && KdDemoTitleScene::FillSubtitleScreen(database, error);
    if (written) {
        auto* name = dynamic_cast<Zaviz::PUserAttributeList*>(
            database->findObject((std::string(KdDemoTitleScene::kSubtitleZone) + "Attributes").c_str()));
        written = name && name->getAttribute(0)->setString("TextField00") == Zaviz::P_OK;
        if (!written)
            error = "the line's name is not where the subtitle screen puts it";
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

// The topmost row of a 24-bit bottom-up BMP that holds a red pixel (red
// well above green and blue); -1 when none does or the file is not one.
int32_t TopRedRow(const std::string& bytes)
{
    auto read32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return -1;
    const int32_t width = int32_t(read32(18));
    const int32_t height = int32_t(read32(22));
    const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = read32(10) + row * size_t(height - 1 - y) + size_t(x) * 3;
            if (at + 3 > bytes.size())
                return -1;
            const int red = uint8_t(bytes[at + 2]), green = uint8_t(bytes[at + 1]), blue = uint8_t(bytes[at]);
            if (red > 160 && red > green + 100 && red > blue + 60)
                return y;
        }
    }
    return -1;
}

} // namespace

TEST(QorvCreditsRun, ACreditLineStandsOneHundredAndTwentyUnitsHigherTwoSecondsLater)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), root)) << builder.GetError();
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Menu", kMenuPack, error)) << error;
    ASSERT_TRUE(WriteCreditsScene(root, error)) << error;
    folder.Write("root/CrossPlatform/Common/Standard/Dictionary/UI/Credits.txt",
                 "Id\tText\tFont\tSize\tColor\r\nL0\tTHE END\tDefault\t40\t1,0,0,1\r\n");

    // The menu plays (and starts the credits) by frame 20; the pictures are
    // 20 frames of 0.1 s apart.
    constexpr int kFirst = 25;
    constexpr int kSecond = kFirst + 20;
    std::string frames;
    for (int frame = 0; frame <= kSecond; ++frame) {
        if (frame == kFirst)
            frames += "RenderFrame(first.bmp)\n";
        if (frame == kSecond)
            frames += "RenderFrame(second.bmp)\n";
        frames += "Animate(0.1)\n";
    }
    folder.Write("run.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "DebugConsoleLog=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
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
    const size_t credits = run.output.find("info: Menu: credits\n");
    const size_t first = run.output.find("wrote \"first.bmp\"");
    ASSERT_NE(credits, std::string::npos) << run.output;
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_LT(credits, first);

    const int32_t before = TopRedRow(qorvtest::TempDir::Read(folder.File("first.bmp")));
    const int32_t after = TopRedRow(qorvtest::TempDir::Read(folder.File("second.bmp")));
    ASSERT_GE(before, 0) << "the line shows";
    ASSERT_GE(after, 0) << "the line still shows";
    EXPECT_NEAR(before - after, 120, 2) << "60 units a second for two seconds";
}

} // namespace qorvcreditsruntest
