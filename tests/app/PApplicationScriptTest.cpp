/*
 * Plays debug command texts against a small counting application and checks what each command does
 * to it. A script proxy is loaded with text and stepped by RunNext, whose false answer means
 * either the end of the text or a failure, so the tests read HasFailed beside it. Four tests drive
 * the proxy directly; two hand a command file to FWMain and look at the exit status, the log and
 * the picture on disk. The last replays the fuzz seeds, whole and cut short, through the fuzz
 * entry point.
 */
#include "app/debug/PApplicationScript.h"
#include "app/application/PApplication.h"
#include "app/window/FWMain.h"
#include "tests/app/AppTestSupport.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Counts the frame calls that the commands cause. Animate and Update succeed without running the
// base class, while Render is counted first and then forwarded, so a frame whose picture fails is
// still counted.
class CommandApplication : public PApplication {
public:
    CommandApplication()
    {
        // A render size whose rows need padding in a BMP (33 x 3 = 99 bytes).
        m_windowParameters.displayType = 0;
        m_windowParameters.width = 33;
        m_windowParameters.height = 5;
        m_windowParameters.verticalSync = false;
    }
    bool Animate() override
    {
        ++animations;
        return true;
    }
    bool Update() override
    {
        ++updates;
        // The key's byte is copied during the update because it reads 1 only then; by the time the
        // command has returned it is 0 again.
        keyDuringUpdate = GetKeyboardLastChangedTo()[uint8_t('q')];
        return true;
    }
    bool Render() override
    {
        ++renders;
        return PApplication::Render();
    }
    // Each wait is recorded with the frames counted before it.
    bool WaitForBackgroundLoads(double seconds) override
    {
        // The sum is the number of frames already run, so a wait that came after its own frame
        // would record a number one too high.
        waits.push_back(animations + updates + renders);
        lastWatchdog = seconds;
        return loadsFinish;
    }
    int animations = 0;
    int updates = 0;
    int renders = 0;
    uint8_t keyDuringUpdate = 0;
    std::vector<int> waits;
    double lastWatchdog = 0.0;
    // Set to false, this plays a watchdog that ran out while a load was still going.
    bool loadsFinish = true;
};

// Reads four bytes in the host's byte order, which suits the little-endian fields of a BMP on a
// little-endian machine. The copy avoids an unaligned read, since fields such as the one at offset
// 2 are not on a four-byte boundary. The caller makes sure that at + 4 does not pass the end.
uint32_t U32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

} // namespace

TEST(PApplicationScript, CommandTable)
{
    struct Case {
        const char* label;
        const char* text;
        bool answer;
        const char* logged; // null: nothing logged
        int animations;
        int renders;
        bool quit;
        bool failed;
    };
    // The limits of Animate are inclusive: 0 and 3600 run a frame, -0.5 and 3600.5 do not. A
    // refused argument is caught before the frame, which is why those rows expect an animation
    // count of 0.
    const Case cases[] = {
        {"animate", "Animate(0.5)", true, nullptr, 1, 0, false, false},
        {"names ignore case", "renderframe()", true, nullptr, 0, 1, false, false},
        {"shortened name", "Render()", false, "Unrecognised command Render()", 0, 0, false, true},
        {"no parentheses", "Animate 0.5", false, "Badly formed command Animate", 0, 0, false, true},
        {"no parentheses before the next command", "Animate 0.5\nQuit()", false,
         "Badly formed command Animate\n", 0, 0, false, true},
        {"no name", "(0.5)", false, "Badly formed command (0.5)", 0, 0, false, true},
        {"closing before opening", "Animate)0.5(", false, "Badly formed command", 0, 0, false, true},
        {"animate takes a number", "Animate(soon)", false, "Badly formed command Animate(soon)", 0, 0, false,
         true},
        {"animate by nothing", "Animate(0)", true, nullptr, 1, 0, false, false},
        {"animate by an hour", "Animate(3600)", true, nullptr, 1, 0, false, false},
        {"animate backwards", "Animate(-0.5)", false, "Badly formed command Animate(-0.5)", 0, 0, false,
         true},
        {"animate by more than an hour", "Animate(3600.5)", false, "Badly formed command Animate(3600.5)", 0,
         0, false, true},
        {"animate by nan", "Animate(nan)", false, "Badly formed command Animate(nan)", 0, 0, false, true},
        {"animate by infinity", "Animate(inf)", false, "Badly formed command Animate(inf)", 0, 0, false,
         true},
        {"animate by an overflowing number", "Animate(1e400)", false, "Badly formed command Animate(1e400)",
         0, 0, false, true},
        {"render without a picture", "RenderFrame()", true, nullptr, 0, 1, false, false},
        {"a picture without a framebuffer", "RenderFrame(x.bmp)", false, "\"x.bmp\" is not written", 0, 1,
         false, true},
        {"keypress takes one character", "Keypress(ab)", false, "Badly formed command Keypress(ab)", 0, 0,
         false, true},
        {"keypress needs a character", "Keypress()", false, "Badly formed command Keypress()", 0, 0, false,
         true},
        {"keypress below 128", "Keypress(\xe9)", false, "Badly formed command Keypress", 0, 0, false, true},
        {"quit", "  \n Quit()", true, nullptr, 0, 0, true, false},
        {"no-op commands", "StartFrame()", true, nullptr, 0, 0, false, false},
        {"end of text", " \t\n", false, nullptr, 0, 0, false, false},
    };
    // Each row gets its own application and script, because a failure, a quit or a frame count
    // would otherwise carry over into the next row.
    for (const Case& c : cases) {
        RecordingPrint print;
        CommandApplication application;
        PApplicationScriptProxy script(&application, nullptr);
        script.LoadText(c.text);
        // Seven is also the number of different commands in the text that the test of the frame
        // waits plays without a failure. Adding a command changes this figure.
        EXPECT_EQ(script.GetCommandCount(), 7) << c.label;
        EXPECT_EQ(script.RunNext(), c.answer) << c.label;
        if (c.logged) {
            EXPECT_TRUE(print.Contains(c.logged)) << c.label;
        } else {
            EXPECT_TRUE(print.lines.empty())
                << c.label << ": " << (print.lines.empty() ? "" : print.lines[0]);
        }
        EXPECT_EQ(application.animations, c.animations) << c.label;
        // For "RenderFrame(x.bmp)" the count is 1 although the command fails: the frame is drawn
        // first and the picture is refused afterwards.
        EXPECT_EQ(application.renders, c.renders) << c.label;
        EXPECT_EQ(application.IsQuitting(), c.quit) << c.label;
        EXPECT_EQ(application.HasFailed(), c.failed) << c.label;
    }
}

TEST(PApplicationScript, CommandsRunOneAtATimeAndAnimateAdvancesTimeExactly)
{
    RecordingPrint print;
    CommandApplication application;
    PApplicationScriptProxy script(&application, nullptr);
    // Five commands on four lines: a space separates commands as well as a newline does, so five
    // calls succeed before the sixth answers false.
    script.LoadText("Animate(0.25)\nAnimate(0.5) CollectProfile()\nKeypress(q)\nMousepress(3,4)\n");
    ASSERT_TRUE(script.RunNext());
    EXPECT_DOUBLE_EQ(application.GetElapsed(), 0.25);
    ASSERT_TRUE(script.RunNext());
    // 0.25 + 0.5 = 0.75, and all three numbers are exact in binary, so the sum carries no
    // rounding.
    EXPECT_DOUBLE_EQ(application.GetElapsed(), 0.75);
    EXPECT_FLOAT_EQ(application.GetLastFrameDuration(), 0.5f);
    ASSERT_TRUE(script.RunNext());
    ASSERT_TRUE(script.RunNext()); // Keypress without a keyboard still updates
    EXPECT_EQ(application.keyDuringUpdate, 1);
    EXPECT_EQ(application.GetKeyboardLastChangedTo()[uint8_t('q')], 0);
    ASSERT_TRUE(script.RunNext());
    // Keypress and Mousepress each ran one update; the other commands ran none.
    EXPECT_EQ(application.updates, 2);
    EXPECT_FALSE(script.RunNext());
    EXPECT_FALSE(application.HasFailed());
}

TEST(PApplicationScript, EveryFrameCommandWaitsForTheBackgroundLoadsBeforeItsFrame)
{
    RecordingPrint print;
    CommandApplication application;
    PApplicationScriptProxy script(&application, nullptr);
    script.LoadText(
        "Animate(0.1) StartFrame() Keypress(q) Mousepress(1,2) RenderFrame() CollectProfile() Quit()");
    // A failing command would end this loop just as the end of the text does, hence the check of
    // HasFailed after it.
    while (script.RunNext()) {
    }
    EXPECT_FALSE(application.HasFailed());
    // One wait before each of the four frames, none for the other commands.
    EXPECT_EQ(application.waits, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GT(application.lastWatchdog, 0.0);
}

TEST(PApplicationScript, ALoadThatOutlastsTheWatchdogEndsTheRunBeforeTheFrame)
{
    const struct {
        const char* command;
        const char* name;
    } cases[] = {{"Animate(0.1)", "Animate"},
                 {"Keypress(q)", "Keypress"},
                 {"Mousepress(1,2)", "Mousepress"},
                 {"RenderFrame()", "RenderFrame"}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.command);
        RecordingLog log;
        RecordingPrint print;
        CommandApplication application;
        application.loadsFinish = false;
        PApplicationScriptProxy script(&application, nullptr);
        script.LoadText(std::string("\n") + entry.command + "\nQuit()\n");
        EXPECT_FALSE(script.RunNext());
        EXPECT_TRUE(application.HasFailed());
        EXPECT_EQ(application.animations + application.updates + application.renders, 0);
        EXPECT_TRUE(
            Logged(log, std::string("line 2: ") + entry.name + ": a background load has not finished"));
    }
}

TEST(PApplicationScript, ADemoRunAnimatesRendersAPictureAndQuits)
{
    FakeCounter counter;
    RecordingLog log;
    RecordingPrint print;
    qorvtest::TempDir folder;
    const std::string picture = folder.File("frame.bmp");
    const std::string file = folder.Write("demo.cmd", "Animate(0.5)\nRenderFrame(" + picture + ")\nQuit()\n");
    // The argument array needs writable characters, so the string stays a named local whose buffer
    // outlives the run.
    std::string argument = "@" + file;
    char* arguments[] = {argument.data()};
    CommandApplication application;
    EXPECT_EQ(FWMain(application, 1, arguments), 0);
    EXPECT_EQ(application.animations, 1);
    EXPECT_DOUBLE_EQ(application.GetElapsed(), 0.5);
    EXPECT_FALSE(Logged(log, "App failed"));
    // The log says which picture the run wrote.
    EXPECT_TRUE(Logged(log, "RenderFrame: wrote \"" + picture + "\""))
        << (log.lines.empty() ? "" : log.lines.back());

    const std::string bmp = qorvtest::TempDir::Read(picture);
    const uint32_t rowBytes = 100; // 33 x 3 padded to four bytes
    // 54 header bytes + 5 rows of 100 make 554. A wrong size must stop the test here, since the
    // reads below index into the string unchecked.
    ASSERT_EQ(bmp.size(), 54u + rowBytes * 5);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(U32(bmp, 2), bmp.size());
    EXPECT_EQ(U32(bmp, 10), 54u);
    EXPECT_EQ(U32(bmp, 14), 40u);
    EXPECT_EQ(U32(bmp, 18), 33u);
    EXPECT_EQ(U32(bmp, 22), 5u); // positive: bottom-up rows
    EXPECT_EQ(bmp[26], 1);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(U32(bmp, 34), rowBytes * 5);
    // Every pixel holds the clear colour (0.1, 0.1, 0.8), blue first.
    for (uint32_t row = 0; row < 5; ++row)
        for (uint32_t x = 0; x < 33; ++x) {
            // The last pixel, row 4 and x 32, starts at 54 + 400 + 96 = 550 and ends at 552; byte
            // 553 is that row's padding and is not looked at.
            const size_t at = 54 + row * rowBytes + x * 3;
            // 0.8 x 255 = 204 exactly, while 0.1 x 255 = 25.5 becomes 25, so the conversion cuts
            // the fraction off instead of rounding.
            ASSERT_EQ(static_cast<uint8_t>(bmp[at]), 204) << row << "," << x;
            ASSERT_EQ(static_cast<uint8_t>(bmp[at + 1]), 25);
            ASSERT_EQ(static_cast<uint8_t>(bmp[at + 2]), 25);
        }
}

TEST(PApplicationScript, APictureThatCannotBeWrittenFailsTheRunAndNamesThePath)
{
    FakeCounter counter;
    RecordingLog log;
    RecordingPrint print;
    qorvtest::TempDir folder;
    const std::string picture = folder.File("no/such/folder/x.bmp");
    const std::string file = folder.Write("demo.cmd", "RenderFrame(" + picture + ")\nQuit()\n");
    std::string argument = "@" + file;
    char* arguments[] = {argument.data()};
    CommandApplication application;
    EXPECT_EQ(FWMain(application, 1, arguments), 1);
    // The frame was drawn before the write failed, and the Quit() that follows in the file does
    // not turn the failure into a normal end.
    EXPECT_EQ(application.renders, 1);
    EXPECT_TRUE(Logged(log, "cannot write \"" + picture + "\""));
}

// Declared outside the unnamed namespace so that it has external linkage and can refer to a
// definition in another source file.
int PApplicationScriptFuzzOne(const uint8_t* data, size_t size);

TEST(PApplicationScript, TheFuzzEntryReplaysItsSeedsAndEveryCutOfThem)
{
    // The seeds `make fuzz` starts from, whole and cut at every byte.
    size_t replayed = 0;
    for (const auto& file :
         std::filesystem::directory_iterator(qorvtest::DataPath("fuzz/PApplicationScriptFuzz"))) {
        const std::string text = qorvtest::TempDir::Read(file.path().string());
        // The bound is inclusive, so a seed of n bytes is replayed n + 1 times, from the empty
        // text up to the whole one.
        for (size_t length = 0; length <= text.size(); ++length)
            EXPECT_EQ(PApplicationScriptFuzzOne(reinterpret_cast<const uint8_t*>(text.data()), length), 0)
                << file.path() << " cut at " << length;
        ++replayed;
    }
    // Without this count an empty seed folder would let the test pass with nothing replayed.
    EXPECT_GE(replayed, 2u);
}
