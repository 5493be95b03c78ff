// qorv on the demo data root with the scenes' glow on (PostRenderScene=1),
// entered by the shortcut into the world "W1" at "View0", plays its own
// command file (tools/run/demo-glow.cmd) to one picture, "demo-glow.bmp".
// The demo's table "Feature/PostRender" gives "W1" half its scene and half
// its glow ("GlowScale" and "SceneDim" 0.5), so the walls keep their
// colours away from their borders, and across the borders the glow mixes
// them: the two walls' colours between them, and some of the left wall's
// red spills onto the black beside it.
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Box = KdDemoTitleScene::LayoutBox;

bool Is(const uint8_t* pixel, const uint8_t* colour)
{
    return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
}

// A channel strictly between two others, at least `margin` from each.
bool Between(int value, int a, int b, int margin)
{
    return value >= std::min(a, b) + margin && value <= std::max(a, b) - margin;
}

} // namespace

TEST(DemoWorld, TheGlowDrawsTheWorldWithItsWallsColoursAndMixesThemAtTheirBorders)
{
    const std::filesystem::path root = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    const std::filesystem::path sources = std::filesystem::path(QORV_DEMO_COMMANDS).parent_path();
    ASSERT_TRUE(std::filesystem::exists(root / KdDemoDataRoot::kLayoutFile)) << root;
    qorvtest::TempDir folder;
    const std::vector<std::string> arguments = {"DataRoot=" + root.string(),
                                                "Shortcut=1",
                                                "Shortcut_AreaGame_Context=WorldInteraction",
                                                "Shortcut_WorldInteraction_SceneId=W1",
                                                "Shortcut_WorldInteraction_ViewId=View0",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "PostRenderScene=1",
                                                "DebugConsoleLog=1",
                                                "RandomSeed=1234",
                                                "SaveRoot=" + folder.File("saves"),
                                                "@" + (sources / "demo-glow.cmd").string()};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error:", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    // The one warning: the engine makes the multisampled capture target.
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("warning:") != std::string::npos) {
            EXPECT_EQ(line, "warning: engine: creating render target 1280 720") << run.output;
        }
    }
    ASSERT_NE(run.output.find("info: Game: the world enters\ninfo: View0\n"), std::string::npos)
        << run.output;
    ASSERT_NE(run.output.find("wrote \"demo-glow.bmp\""), std::string::npos) << run.output;

    KdDemoTitleScene::Layout layout;
    ASSERT_TRUE(KdDemoTitleScene::ParseLayout(
        qorvtest::TempDir::Read((root / KdDemoDataRoot::kLayoutFile).string()), layout));
    std::map<std::string, Box> boxes;
    for (const Box& box : layout)
        boxes.emplace(box.name, box);
    ASSERT_EQ(boxes.count("W1_WallLeft"), 1u);
    ASSERT_EQ(boxes.count("W1_WallRight"), 1u);
    const Box& leftWall = boxes["W1_WallLeft"];
    const Box& rightWall = boxes["W1_WallRight"];
    ASSERT_EQ(leftWall.right, rightWall.left) << "the walls meet";

    qorvtest::Picture picture;
    ASSERT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File("demo-glow.bmp")), picture));
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);

    // Away from their borders the walls show their own colours (but where
    // the items stand before them), and nothing of them is black.
    const uint8_t black[3] = {0, 0, 0};
    for (int wall = 0; wall < 2; ++wall) {
        const Box& box = wall == 0 ? leftWall : rightWall;
        const Box inner = {box.name, box.left + 16, box.top + 16, box.right - 16, box.bottom - 16};
        uint32_t own = 0;
        uint32_t dark = 0;
        for (int32_t y = inner.top; y < inner.bottom; ++y)
            for (int32_t x = inner.left; x < inner.right; ++x) {
                own += Is(picture.At(x, y), KdDemoTitleScene::kWorldWallColours[wall]) ? 1 : 0;
                dark += Is(picture.At(x, y), black) ? 1 : 0;
            }
        const uint32_t area = uint32_t((inner.right - inner.left) * (inner.bottom - inner.top));
        EXPECT_GT(own, area * 3 / 4) << box.name;
        EXPECT_EQ(dark, 0u) << box.name;
    }

    // Across the walls' border, half-way down (clear of the items), the
    // glow mixes the two colours: red and blue between the walls' own.
    const int32_t row = (leftWall.top + leftWall.bottom) / 2;
    const uint8_t* red = KdDemoTitleScene::kWorldWallColours[0];
    const uint8_t* blue = KdDemoTitleScene::kWorldWallColours[1];
    uint32_t mixed = 0;
    for (int32_t x = leftWall.right - 8; x < leftWall.right + 8; ++x) {
        const uint8_t* pixel = picture.At(x, row);
        mixed += Between(pixel[0], red[0], blue[0], 3) && Between(pixel[2], red[2], blue[2], 3) ? 1 : 0;
    }
    EXPECT_GE(mixed, 4u) << "mixed colours at the border of the walls, row " << row;

    // Left of the left wall the plain picture is black; the glow spreads
    // some of the wall's red onto it, less than the wall's own.
    const uint8_t* beside = picture.At(leftWall.left - 1, row);
    EXPECT_TRUE(Between(beside[0], 0, red[0], 3)) << "red beside the wall: " << int(beside[0]);
}
