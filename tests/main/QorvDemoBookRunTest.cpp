// The demo's dialogue walk as `make run` plays it after the title: qorv on
// the demo data root, entered by the shortcut, with the walk's command file
// (tools/run/demo-book.cmd), its input (tools/run/demo-input.txt) and
// RandomSeed=1234. The game script plays the world "Demo", the dialogue
// "Demo_Hello" validated line by line with Enter, the multiple choice
// "Demo_Question" sliding in on the centred page and answered by the arrow
// the seeded draw gave answer 1, and the reply "Demo_Reply_1"; then it begins
// the new game (its saves) and ends the area. The pictures are checked at
// the pixel boxes the builder wrote beside the screens ("DemoLayout.txt"). A
// second run with thread loading on checks the log only, its keys pressed
// again and again, as its loads take a number of frames that depends on the
// machine.
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using qorvtest::Picture;
using Box = KdDemoTitleScene::LayoutBox;

const std::filesystem::path& DemoRoot()
{
    static const std::filesystem::path root = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    return root;
}

std::filesystem::path Source(const char* name)
{
    return std::filesystem::path(QORV_DEMO_COMMANDS).parent_path() / name;
}

std::map<std::string, Box> ReadLayout()
{
    KdDemoTitleScene::Layout layout;
    EXPECT_TRUE(KdDemoTitleScene::ParseLayout(
        qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()), layout));
    std::map<std::string, Box> boxes;
    for (const Box& box : layout)
        boxes.emplace(box.name, box);
    return boxes;
}

bool Is(const uint8_t* pixel, const uint8_t* colour)
{
    return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
}

bool Holds(const Box& box, int32_t x, int32_t y)
{
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// The pixels inside the box of the colour, and of none of the colours.
uint32_t CountOf(const Picture& picture, const Box& box, const uint8_t* colour)
{
    uint32_t count = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            count += Is(picture.At(x, y), colour) ? 1 : 0;
    return count;
}

uint32_t Area(const Box& box)
{
    return uint32_t((box.right - box.left) * (box.bottom - box.top));
}

Picture Read(const qorvtest::TempDir& folder, const char* name)
{
    Picture picture;
    EXPECT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File(name)), picture)) << name;
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 720);
    return picture;
}

qorvtest::ChildResult RunDemo(const qorvtest::TempDir& folder, const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = {"DataRoot=" + DemoRoot().string(),
                                          "Shortcut=1",
                                          "BootUseThread=0",
                                          "DebugConsoleLog=1",
                                          "RandomSeed=1234",
                                          "SaveRoot=" + folder.File("saves")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure :
         {"error:", "runtime error", "is refused", "is a placeholder", "no dialogue table"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run;
}

// The walk's steps in order: the world's view, the dialogue's end, the
// question, its answer 1 and the reply; with the area's end, the menu after
// them (the area ends once the save thread, beside the frames, has written
// the new game's saves).
void ExpectTheWalk(const std::string& output, bool toTheEnd)
{
    const size_t world = output.find("info: Game: the world enters\ninfo: View1\n");
    const size_t hello = output.find("info: Game: the end of\ninfo: Demo_Hello\ninfo: 0\n");
    const size_t asked = output.find("\"Demo_Question\" asks 3 answers on Up, Right, Down, -");
    const size_t answered = output.find("info: Game: the end of\ninfo: Demo_Question\ninfo: 1\n");
    const size_t reply = output.find("info: Game: the end of\ninfo: Demo_Reply_1\ninfo: 0\n");
    ASSERT_NE(world, std::string::npos) << output;
    ASSERT_NE(hello, std::string::npos) << output;
    ASSERT_NE(asked, std::string::npos) << output;
    ASSERT_NE(answered, std::string::npos) << output;
    ASSERT_NE(reply, std::string::npos) << output;
    EXPECT_LT(world, hello);
    EXPECT_LT(hello, asked);
    EXPECT_LT(asked, answered);
    EXPECT_LT(answered, reply);
    if (toTheEnd) {
        const size_t menu = output.find("the menu area starts");
        ASSERT_NE(menu, std::string::npos) << output;
        EXPECT_LT(reply, menu);
    }
}

} // namespace

TEST(DemoBook, TheDialogueTheSlidingQuestionItsAnswerAndTheReplyShowInTurn)
{
    ASSERT_TRUE(std::filesystem::exists(DemoRoot() / KdDemoDataRoot::kLayoutFile)) << DemoRoot();
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run =
        RunDemo(folder, {"GlobalUseThreadLoading=0", "@" + Source("demo-book.cmd").string(),
                         "InputScript=" + Source("demo-input.txt").string()});
    ExpectTheWalk(run.output, false);
    for (const char* picture : {"demo-dialog.bmp", "demo-slide.bmp", "demo-question.bmp", "demo-answer.bmp"})
        EXPECT_NE(run.output.find(std::string("wrote \"") + picture + "\""), std::string::npos) << picture;

    std::map<std::string, Box> boxes = ReadLayout();
    for (const char* name : {"DialogBox", "TextField", "Page", "Question_Text", "Answer0_Text",
                             "Answer1_Text", "Answer2_Text", "Answer3_Text"})
        ASSERT_EQ(boxes.count(name), 1u) << name;

    // The dialogue: the line's glyphs inside "TextField", the box's colour
    // all around them.
    const Picture dialog = Read(folder, "demo-dialog.bmp");
    const Box& field = boxes["TextField"];
    const Box& dialogBox = boxes["DialogBox"];
    uint32_t ink = 0, around = 0, aroundBox = 0;
    for (int32_t y = dialogBox.top; y < dialogBox.bottom; ++y) {
        for (int32_t x = dialogBox.left; x < dialogBox.right; ++x) {
            const bool box = Is(dialog.At(x, y), KdDemoTitleScene::kDialogBoxColour);
            if (Holds(field, x, y)) {
                ink += box ? 0 : 1;
            } else {
                ++around;
                aroundBox += box ? 1 : 0;
            }
        }
    }
    EXPECT_GT(ink, 300u) << "the line's glyphs";
    EXPECT_EQ(aroundBox, around) << "the box about the line";
    EXPECT_GT(CountOf(dialog, field, KdDemoTitleScene::kDialogTextColour), 100u) << "in the line's colour";

    // Mid-slide: the page stands right of the centre and has not reached its
    // final left edge.
    const Picture slide = Read(folder, "demo-slide.bmp");
    const Box& page = boxes["Page"];
    const Box right = {"right", 640, page.top, 1280, page.bottom};
    const Box leftEdge = {"left edge", page.left, page.top, page.left + 8, page.bottom};
    EXPECT_GT(CountOf(slide, right, KdDemoTitleScene::kPageColour), Area(right) / 2)
        << "the page right of centre";
    EXPECT_EQ(CountOf(slide, leftEdge, KdDemoTitleScene::kPageColour), 0u)
        << "the page at its final left edge";

    // The question at rest: glyphs in the question's and the three answers'
    // lines, the fourth answer empty, the page's colour about them.
    const Picture question = Read(folder, "demo-question.bmp");
    EXPECT_EQ(CountOf(question, leftEdge, KdDemoTitleScene::kPageColour), Area(leftEdge))
        << "the page at rest";
    for (const char* line : {"Question_Text", "Answer0_Text", "Answer1_Text", "Answer2_Text"}) {
        const Box& box = boxes[line];
        EXPECT_GT(Area(box) - CountOf(question, box, KdDemoTitleScene::kPageColour), 200u) << line;
    }
    EXPECT_EQ(CountOf(question, boxes["Answer3_Text"], KdDemoTitleScene::kPageColour),
              Area(boxes["Answer3_Text"]))
        << "no fourth answer";
    EXPECT_GT(CountOf(question, boxes["Question_Text"], KdDemoTitleScene::kQuestionColour), 50u);

    // Answered: orange glyphs in answer 1's line and nowhere else.
    const Picture answered = Read(folder, "demo-answer.bmp");
    const uint8_t orange[3] = {255, 150, 0};
    const Box whole = {"picture", 0, 0, 1280, 720};
    const uint32_t chosen = CountOf(answered, boxes["Answer1_Text"], orange);
    EXPECT_GT(chosen, 100u) << "answer 1 in orange";
    EXPECT_EQ(CountOf(answered, whole, orange), chosen) << "orange outside answer 1";
    EXPECT_EQ(CountOf(question, whole, orange), 0u) << "no orange before the answer";
}

TEST(DemoBook, WithThreadLoadingTheLogHoldsTheSameWalk)
{
    // The frames run as fast as they can while the loads take their time:
    // enough frames for a loaded machine, Enter and the arrow right in turn
    // (an Enter validates a line, the arrow answers the question; each is
    // ignored by the other).
    qorvtest::TempDir folder;
    std::string input;
    for (int frame = 60; frame < 39000; frame += 40) {
        for (const auto& [at, key] : {std::pair{frame, "0x1C"}, {frame + 20, "0xCD"}})
            input += std::to_string(at) + " key " + key + " down\n" + std::to_string(at + 2) + " key " + key +
                     " up\n";
    }
    folder.Write("input.txt", input);
    std::string commands;
    for (int frame = 0; frame < 40000; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("walk.cmd", commands + "Quit()\n");
    const qorvtest::ChildResult run =
        RunDemo(folder, {"GlobalUseThreadLoading=1", "@walk.cmd", "InputScript=" + folder.File("input.txt")});
    ExpectTheWalk(run.output, true);
    // The new game's saves, written once the walk is done.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("saves/GAME/AREAGAME.SAV"))) << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("saves/GAME/EPISODE1.SAV"))) << run.output;
}
