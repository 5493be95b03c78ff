// The demo's walk as `make run` plays it after the title: qorv on the demo
// data root, entered by the shortcut, with the walk's command file
// (tools/run/demo-book.cmd), its input (tools/run/demo-input.txt) and
// RandomSeed=1234. The game script plays the world "Demo", the dialogue
// "Demo_Hello" validated line by line with Enter, the multiple choice
// "Demo_Question" sliding in on the centred page and answered by the arrow
// the seeded draw gave answer 1, the reply "Demo_Reply_1", then the
// quick-time cutscene "Demo": its room, its subtitle, the prompt of
// "QteButton1" answered with Space, and the box's lid lifted in its second
// sequence; its end begins the new game (its saves) and ends the area. The
// pictures are checked at the pixel boxes the builder wrote beside the
// screens ("DemoLayout.txt"). The same walk without the prompt's key
// (demo-input-fail.txt) fails the cutscene. A run with thread loading on
// checks the log only, its keys pressed again and again, as its loads take a
// number of frames that depends on the machine. Entered by the shortcut
// (the world "Demo" at "View1" as the shortcut's), the cutscene's end ends
// the area. `make run` plays the title and the walk in one run
// (tools/run/demo-walk.cmd): Enter on the title starts the new game, and
// the cutscene's end goes on into the world "W1".
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoMenus.h"
#include "tests/main/DemoWalk.h"
#include "tests/main/DemoWorld.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvdemobookruntest {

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

// Entered by the shortcut, or from the title when `shortcut` is false.
qorvtest::ChildResult RunDemo(const qorvtest::TempDir& folder, const std::vector<std::string>& more,
                              bool shortcut = true)
{
    std::vector<std::string> arguments = {"DataRoot=" + DemoRoot().string(),
                                          shortcut ? "Shortcut=1" : "Shortcut=0",
                                          "BootUseThread=0",
                                          "DebugConsoleLog=1",
                                          "RandomSeed=1234",
                                          "SaveRoot=" + folder.File("saves")};
    if (shortcut)
        arguments.insert(arguments.end(), std::begin(qorvtest::kDemoShortcut),
                         std::end(qorvtest::kDemoShortcut));
    arguments.insert(arguments.end(), more.begin(), more.end());
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure :
         {"error:", "runtime error", "ComponentPlayerSimple::MakeStep", "is a placeholder",
          "no dialogue table", "CQORVCutscenePlayer::OnLoad", "does not play", "has no camera",
          "has no actor", "is left out", "CCharacterManager"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run;
}

// The walk of the command file with thread loading off and the input.
qorvtest::ChildResult RunWalk(const qorvtest::TempDir& folder, const char* input)
{
    return RunDemo(folder, {"GlobalUseThreadLoading=0", "@" + Source("demo-book.cmd").string(),
                            "InputScript=" + Source(input).string()});
}

// The walk's steps in order: the world's view, the dialogue's end, the
// question, its answer 1, the reply and the cutscene's load; with the area's
// end, the cutscene's end and the menu after them (the area ends once the
// save thread, beside the frames, has written the new game's saves).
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
    const size_t loaded = output.find("info: Cutscene: OnLoad\ninfo: Demo\n");
    ASSERT_NE(loaded, std::string::npos) << output;
    EXPECT_LT(reply, loaded);
    if (toTheEnd) {
        const size_t next = output.find("info: Cutscene: OnNextContext\ninfo: Demo\n");
        const size_t menu = output.find("the menu area starts");
        ASSERT_NE(next, std::string::npos) << output;
        ASSERT_NE(menu, std::string::npos) << output;
        EXPECT_LT(loaded, next);
        EXPECT_LT(next, menu);
    }
}

} // namespace

TEST(DemoBook, TheDialogueTheSlidingQuestionItsAnswerAndTheReplyShowInTurn)
{
    ASSERT_TRUE(std::filesystem::exists(DemoRoot() / KdDemoDataRoot::kLayoutFile)) << DemoRoot();
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunWalk(folder, "demo-input.txt");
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
    // enough frames for a loaded machine, and the keys of the walk (with the
    // arrow right alone: answer 1) pressed again and again.
    qorvtest::TempDir folder;
    const std::string input = qorvtest::DemoWalkInput(39000, {"0xCD"});
    folder.Write("input.txt", input);
    std::string commands;
    for (int frame = 0; frame < 40000; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("walk.cmd", commands + "Quit()\n");
    const qorvtest::ChildResult run =
        RunDemo(folder, {"GlobalUseThreadLoading=1", "@walk.cmd", "InputScript=" + folder.File("input.txt")});
    ExpectTheWalk(run.output, true);
    const size_t begun = run.output.find("info: Cutscene: OnBeginQTE\ninfo: Progress0\n");
    const size_t won = run.output.find("the mini-game \"Demo\" is won");
    const size_t next = run.output.find("info: Cutscene: OnNextContext\n");
    ASSERT_NE(begun, std::string::npos) << run.output;
    ASSERT_NE(won, std::string::npos) << run.output;
    EXPECT_LT(begun, won);
    EXPECT_LT(won, next);
    // The new game's saves, written once the walk is done.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("saves/GAME/AREAGAME.SAV"))) << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("saves/GAME/EPISODE1.SAV"))) << run.output;
}

// The cutscene of the walk: its room in both colours under the wide camera
// and its character Anna drawn in grey,
// the subtitle's glyphs in "CS_DialogZone", the prompt in its box while the
// input window is open, and, once Space answered it, the second sequence
// under the close camera with the lid lifted to its open place, the room
// showing at its closed place; the log has the load, the prompt's sequence,
// the second one, the row won and the end, in order.
TEST(DemoCutscene, TheQuickTimeEventAnsweredInItsWindowOpensTheBox)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunWalk(folder, "demo-input.txt");
    ExpectTheWalk(run.output, false);
    const size_t loaded = run.output.find("info: Cutscene: OnLoad\ninfo: Demo\n");
    const size_t first = run.output.find("info: Cutscene: OnBeginQTE\ninfo: Progress0\n");
    const size_t second = run.output.find("info: Cutscene: OnBeginQTE\ninfo: Progress1\n");
    const size_t won = run.output.find("the mini-game \"Demo\" is won");
    const size_t next = run.output.find("info: Cutscene: OnNextContext\ninfo: Demo\n");
    ASSERT_NE(first, std::string::npos) << run.output;
    ASSERT_NE(second, std::string::npos) << run.output;
    ASSERT_NE(won, std::string::npos) << run.output;
    ASSERT_NE(next, std::string::npos) << run.output;
    EXPECT_LT(loaded, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, won);
    EXPECT_LT(won, next);
    EXPECT_EQ(run.output.find("OnFailQTE"), std::string::npos) << run.output;
    for (const char* picture : {"demo-cut.bmp", "demo-subtitle.bmp", "demo-qte.bmp", "demo-cut-end.bmp"})
        EXPECT_NE(run.output.find(std::string("wrote \"") + picture + "\""), std::string::npos) << picture;

    std::map<std::string, Box> boxes = ReadLayout();
    for (const char* name : {"CS_DialogZone", "QteButton1", "Lid_Closed", "Lid_Open", "Anna"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    const Box whole = {"picture", 0, 0, 1280, 720};
    const auto inner = [](const Box& box) {
        return Box{box.name, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    };

    const Picture cut = Read(folder, "demo-cut.bmp");
    EXPECT_GT(CountOf(cut, whole, KdDemoTitleScene::kWallColour), Area(whole) / 5) << "the wall";
    EXPECT_GT(CountOf(cut, whole, KdDemoTitleScene::kFloorColour), Area(whole) / 5) << "the floor";
    EXPECT_EQ(CountOf(cut, whole, KdDemoTitleScene::kPromptColour), 0u) << "no prompt before the window";
    // Anna, an actor of the cutscene: her red body drawn grey (r = g = b
    // within 2), but where the subtitle's glyphs cross her.
    const Box anna = inner(boxes["Anna"]);
    uint32_t grey = 0, red = 0;
    for (int32_t y = anna.top; y < anna.bottom; ++y) {
        for (int32_t x = anna.left; x < anna.right; ++x) {
            const uint8_t* pixel = cut.At(x, y);
            const int32_t low = std::min({pixel[0], pixel[1], pixel[2]});
            const int32_t high = std::max({pixel[0], pixel[1], pixel[2]});
            grey += high - low <= 2 && high > 32 ? 1 : 0;
            red += pixel[0] > pixel[1] + 64 && pixel[0] > pixel[2] + 64 ? 1 : 0;
        }
    }
    EXPECT_GT(grey, Area(anna) * 9 / 10) << "Anna in grey";
    EXPECT_EQ(red, 0u) << "Anna's red";

    const Picture subtitle = Read(folder, "demo-subtitle.bmp");
    const uint32_t glyphs = CountOf(subtitle, boxes["CS_DialogZone"], KdDemoTitleScene::kSubtitleColour);
    EXPECT_GT(glyphs, 200u) << "the subtitle's glyphs";
    EXPECT_EQ(CountOf(subtitle, whole, KdDemoTitleScene::kSubtitleColour), glyphs) << "outside its zone";

    const Picture qte = Read(folder, "demo-qte.bmp");
    const Box prompt = inner(boxes["QteButton1"]);
    EXPECT_EQ(CountOf(qte, prompt, KdDemoTitleScene::kPromptColour), Area(prompt)) << "the prompt";

    const Picture end = Read(folder, "demo-cut-end.bmp");
    const Box open = inner(boxes["Lid_Open"]);
    const Box closed = inner(boxes["Lid_Closed"]);
    EXPECT_EQ(CountOf(end, open, KdDemoTitleScene::kLidColour), Area(open)) << "the lid lifted";
    EXPECT_EQ(CountOf(end, closed, KdDemoTitleScene::kWallColour) +
                  CountOf(end, closed, KdDemoTitleScene::kFloorColour),
              Area(closed))
        << "the room where the lid was";
    EXPECT_EQ(CountOf(end, whole, KdDemoTitleScene::kPromptColour), 0u) << "the prompt gone";
}

// The same walk without the prompt's key: the window closes unanswered, the
// failure sequence plays, the row is lost and the result screen shows it
// (Enter closes it, and the cutscene plays again); the run ends with 0 and
// no error line.
TEST(DemoCutscene, WithoutThePromptsKeyTheCutsceneFails)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunWalk(folder, "demo-input-fail.txt");
    ExpectTheWalk(run.output, false);
    const size_t first = run.output.find("info: Cutscene: OnBeginQTE\ninfo: Progress0\n");
    const size_t failed = run.output.find("info: Cutscene: OnFailQTE\ninfo: Fail0\n");
    const size_t lost = run.output.find("the mini-game \"Demo\" is lost");
    const size_t screen = run.output.find("CRewardMiniGame::Play: the result of \"Demo\" is shown");
    ASSERT_NE(first, std::string::npos) << run.output;
    ASSERT_NE(failed, std::string::npos) << run.output;
    ASSERT_NE(lost, std::string::npos) << run.output;
    ASSERT_NE(screen, std::string::npos) << run.output;
    EXPECT_LT(first, failed);
    EXPECT_LT(failed, lost);
    EXPECT_LT(lost, screen);
    EXPECT_EQ(run.output.find("info: Cutscene: OnBeginQTE\ninfo: Progress1\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("is won"), std::string::npos) << run.output;
}

// `make run`'s one run: the title (its picture taken before the key, its
// focus on "New game", the one entry it offers with no game saved), Enter
// starting a new game from it, then the whole walk as the shortcut plays it,
// to the cutscene's end, whose end plays the world "W1" from "View0": the
// clock hovered and taken, the door clicked, "View1", the notepad opened
// and closed (the pictures checked
// as in the world's own run, tests/main/DemoWorld.h). The scene renders
// plain, as make run asks.
TEST(DemoWalk, EnterOnTheTitleStartsTheGameAndTheWalkGoesOnThroughTheCutsceneIntoTheWorld)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run =
        RunDemo(folder,
                {"GlobalUseThreadLoading=0", "PostRenderScene=0", "@" + Source("demo-walk.cmd").string(),
                 "InputScript=" + Source("demo-walk-input.txt").string()},
                false);
    const size_t title = run.output.find("the menu area starts (launch mode \"ITitle\")");
    const size_t picture = run.output.find("wrote \"demo.bmp\"");
    const size_t started = run.output.find("info: Menu: the title starts a new game\n");
    const size_t world = run.output.find("info: Game: the world enters\n");
    ASSERT_NE(title, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    ASSERT_NE(started, std::string::npos) << run.output;
    EXPECT_LT(title, picture);
    EXPECT_LT(picture, started);
    EXPECT_LT(started, world);
    EXPECT_EQ(run.output.find("info: Menu: the title starts a new game\n", started + 1), std::string::npos)
        << "the title starts one game";
    // The first title: no game saved in the run's fresh folder, so only
    // "New game", which the focus is on.
    const size_t none = run.output.find("info: Menu: no game is saved\n");
    const size_t entries = run.output.find("info: Title menu: plays\n");
    ASSERT_NE(none, std::string::npos) << run.output;
    EXPECT_LT(none, entries);
    EXPECT_LT(entries, picture);
    qorvtest::ExpectTitleEntries(Read(folder, "demo.bmp"),
                                 qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()),
                                 false, false);
    ExpectTheWalk(run.output, false);
    const size_t won = run.output.find("the mini-game \"Demo\" is won");
    const size_t next = run.output.find("info: Cutscene: OnNextContext\ninfo: Demo\n");
    ASSERT_NE(won, std::string::npos) << run.output;
    ASSERT_NE(next, std::string::npos) << run.output;
    EXPECT_LT(world, won);
    EXPECT_LT(won, next);
    // The world after the cutscene: "View0", the clock taken, "View1".
    const size_t view0 = run.output.find("info: Game: the world enters\ninfo: View0\n", next);
    const size_t taken = run.output.find("info: Game: the clock is taken\n", next);
    const size_t view1 = run.output.find("info: Game: the world enters\ninfo: View1\n", next);
    ASSERT_NE(view0, std::string::npos) << run.output;
    ASSERT_NE(taken, std::string::npos) << run.output;
    ASSERT_NE(view1, std::string::npos) << run.output;
    EXPECT_LT(view0, taken);
    EXPECT_LT(taken, view1);
    for (const char* name :
         {"demo.bmp", "demo-dialog.bmp", "demo-slide.bmp", "demo-question.bmp", "demo-answer.bmp",
          "demo-cut.bmp", "demo-subtitle.bmp", "demo-qte.bmp", "demo-cut-end.bmp", "demo-world.bmp",
          "demo-hover.bmp", "demo-taken.bmp", "demo-view1.bmp", "demo-notepad.bmp", "demo-closed.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.File(name))) << name;
    qorvtest::ExpectDemoWorldPictures(
        folder.Path(), qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()),
        qorvtest::TempDir::Read(Source("demo-walk-input.txt").string()));
    // The menus after the world: the pause menu, the options, the save and
    // its pop-up, the title and the saved game loaded at "View1"; no request
    // of the whole walk is refused (a save asked while one runs would be).
    qorvtest::ExpectDemoMenusRun(folder.Path(), run.output,
                                 qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()),
                                 "W1", "View1");
    const size_t paused = run.output.find("info: Pause menu: plays\n");
    ASSERT_NE(paused, std::string::npos);
    EXPECT_EQ(run.output.find("refused"), std::string::npos) << run.output;

    // The prompt answered in its window and the lid lifted, as in the walk
    // the shortcut enters.
    std::map<std::string, Box> boxes = ReadLayout();
    ASSERT_EQ(boxes.count("QteButton1"), 1u);
    ASSERT_EQ(boxes.count("Lid_Open"), 1u);
    const Box prompt = {"prompt", boxes["QteButton1"].left + 3, boxes["QteButton1"].top + 3,
                        boxes["QteButton1"].right - 3, boxes["QteButton1"].bottom - 3};
    const Box open = {"open", boxes["Lid_Open"].left + 3, boxes["Lid_Open"].top + 3,
                      boxes["Lid_Open"].right - 3, boxes["Lid_Open"].bottom - 3};
    EXPECT_EQ(CountOf(Read(folder, "demo-qte.bmp"), prompt, KdDemoTitleScene::kPromptColour), Area(prompt));
    EXPECT_EQ(CountOf(Read(folder, "demo-cut-end.bmp"), open, KdDemoTitleScene::kLidColour), Area(open));
}

// Without a key the title stays: no game starts.
TEST(DemoWalk, WithoutAKeyTheTitleStartsNoGame)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run =
        RunDemo(folder, {"GlobalUseThreadLoading=0", "@" + std::string(QORV_DEMO_COMMANDS)}, false);
    ASSERT_NE(run.output.find("info: Menu: plays\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("the title starts a new game"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("CAreaGame: load"), std::string::npos) << run.output;
}

} // namespace qorvdemobookruntest
