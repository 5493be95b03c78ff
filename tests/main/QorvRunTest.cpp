// The program as a user meets it: the built qorv runs as a child process on
// command lines and files that used to hang it or end it with a wrong status.
#include "framework/core/KdBootSettings.h"
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoWalk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    const char* label;
    std::vector<std::string> arguments;                     // "$" stands for the case's folder
    std::vector<std::pair<std::string, std::string>> files; // written in the folder first
    int signal = 0;                                         // sent once the first line is out
    int status = 0;
    std::vector<std::string> said; // "$" stands for the case's folder
    std::string picture;           // a file the run must have written
};

std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

// The ends of the 32-bit range: scaled or summed in 32 bits they overflow.
std::string ExtremeInput()
{
    std::string script = "pads 1\n";
    for (int frame = 0; frame < 4; ++frame) {
        const bool even = frame % 2 == 0;
        const std::string at = std::to_string(frame);
        script +=
            at + (even ? " mouse move 2147483647 -2147483648\n" : " mouse move -2147483648 2147483647\n");
        script += at + " mouse wheel -2147483648\n" + at + " mouse wheel -2147483648\n";
        script += at + " pad0 axis x 2147483647\n";
    }
    return script;
}

const std::string kDemo = "Animate(0.5)\nRenderFrame(demo.bmp)\nQuit()\n";
// Frames for a boot on the calling thread, then the end: such a boot loads
// the start-up pack within the first frame, and a failed load ends the run
// at once. (A boot on its own thread runs beside the frames, which cost next
// to nothing: no count of them is sure to outlast it on a busy machine, so
// such a run is given no command file and ends only by itself.)
std::string BootFrames()
{
    std::string frames;
    for (int frame = 0; frame < 4000; ++frame)
        frames += "Animate(0.1)\n";
    return frames + "Quit()\n";
}

// A file that claims to be a binary scene file and is not one.
const std::string kDamaged = "ZAVZ\x01\x02 no scene file";
const std::string kFrames = "Animate(0.1)\nAnimate(0.1)\nAnimate(0.1)\nAnimate(0.1)\nQuit()\n";

} // namespace

TEST(QorvRun, CommandLinesAndFilesEndWithTheirStatusAndMessage)
{
    const std::string headless = "the window is headless";
    const Case cases[] = {
        {"only the save folder, then SIGTERM", {}, {}, SIGTERM, 0, {headless, "SIGTERM"}, ""},
        {"only the save folder, then SIGINT", {}, {}, SIGINT, 0, {headless}, ""},
        {"a missing command file",
         {"@missing.cmd"},
         {},
         0,
         1,
         {"cannot read the command file \"missing.cmd\""},
         ""},
        {"a folder as command file", {"@$"}, {}, 0, 1, {"cannot read the command file \"$\""}, ""},
        {"the command file after boot settings",
         {"RandomSeed=4242", "GlobalUseThreadLoading=0", "@demo.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         0,
         {"random seed 4242"},
         "demo.bmp"},
        {"a negative Animate",
         {"@bad.cmd"},
         {{"bad.cmd", "Animate(-1)\nQuit()\n"}},
         0,
         1,
         {"error: PApplicationScript: bad.cmd:1: Badly formed command Animate(-1)"},
         ""},
        {"an unknown command, named by its file and line",
         {"@bad.cmd"},
         {{"bad.cmd", "Animate(0.1)\r\n\r\n# no comments\r\nQuit()\r\n"}},
         0,
         1,
         {"error: PApplicationScript: bad.cmd:3: Badly formed command #"},
         ""},
        {"a command of no known name",
         {"@bad.cmd"},
         {{"bad.cmd", "Animate(0.1)\nAnimate(0.1)\nJump(1)\nQuit()\n"}},
         0,
         1,
         {"error: PApplicationScript: bad.cmd:3: Unrecognised command Jump(1)"},
         ""},
        {"a NaN Animate",
         {"@bad.cmd"},
         {{"bad.cmd", "Animate(nan)\nQuit()\n"}},
         0,
         1,
         {"Badly formed command Animate(nan)"},
         ""},
        {"an infinite Animate",
         {"@bad.cmd"},
         {{"bad.cmd", "Animate(inf)\nQuit()\n"}},
         0,
         1,
         {"Badly formed command Animate(inf)"},
         ""},
        {"an Animate over an hour",
         {"@bad.cmd"},
         {{"bad.cmd", "Animate(3601)\nQuit()\n"}},
         0,
         1,
         {"Badly formed command Animate(3601)"},
         ""},
        {"a picture that cannot be written",
         {"@shot.cmd"},
         {{"shot.cmd", "RenderFrame(no/such/folder/x.bmp)\nQuit()\n"}},
         0,
         1,
         {"shot.cmd:1: RenderFrame: cannot write \"no/such/folder/x.bmp\""},
         ""},
        {"DataRoot at an empty folder",
         {"DataRoot=$/empty", "@demo.cmd"},
         {{"demo.cmd", kDemo}, {"empty/", ""}},
         0,
         0,
         {"warning: qorv: the data root \"$/empty\" (from DataRoot=) holds no game data"},
         "demo.bmp"},
        {"DataRoot at no folder",
         {"DataRoot=$/none", "@demo.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         1,
         {"error: qorv: the data root \"$/none\" (from DataRoot=) does not exist or is not a folder"},
         ""},
        {"a damaged start-up pack, loaded on the boot and loading threads",
         {"DataRoot=$/root"},
         {{"root/CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", kDamaged}},
         0,
         1,
         {"MenuR.sccb\" failed to load: the run ends"},
         ""},
        {"a damaged start-up pack, loaded on the calling thread",
         {"DataRoot=$/root", "BootUseThread=0", "GlobalUseThreadLoading=0", "@boot.cmd"},
         {{"boot.cmd", BootFrames()},
          {"root/CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", kDamaged}},
         0,
         1,
         {"MenuR.sccb\" failed to load: the run ends"},
         ""},
        {"a misspelt setting",
         {"Shortkut=1", "@demo.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         0,
         {"warning: KdBootManager: \"Shortkut=1\": the program reads no setting \"Shortkut\""},
         "demo.bmp"},
        {"a seed that is no number",
         {"RandomSeed=abc", "@demo.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         0,
         {"warning: KdBootManager: \"RandomSeed=abc\": the value is not a decimal whole number; it reads as "
          "0"},
         "demo.bmp"},
        {"a buffer size that asks for 64 GiB",
         {"ProcessBufferSize=2147483647", "@demo.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         0,
         {"warning: KdBootManager: \"ProcessBufferSize=2147483647\": the value is out of its bounds"},
         "demo.bmp"},
        {"a second command file",
         {"@demo.cmd", "@other.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         0,
         {"warning: PApplication: a second command file \"other.cmd\" is ignored; \"demo.cmd\" is played"},
         "demo.bmp"},
        {"a missing input script",
         {"InputScript=missing.txt", "@demo.cmd"},
         {{"demo.cmd", kDemo}},
         0,
         1,
         {"error: FWInputDevice: the input script \"missing.txt\" (InputScript=) cannot be used: cannot "
          "open"},
         ""},
        {"a damaged input script",
         {"InputScript=input.txt", "@demo.cmd"},
         {{"demo.cmd", kDemo}, {"input.txt", "pads 1\n0 key 30 down\n3 pad0 axis w 5\n"}},
         0,
         1,
         {"error: FWInputDevice: the input script \"input.txt\" (InputScript=) cannot be used: line 3: "},
         ""},
        {"an input script of extreme values",
         {"InputScript=input.txt", "@frames.cmd"},
         {{"frames.cmd", kFrames}, {"input.txt", ExtremeInput()}},
         0,
         0,
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qorvtest::TempDir folder;
        for (const auto& [name, text] : c.files) {
            if (name.back() == '/')
                std::filesystem::create_directories(folder.File(name));
            else
                folder.Write(name, text);
        }
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(InFolder(argument, folder.Path()));
        // The game saves below its save root: a run keeps it in its own
        // folder rather than the user's.
        arguments.push_back("SaveRoot=" + folder.File("saves"));
        qorvtest::ChildOptions options;
        options.workingFolder = folder.Path();
        if (c.signal) {
            options.signal = c.signal;
            options.signalWhen = [](const std::string& output) {
                return output.find('\n') != std::string::npos;
            };
        }
        const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
        ASSERT_TRUE(run.started);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        // Every run starts by telling a user how to end it.
        EXPECT_EQ(run.output.rfind("info: FWMain: " + headless, 0), 0u) << run.output;
        for (const std::string& text : c.said)
            EXPECT_NE(run.output.find(InFolder(text, folder.Path())), std::string::npos)
                << "missing \"" << text << "\" in\n"
                << run.output;
        // A clean end prints no failure line; nothing trips the sanitizers.
        if (c.status == 0) {
            EXPECT_EQ(run.output.find("App failed"), std::string::npos) << run.output;
        }
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
        // Every setting the program reads is in the table the usage prints.
        EXPECT_EQ(run.output.find("not listed in KdBootSettings"), std::string::npos) << run.output;
        if (!c.picture.empty()) {
            EXPECT_TRUE(std::filesystem::is_regular_file(folder.File(c.picture))) << run.output;
        }
    }
}

// With the shortcut the user state leads straight into the game area, whose
// script begins a new game: the game's save files appear in the save root.
TEST(QorvRun, TheShortcutTakesTheGameIntoTheGameAreaWhichWritesItsSaveFiles)
{
    qorvtest::TempDir folder;
    // The boot runs within the frames. The area ends some thirty frames in,
    // once the save thread, which runs beside the frames, has written the
    // files: on a loaded machine forty frames were once too few, and 400 once
    // an unchanging picture was no longer redrawn. Frames are cheap.
    std::string frames;
    for (int frame = 0; frame < 4000; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    // The demo's game script plays its walk (a dialogue, a question and the
    // reply) before it begins the new game and ends the area: the keys that
    // answer it.
    folder.Write("input.txt", qorvtest::DemoWalkInput(4000));
    const std::vector<std::string> arguments = {"Shortcut=1",
                                                qorvtest::kDemoShortcut[0],
                                                qorvtest::kDemoShortcut[1],
                                                qorvtest::kDemoShortcut[2],
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves"),
                                                "InputScript=" + folder.File("input.txt")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not listed in KdBootSettings"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("CAreaGame::OnLoad: the script pack \"Game\" is not loaded"), std::string::npos)
        << run.output;
    const std::string status = folder.File("saves/GAME/AREAGAME.SAV");
    const std::string episode = folder.File("saves/GAME/EPISODE1.SAV");
    ASSERT_TRUE(std::filesystem::is_regular_file(status)) << run.output;
    ASSERT_TRUE(std::filesystem::is_regular_file(episode)) << run.output;
    EXPECT_EQ(std::filesystem::file_size(status), 1024u);
    EXPECT_EQ(std::filesystem::file_size(episode), 51200u);
    // Back in the menu once the game area ended.
    EXPECT_NE(run.output.find("the menu area starts"), std::string::npos) << run.output;
    // The area loaded and released the selector's HUD with its load and unload.
    const size_t selectorIn = run.output.find("info: CSelector: the selector HUD is loaded");
    const size_t selectorOut = run.output.find("info: CSelector: the selector HUD is released");
    ASSERT_NE(selectorIn, std::string::npos) << run.output;
    ASSERT_NE(selectorOut, std::string::npos) << run.output;
    EXPECT_LT(selectorIn, selectorOut);
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
}

// A demo run's log reads as a user expects it: one line a message, each with
// its level, none of them a warning or an error, and the picture named.
// "LogLevel=" keeps the lines of that level and above.
TEST(QorvRun, TheLogOfADemoRunHasOneLevelledLineAMessageAndLogLevelFiltersIt)
{
    qorvtest::TempDir folder;
    folder.Write("demo.cmd", kDemo);
    const std::vector<std::string> arguments = {"@demo.cmd", "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.exited && !run.timedOut) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find('\r'), std::string::npos) << "no CR byte";
    EXPECT_EQ(run.output.find("\n\n"), std::string::npos) << "no empty line\n" << run.output;
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), '\n');
    size_t lines = 0;
    for (size_t at = 0; at < run.output.size();) {
        const size_t end = run.output.find('\n', at);
        const std::string line = run.output.substr(at, end - at);
        EXPECT_EQ(line.rfind("info: ", 0), 0u) << "a line not at info level: " << line;
        ++lines;
        at = end + 1;
    }
    EXPECT_GT(lines, 5u);
    EXPECT_NE(run.output.find("RenderFrame: wrote \"demo.bmp\""), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("loading-screen type"), std::string::npos)
        << "every loading-screen type is made on the demo's UI scenes\n"
        << run.output;

    // At "warning" the same run prints nothing; at "error" a failure still shows.
    const qorvtest::ChildResult quiet = qorvtest::RunChild(
        QORV_PROGRAM, {"LogLevel=warning", "@demo.cmd", "SaveRoot=" + folder.File("saves")}, options);
    ASSERT_TRUE(quiet.exited && !quiet.timedOut) << quiet.output;
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");
    folder.Write("bad.cmd", "Animate(-1)\n");
    const qorvtest::ChildResult failing = qorvtest::RunChild(
        QORV_PROGRAM, {"LogLevel=error", "@bad.cmd", "SaveRoot=" + folder.File("saves")}, options);
    ASSERT_TRUE(failing.exited && !failing.timedOut) << failing.output;
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.output.rfind("error: ", 0), 0u) << failing.output;
    EXPECT_EQ(failing.output.find("info: "), std::string::npos) << failing.output;
}

// The usage page: status 0 at once, every setting of the table the program
// reads its settings from, every command of the command files.
TEST(QorvRun, HelpPrintsTheUsagePageNamingEverySettingAndEnds)
{
    qorvtest::TempDir folder;
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    for (const char* asked : {"--help", "-h"}) {
        const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, {"RandomSeed=1", asked}, options);
        ASSERT_TRUE(run.exited && !run.timedOut) << run.output;
        EXPECT_EQ(run.status, 0) << asked;
        EXPECT_EQ(run.output.rfind("Usage: qorv", 0), 0u) << run.output;
        for (const KdBootSetting* setting = KdBootSettings::Begin(); setting != KdBootSettings::End();
             ++setting)
            EXPECT_NE(run.output.find(std::string("  ") + setting->key + "=<"), std::string::npos)
                << setting->key;
        for (const char* command : {"RenderFrame(file.bmp)", "Animate(seconds)", "Keypress(c)", "Quit()"})
            EXPECT_NE(run.output.find(command), std::string::npos) << command;
        for (const char* text : {"QORV_DATA_ROOT", "SaveRoot=", "standard error", "sampleArg.txt"})
            EXPECT_NE(run.output.find(text), std::string::npos) << text;
        EXPECT_EQ(run.output.find("FWMain"), std::string::npos) << "nothing runs";
    }
}

namespace {

// CPU seconds the process has used, user and system, from /proc; -1 when
// it cannot be read.
double CpuSeconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks: fields are counted after its ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index == 14 || index == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

// Without a command file the frames are paced to the frame rate: the run
// sleeps between them instead of spinning a core. (A command-file run goes
// as fast as it can, as every other test here shows by its speed.)
TEST(QorvRun, AHeadlessRunWithoutACommandFileSleepsBetweenItsFrames)
{
    qorvtest::TempDir folder;
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    options.signal = SIGTERM;
    using Clock = std::chrono::steady_clock;
    // Once the menu runs, its fade-in (a full-screen quad drawn by the
    // software rasteriser every frame) works for a second or two: the
    // measure starts at the first second after it that is quiet, and lasts
    // five seconds.
    Clock::time_point menu;
    Clock::time_point windowStart;
    double windowCpu = -1.0;
    bool settled = false;
    double usedCpu = -1.0;
    double seconds = 0.0;
    options.signalWhenWatched = [&](const std::string& output, int pid) {
        const Clock::time_point now = Clock::now();
        if (windowCpu < 0.0) {
            if (output.find("the menu area starts") == std::string::npos)
                return false;
            menu = windowStart = now;
            windowCpu = CpuSeconds(pid);
            return false;
        }
        seconds = std::chrono::duration<double>(now - windowStart).count();
        if (!settled) {
            if (seconds < 1.0)
                return false;
            const double cpu = CpuSeconds(pid);
            settled = cpu - windowCpu < 0.1 * seconds;
            // A run that never settles is measured from here all the same.
            settled = settled || std::chrono::duration<double>(now - menu).count() > 30.0;
            windowStart = now;
            windowCpu = cpu;
            return false;
        }
        if (seconds < 5.0)
            return false;
        usedCpu = CpuSeconds(pid) - windowCpu;
        return true;
    };
    const qorvtest::ChildResult run =
        qorvtest::RunChild(QORV_PROGRAM, {"SaveRoot=" + folder.File("saves")}, options);
    ASSERT_TRUE(run.exited && !run.timedOut) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    ASSERT_GE(usedCpu, 0.0) << run.output;
    // A spinning loop uses the whole core; paced frames, even under the
    // sanitizers, a small part of it.
    EXPECT_LT(usedCpu, 0.1 * seconds) << usedCpu << " CPU seconds in " << seconds << " s";
    RecordProperty("cpuSeconds", std::to_string(usedCpu));
}

// With Profiler=1 the frame's update (green) and drawing (orange) bars are
// wide enough to be seen in the picture, each a block of pixels.
TEST(QorvRun, TheProfilerBarsCanBeSeenInThePicture)
{
    qorvtest::TempDir folder;
    // The bars belong to the running game: the frames before the picture let
    // the boot end first, on the calling thread.
    std::string frames;
    for (int frame = 0; frame < 30; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("demo.cmd", frames + "RenderFrame(demo.bmp)\nQuit()\n");
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run =
        qorvtest::RunChild(QORV_PROGRAM,
                           {"Profiler=1", "BootUseThread=0", "GlobalUseThreadLoading=0", "@demo.cmd",
                            "SaveRoot=" + folder.File("saves")},
                           options);
    ASSERT_TRUE(run.exited && !run.timedOut) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string bmp = qorvtest::TempDir::Read(folder.File("demo.bmp"));
    ASSERT_GT(bmp.size(), 54u);
    const auto field = [&bmp](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bmp[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24;
    };
    const uint32_t offset = field(10);
    const uint32_t width = field(18);
    const uint32_t height = field(22);
    const size_t rowBytes = (width * 3 + 3) / 4 * 4;
    ASSERT_GE(bmp.size(), offset + rowBytes * height);
    size_t green = 0;
    size_t orange = 0;
    for (size_t row = 0; row < height; ++row) {
        for (size_t x = 0; x < width; ++x) {
            const size_t at = offset + row * rowBytes + x * 3; // blue, green, red
            const uint8_t b = static_cast<uint8_t>(bmp[at]);
            const uint8_t g = static_cast<uint8_t>(bmp[at + 1]);
            const uint8_t r = static_cast<uint8_t>(bmp[at + 2]);
            green += r < 32 && g > 224 && b < 32;
            orange += r > 224 && g > 96 && g < 160 && b < 32;
        }
    }
    // A bar is at least 12 pixels wide and 14 high.
    EXPECT_GE(green, 12u * 14u);
    EXPECT_GE(orange, 12u * 14u);
}

// Files saved by an editor that writes a UTF-8 byte-order mark and CR LF
// line ends read as without them: the argument file, the command file and
// the input script it names.
TEST(QorvRun, AByteOrderMarkIsSkippedInTheArgumentCommandAndInputFiles)
{
    qorvtest::TempDir folder;
    const std::string mark = "\xEF\xBB\xBF";
    folder.Write("sampleArg.txt",
                 mark + "@demo.cmd InputScript=input.txt\r\nSaveRoot=" + folder.File("saves") + "\r\n");
    folder.Write("demo.cmd", mark + "Animate(0.5)\r\nRenderFrame(demo.bmp)\r\nQuit()\r\n");
    folder.Write("input.txt", mark + "pads 1\r\n0 key 0x1E down\r\n");
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, {}, options);
    ASSERT_TRUE(run.exited && !run.timedOut) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the arguments come from \"sampleArg.txt\" (3 arguments)"), std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File("demo.bmp"))) << run.output;
    EXPECT_EQ(run.output.find("warning:"), std::string::npos) << run.output;
}

// A data root named by the environment is held to the same rule as one
// named by DataRoot=, and the message says where it came from.
TEST(QorvRun, ADataRootFromTheEnvironmentMustExistAndIsNamedWithItsSource)
{
    qorvtest::TempDir folder;
    folder.Write("demo.cmd", kDemo);
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    options.environment = {"QORV_DATA_ROOT=" + folder.File("none")};
    const qorvtest::ChildResult run =
        qorvtest::RunChild(QORV_PROGRAM, {"@demo.cmd", "SaveRoot=" + folder.File("saves")}, options);
    ASSERT_TRUE(run.exited && !run.timedOut) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("error: qorv: the data root \"" + folder.File("none") +
                              "\" (from QORV_DATA_ROOT) does not exist or is not a folder"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("No Error"), std::string::npos) << run.output;
}
