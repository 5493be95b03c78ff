// The demo's dialogue walk: a copy of the demo data root whose "Game" pack is
// the walk's script (tools/run/DemoBook.lsa), entered by the shortcut. The
// dialogue "Demo_Hello" is validated line by line with Enter, the multiple
// choice "Demo_Question" slides in on the root's centred page and is answered
// with the arrow that the seeded draw gives answer 1, the reply
// "Demo_Reply_1" follows and its end ends the game area. The run loads the
// root's dialogue box and pages from the builder, with thread loading off
// (keys at fixed frames) and on (keys pressed again and again, as the loads
// take a number of frames that depends on the machine).
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A key pressed at the frame and released at the next.
std::string Press(int frame, const char* scanCode)
{
    return std::to_string(frame) + " key " + scanCode + " down\n" + std::to_string(frame + 1) + " key " +
           scanCode + " up\n";
}

constexpr char kEnter[] = "0x1C";
// RandomSeed=1234 puts answer 1 of "Demo_Question" on the arrow right.
constexpr char kRight[] = "0xCD";

std::string RunWalk(bool threadLoading, const std::string& input, int frames)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    EXPECT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    const std::filesystem::path source =
        std::filesystem::path(QORV_DEMO_COMMANDS).parent_path() / "DemoBook.lsa";
    std::ifstream file(source, std::ios::binary);
    std::stringstream pack;
    pack << file.rdbuf();
    EXPECT_FALSE(pack.str().empty()) << source;
    std::string error;
    EXPECT_TRUE(qorvtest::WriteGamePack(root, "Game", pack.str(), error)) << error;
    folder.Write("input.txt", input);
    std::string commands;
    for (int frame = 0; frame < frames; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("walk.cmd", commands + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                threadLoading ? "GlobalUseThreadLoading=1"
                                                              : "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "RandomSeed=1234",
                                                "InputScript=" + folder.File("input.txt"),
                                                "@walk.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure :
         {"error:", "runtime error", "is refused", "is a placeholder", "HDialog-Normal.ZAVZ",
          "HQuestion-C.ZAVZ", "HMultipleChoice-C.ZAVZ", "no dialogue table"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run.output;
}

// The walk's ends in order, and the area ends after the reply.
void ExpectTheWalk(const std::string& output)
{
    const size_t hello = output.find("info: Game: the end of\ninfo: Demo_Hello\ninfo: 0\n");
    const size_t asked = output.find("\"Demo_Question\" asks 3 answers on Up, Right, Down, -");
    const size_t answered = output.find("info: Game: the end of\ninfo: Demo_Question\ninfo: 1\n");
    const size_t reply = output.find("info: Game: the end of\ninfo: Demo_Reply_1\ninfo: 0\n");
    const size_t menu = output.find("the menu area starts");
    ASSERT_NE(hello, std::string::npos) << output;
    ASSERT_NE(asked, std::string::npos) << output;
    ASSERT_NE(answered, std::string::npos) << output;
    ASSERT_NE(reply, std::string::npos) << output;
    ASSERT_NE(menu, std::string::npos) << output;
    EXPECT_LT(hello, asked);
    EXPECT_LT(asked, answered);
    EXPECT_LT(answered, reply);
    EXPECT_LT(reply, menu);
}

} // namespace

TEST(QorvDemoBookRun, TheDialogueTheQuestionAnsweredByItsArrowAndTheReplyPlayInTurn)
{
    const std::string input =
        Press(80, kEnter) + Press(100, kEnter) + Press(200, kRight) + Press(300, kEnter);
    ExpectTheWalk(RunWalk(false, input, 400));
}

TEST(QorvDemoBookRun, WithThreadLoadingTheWalkHasTheSameEnds)
{
    // Enter and the arrow in turn, again and again: an Enter validates a
    // dialogue line, an arrow answers the question, and each is ignored by
    // the other.
    std::string input;
    // The frames run as fast as they can while the loads take their time:
    // enough frames for a loaded machine.
    for (int frame = 60; frame < 39000; frame += 40)
        input += Press(frame, kEnter) + Press(frame + 20, kRight);
    ExpectTheWalk(RunWalk(true, input, 40000));
}
