/*
 * Checks the window classes from argument splitting to shutdown, using a headless platform window
 * and D3D9 objects whose pixels can be read back. Constructing an FWD3DWindow creates the device
 * and starts the application. Update then takes the input step, Tick runs a frame and presents it,
 * and Close ends the application before the devices go. Some tests drive those calls by hand,
 * while others let FWMain run the whole sequence and then compare the recorded trace, the exit
 * status or the log. Signal, quit and inactive state are shared by the process, so tests can
 * affect one another through them.
 */
#include "app/application/FWApplication.h"
#include "app/application/PWindowRenderInterface.h"
#include "app/input/FWInputDevice.h"
#include "app/input/FWInputManagerHost.h"
#include "app/window/FWD3DWindow.h"
#include "app/window/FWMain.h"
#include "engine/core/math/Vector4.h"
#include "framework/media/KdInputManagerWin32.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/window/PlatformWindowHeadless.h"
#include "tests/app/AppTestSupport.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// An application that records the window's calls to it.
class TraceApplication : public FWApplication {
public:
    // The window calls this from its constructor, before any Update, so the fields that steer a
    // test must be set before the window is built or FWMain is entered.
    bool onInit(int32_t count, char** arguments) override
    {
        trace.push_back("init");
        for (int32_t i = 0; i < count; ++i)
            seenArguments.push_back(arguments[i]);
        return initResult;
    }
    void onExit() override { trace.push_back("exit"); }
    bool onInputStep() override
    {
        trace.push_back("input");
        // The base class still does the real input step and its answer is passed on, so recording
        // the call does not change how the loop behaves.
        return FWApplication::onInputStep();
    }
    void onIdle() override
    {
        trace.push_back("idle");
        ++frames;
        // The count was raised just before, so the numbers are one-based: with quitAfter at 2, the
        // second idle call asks to quit.
        if (frames == quitAfter)
            SetQuit();
        // raise delivers the signal to the calling thread and returns only after the handler has
        // run, so the request is already in place when this frame ends.
        if (frames == raiseAfter)
            std::raise(raiseSignal);
    }
    void onWindowParametersChanged(const FWWindowParameters& parameters) override
    {
        trace.push_back("parameters " + std::to_string(parameters.width) + "x" +
                        std::to_string(parameters.height));
    }
    std::vector<std::string> trace;
    std::vector<std::string> seenArguments;
    // False stands for an application that refuses to start; the window then closes on its first
    // Update without calling onExit.
    bool initResult = true;
    int frames = 0;
    // Compared for equality with a counter that rises from 1, so -1 is not reached and leaves the
    // ending to a signal, a message or another thread.
    int quitAfter = 2;
    int raiseAfter = -1;
    int raiseSignal = 0;
};

std::vector<std::string> Split(const std::string& line)
{
    // SplitArguments takes writable characters ended by a zero, so the line is copied and
    // terminated here instead of being passed as a const string.
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    std::vector<char*> arguments;
    FWWindow::SplitArguments(text.data(), arguments);
    // The strings are built while text is still alive, because the pointers in arguments may refer
    // into that buffer.
    return std::vector<std::string>(arguments.begin(), arguments.end());
}

// The format is the same for each mode made here, so the lists in the tests differ only in size
// and refresh rate.
D3D9DisplayMode Mode(uint32_t width, uint32_t height, uint32_t refresh = 60)
{
    return {width, height, refresh, D3D9Format::X8R8G8B8};
}

// Changes the working folder for the length of a test.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& path)
    {
        char buffer[4096];
        // getcwd returns null when it fails, for instance when the path does not fit the buffer;
        // the root then serves as the folder to return to.
        m_previous = getcwd(buffer, sizeof buffer) ? buffer : "/";
        // The ASSERT macros contain a return statement and cannot be used in a constructor or
        // destructor, hence EXPECT here and below.
        EXPECT_EQ(chdir(path.c_str()), 0);
    }
    ~ScopedWorkingFolder() { EXPECT_EQ(chdir(m_previous.c_str()), 0); }

private:
    std::string m_previous;
};

} // namespace

TEST(FWWindowArguments, SplittingTable)
{
    struct Case {
        const char* label;
        const char* line;
        std::vector<std::string> expected;
    };
    // Runs of separators count as one, so "\r\n" adds no empty argument; only a pair of quotes can
    // produce one. An opening quote also ends the word before it, which is why word"a pair" gives
    // two arguments without a space between them.
    const Case cases[] = {
        {"quoted middle", "one \"two words\" three", {"one", "two words", "three"}},
        {"tabs separate", "one\ttwo\tthree", {"one", "two", "three"}},
        {"newlines separate", "one\ntwo\r\nthree\n", {"one", "two", "three"}},
        {"word then quoted pair", "word\"a pair\"", {"word", "a pair"}},
        {"unclosed quote runs to the end", "a \"b c", {"a", "b c"}},
        {"empty quotes give an empty argument", "\"\" x", {"", "x"}},
        {"only separators", " \t\n ", {}},
        {"command file and settings",
         "@run.cmd GlobalUseThreadLoading=0",
         {"@run.cmd", "GlobalUseThreadLoading=0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.expected) << c.label;
}

TEST(FWWindowArguments, TheArgumentFileReplacesTheCommandLineAndIsLogged)
{
    qorvtest::TempDir folder;
    folder.Write("args.txt", "@from-file.cmd\nKey=Value\n");
    // Declared after the temporary folder and so destroyed before it: the process has left the
    // folder by the time the folder's own destructor runs.
    ScopedWorkingFolder here(folder.Path());
    RecordingLog log;
    TraceApplication application;
    // The name is relative, so it is found only because the working folder was changed above.
    std::snprintf(application.GetSettings().argumentFile, 256, "args.txt");
    char first[] = "@command-line.cmd";
    char* arguments[] = {first};
    FWD3DWindow window(1, arguments, &application);
    // The argument given on the command line must be absent: the file's contents take its place
    // and are not appended to it.
    EXPECT_EQ(application.seenArguments, (std::vector<std::string>{"@from-file.cmd", "Key=Value"}));
    EXPECT_TRUE(Logged(log, "args.txt"));
    window.Close();
}

TEST(FWD3DWindowDisplayMode, ChoiceOverModeLists)
{
    struct Case {
        const char* label;
        D3D9DisplayMode current;
        std::vector<D3D9DisplayMode> modes;
        bool found;
        int32_t width;
        int32_t height;
        const char* logged;
    };
    // A mode must cover 1280 x 720, match the render ratio and run at the current refresh rate. In
    // the second case 1280 x 720 wins although it is listed third, after 1600 x 900; 1366 x 768 is
    // not exactly 16:9 and 2000 x 900 is too wide. When no mode is large enough, the widest
    // smaller one of the right ratio is taken, so 1024 x 576 beats 960 x 540.
    const Case cases[] = {
        {"desktop large enough", Mode(1920, 1080), {Mode(1280, 720)}, true, 1920, 1080, "is compatible"},
        {"first larger kept mode",
         Mode(1024, 576),
         {Mode(1600, 900), Mode(1366, 768), Mode(1280, 720), Mode(2000, 900)},
         true,
         1280,
         720,
         "select display mode : w:1280 h:720"},
        {"wrong refresh and ratio skipped",
         Mode(1024, 576),
         {Mode(1280, 720, 75), Mode(1280, 1024), Mode(1600, 900)},
         true,
         1600,
         900,
         "select display mode : w:1600 h:900"},
        {"widest smaller mode",
         Mode(800, 450),
         {Mode(960, 540), Mode(1024, 576)},
         true,
         1024,
         576,
         "trying to find a smaller resolution"},
        {"nothing fits",
         Mode(800, 450),
         {Mode(800, 600)},
         false,
         0,
         0,
         "cannot find a compatible display mode"},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        D3D9Object* direct3D = D3D9Object::Create();
        direct3D->SetCurrentMode(c.current);
        direct3D->SetModes(c.modes);
        // Starting at -1 shows that the outputs are written even on failure, where the last case
        // expects both to be 0.
        int32_t width = -1;
        int32_t height = -1;
        EXPECT_EQ(FWD3DWindow::ChooseDisplayMode(*direct3D, 1280, 720, width, height), c.found) << c.label;
        EXPECT_EQ(width, c.width) << c.label;
        EXPECT_EQ(height, c.height) << c.label;
        EXPECT_TRUE(Logged(log, c.logged)) << c.label;
        direct3D->Release();
    }
}

TEST(FWD3DWindowDisplayMode, ModesTheHardwareRefusesAreNotKept)
{
    RecordingLog log;
    D3D9Object* direct3D = D3D9Object::Create();
    direct3D->SetCurrentMode(Mode(800, 450));
    direct3D->SetModes({Mode(1280, 720), Mode(1920, 1080)});
    // 1280 x 720 would win on size alone, so refusing just that width forces the choice on to 1920
    // x 1080.
    direct3D->SetFullScreenAcceptance([](const D3D9DisplayMode& mode) { return mode.width != 1280; });
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(FWD3DWindow::ChooseDisplayMode(*direct3D, 1280, 720, width, height));
    EXPECT_EQ(width, 1920);
    direct3D->Release();
}

TEST(FWD3DWindowLetterbox, KeepsTheRenderRatioCentred)
{
    struct Case {
        int32_t clientWidth, clientHeight;
        D3D9Rect expected;
    };
    // The picture is scaled to fit and the spare space is halved: 1280 x 1024 leaves 1024 - 720 =
    // 304 rows, so the top is 152 and the bottom 872. For 720 x 1280 the height is 720 * 720 /
    // 1280 = 405 and the half margin 437.5 becomes 437. The bottom is then 1280 - 437 = 843, which
    // makes the box 406 rows high.
    const Case cases[] = {
        {1280, 1024, {0, 152, 1280, 872}},
        {1280, 720, {0, 0, 1280, 720}},
        {1920, 1200, {0, 60, 1920, 1140}},
        // Wider than the render ratio: full height, centred width.
        {1920, 720, {320, 0, 1600, 720}},
        {2000, 900, {200, 0, 1800, 900}},
        // Taller: full width, centred height.
        {720, 1280, {0, 437, 720, 843}},
    };
    for (const Case& c : cases) {
        const D3D9Rect rect = FWD3DWindow::ComputeLetterbox(1280, 720, c.clientWidth, c.clientHeight);
        EXPECT_EQ(rect.left, c.expected.left);
        EXPECT_EQ(rect.top, c.expected.top) << c.clientWidth << "x" << c.clientHeight;
        EXPECT_EQ(rect.right, c.expected.right);
        EXPECT_EQ(rect.bottom, c.expected.bottom);
    }
}

TEST(FWD3DWindow, VerticalSyncPresentsAtIntervalOneAndNamesTheAskedInterval)
{
    RecordingLog log;
    TraceApplication application;
    // Parameters are set before the window is built, because the constructor creates the device
    // from them.
    application.GetWindowParameters().verticalSync = true;
    application.GetWindowParameters().presentInterval = 2;
    FWD3DWindow window(0, nullptr, &application);
    ASSERT_TRUE(window.HasDevice());
    // The device gets interval One although 2 was asked for; the asked number survives only in the
    // log line checked next.
    EXPECT_EQ(window.GetDevice()->GetPresentParameters().presentInterval, D3D9PresentInterval::One);
    EXPECT_TRUE(Logged(log, "the presentation interval 2 is NOT supported"));
    window.Close();
}

TEST(FWD3DWindow, FullScreenWithoutAModeFallsBackToTheRenderSize)
{
    RecordingLog log;
    TraceApplication application;
    application.GetWindowParameters().fullScreen = true;
    D3D9Object* direct3D = D3D9Object::Create();
    direct3D->SetCurrentMode(Mode(800, 450));
    // With an empty list and an 800 x 450 desktop there is neither a larger nor a smaller mode to
    // pick, so the choice must fail.
    direct3D->SetModes({});
    FWD3DWindow window(0, nullptr, &application, nullptr, direct3D);
    EXPECT_EQ(window.GetClientWidth(), 1280);
    EXPECT_EQ(window.GetClientHeight(), 720);
    // The cast holds because no platform window was passed in and the default one is headless
    // here.
    auto* headless = static_cast<PlatformWindowHeadless*>(window.GetPlatformWindow());
    EXPECT_TRUE(headless->GetCreateInfo().popup);
    EXPECT_EQ(headless->GetCreateInfo().title, "Sample Framework (D3D)");
    window.Close();
}

TEST(FWMainLoop, UpdateThenTickUntilQuitThenCloseInOrder)
{
    FakeCounter counter;
    RecordingLog log;
    TraceApplication application;
    application.quitAfter = 2;
    EXPECT_EQ(FWMain(application, 0, nullptr), 0);
    // SetQuit in the second idle call takes effect only on the next pass, after that pass has
    // taken its input step. That is why a third "input" appears with no "idle" behind it.
    EXPECT_EQ(application.trace, (std::vector<std::string>{"init", "parameters 1280x720", "input", "idle",
                                                           "input", "idle", "input", "exit"}));
}

TEST(FWMainLoop, AQuitSignalClosesTheWindowInOrderAndEndsTheRunCleanly)
{
    // The application never quits by itself: only the signal ends the run.
    for (const int signal : {SIGTERM, SIGINT}) {
        FakeCounter counter;
        RecordingLog log;
        TraceApplication application;
        application.quitAfter = -1;
        application.raiseAfter = 3;
        application.raiseSignal = signal;
        EXPECT_EQ(FWMain(application, 0, nullptr), 0) << signal;
        // The signal is raised inside frame 3 and no fourth frame may start, so the count shows
        // that the loop reacts on the very next pass.
        EXPECT_EQ(application.frames, 3) << signal;
        EXPECT_EQ(application.trace.back(), "exit") << signal;
        EXPECT_EQ(std::count(application.trace.begin(), application.trace.end(), "exit"), 1) << signal;
        // The first line tells a user of the headless window how to end it.
        ASSERT_FALSE(log.lines.empty());
        EXPECT_NE(log.lines.front().find("headless"), std::string::npos);
        EXPECT_NE(log.lines.front().find("SIGTERM"), std::string::npos);
        // The loop gives the signal back once it ends.
        struct sigaction now = {};
        // A null new action makes sigaction a pure query, so the check does not alter the handler
        // it reads.
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

// A worker that stays blocked (as one in a system call that never returns)
// and that the application's exit joins. It gives up after a minute, so that
// a run the watchdog fails to end fails the test instead of hanging it.
class BlockedWorkerApplication : public TraceApplication {
public:
    bool onInit(int32_t count, char** arguments) override
    {
        // Nothing sets the promise, so the wait lasts until its time limit. get_future may be
        // called once per promise, which allows one onInit per object.
        m_worker = std::thread([this] { m_never.get_future().wait_for(std::chrono::minutes(1)); });
        return TraceApplication::onInit(count, arguments);
    }
    void onExit() override
    {
        // Recorded before the join, since the join can block for as long as the worker does.
        TraceApplication::onExit();
        m_worker.join();
    }

private:
    // Declared before the thread, so the promise is destroyed after it and outlives the thread
    // object that uses it.
    std::promise<void> m_never;
    std::thread m_worker;
};

TEST(FWMainLoopDeathTest, AQuitSignalEndsTheRunWithStatusZeroWhileAWorkerIsBlocked)
{
    // The threadsafe style runs the test program again for the child process instead of only
    // forking, which matters because the statement below starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so the short grace period does not leak into the other
    // tests. Status 0 together with the message on stderr means the run was ended while onExit was
    // stuck in its join; status 3 means that FWMain returned after the worker gave up.
    EXPECT_EXIT(
        {
            FWSetQuitGrace(50);
            BlockedWorkerApplication application;
            application.quitAfter = -1;
            application.raiseAfter = 2;
            application.raiseSignal = SIGTERM;
            FWMain(application, 0, nullptr);
            // Reached only when the blocked worker gave up.
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "a worker is blocked");
}

TEST(FWMainLoop, AQuitRequestFromAnotherThreadEndsTheRun)
{
    class Requester : public TraceApplication {
    public:
        void onIdle() override
        {
            TraceApplication::onIdle();
            // The thread is joined at once, so the request has been made before the second idle
            // call returns and the frame count is exactly 2.
            if (frames == 2)
                std::thread(FWRequestQuit).join();
        }
    };
    FakeCounter counter;
    RecordingLog log;
    Requester application;
    application.quitAfter = -1;
    EXPECT_EQ(FWMain(application, 0, nullptr), 0);
    EXPECT_EQ(application.frames, 2);
    // The request flag is still set after FWMain has returned; it belongs to the process and not
    // to the window.
    EXPECT_TRUE(FWIsQuitRequested());
    EXPECT_EQ(application.trace.back(), "exit");
}

TEST(FWMainLoop, AFailedInitClosesOnTheFirstUpdateWithoutExitAndFails)
{
    RecordingLog log;
    TraceApplication application;
    application.initResult = false;
    application.SetFailed();
    EXPECT_EQ(FWMain(application, 0, nullptr), 1);
    // Neither the parameter callback nor onExit is recorded: an application that did not start is
    // not told to end.
    EXPECT_EQ(application.trace, (std::vector<std::string>{"init"}));
}

TEST(FWMainLoop, WithoutADeviceTheApplicationIsNotStartedAndTheRunFails)
{
    RecordingLog log;
    TraceApplication application;
    D3D9Object* direct3D = D3D9Object::Create();
    // The failure is arranged before FWMain, because the device is created while the window is
    // being constructed.
    direct3D->SetDeviceCreationFails(true);
    EXPECT_EQ(FWMain(application, 0, nullptr, nullptr, direct3D), 1);
    EXPECT_TRUE(application.trace.empty());
}

TEST(FWMainLoop, TheCloseMessageEndsTheRun)
{
    RecordingLog log;
    TraceApplication application;
    application.quitAfter = -1;
    auto* headless = new PlatformWindowHeadless();
    PlatformWindowMessage close;
    close.kind = PlatformWindowMessageKind::Close;
    // Posted before the loop exists, so the message is already waiting when FWMain first reads the
    // queue.
    headless->Post(close);
    EXPECT_EQ(FWMain(application, 0, nullptr, headless), 0);
    EXPECT_EQ(application.trace.back(), "exit");
}

TEST(FWD3DWindow, CloseEndsTheApplicationBeforeFreeingTheDevicesAndTheWindow)
{
    // What the application still finds when its onExit runs.
    class ExitWatcher : public TraceApplication {
    public:
        void onExit() override
        {
            TraceApplication::onExit();
            auto* window = static_cast<FWD3DWindow*>(FWWindow::GetInstance());
            // Looked up during the callback, since after Close the same lookup gives null and the
            // device is gone.
            keyboardAtExit = FWInputDevice::Find(FWInputDevice::kKeyboard, 0) != nullptr;
            deviceAtExit = window && window->HasDevice();
        }
        bool keyboardAtExit = false;
        bool deviceAtExit = false;
    };
    RecordingLog log;
    ExitWatcher application;
    FWD3DWindow window(0, nullptr, &application);
    window.Close();
    // A second Close must do nothing; the trace below would otherwise hold "exit" twice.
    window.Close();
    EXPECT_EQ(application.trace, (std::vector<std::string>{"init", "parameters 1280x720", "exit"}));
    EXPECT_TRUE(application.keyboardAtExit);
    EXPECT_TRUE(application.deviceAtExit);
    EXPECT_EQ(FWInputDevice::Find(FWInputDevice::kKeyboard, 0), nullptr);
    EXPECT_FALSE(window.HasDevice());
    EXPECT_FALSE(window.IsRunning());
    // The destroyed window has posted the quit message that ends the loop.
    PlatformWindow* platform = window.GetPlatformWindow();
    PlatformWindowMessage message;
    // Drains the queue and leaves in message the last one read, which must be the quit message.
    while (platform->PeekMessage() && platform->GetMessage(message)) {
    }
    EXPECT_EQ(message.kind, PlatformWindowMessageKind::Quit);
}

TEST(FWD3DWindow, ADeviceLostPresentStopsPresentingWhileFramesRun)
{
    FakeCounter counter;
    RecordingLog log;
    TraceApplication application;
    application.quitAfter = -1;
    FWD3DWindow window(0, nullptr, &application);
    ASSERT_TRUE(window.Update());
    window.Tick();
    EXPECT_EQ(window.GetDevice()->GetPresentCount(), 1u);
    window.GetDevice()->InjectDeviceLost();
    // The loss is noticed by the present of this tick, so the frame itself still runs and is
    // counted.
    window.Tick();
    EXPECT_TRUE(window.IsDeviceLost());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(window.Update());
        window.Tick();
    }
    // One tick before the loss, one that meets it and three after it make 5 frames, while the
    // present count stays at 1.
    EXPECT_EQ(application.frames, 5);
    EXPECT_EQ(window.GetDevice()->GetPresentCount(), 1u);
    // Counts exact matches, so a line repeated on each later frame would show up as more than 1.
    int lostLines = 0;
    for (const std::string& line : log.lines)
        lostLines += line == "FWD3DWindow: the device is lost";
    EXPECT_EQ(lostLines, 1);
    window.Close();
}

TEST(FWD3DWindow, PresentLetterboxesTheRenderSurfaceIntoTheBackBuffer)
{
    RecordingLog log;
    TraceApplication application;
    FWD3DWindow window(0, nullptr, &application);
    window.Resize(1280, 1024);
    EXPECT_EQ(window.GetWindowParameters().width, 1280); // the view keeps the render size
    EXPECT_EQ(window.GetWindowParameters().height, 720);
    EXPECT_EQ(window.GetLetterbox().top, 152);
    FWD3DWindowRecord* record = window.GetWindowRecord();
    window.GetDevice()->ColorFill(record->colourSurface, nullptr, 0xFF336699u);
    window.Present();
    const D3D9Surface* front = window.GetDevice()->GetFrontBuffer();
    ASSERT_EQ(front->GetHeight(), 1024u);
    // The box covers rows 152 to 871, so row 100 lies in the upper band, row 500 in the picture
    // and row 900 in the lower band.
    EXPECT_EQ(front->GetPixel(10, 100), 0xFF000000u);
    EXPECT_EQ(front->GetPixel(10, 500), 0xFF336699u);
    EXPECT_EQ(front->GetPixel(10, 900), 0xFF000000u);
    EXPECT_EQ(record->presented, 1);
    window.Close();
}

// The window shows the picture between bands when the user gives it another
// shape: the mouse is read over the picture, whose edges are -1 and 1.
TEST(FWD3DWindow, TheMouseIsReadOverThePictureBetweenTheBands)
{
    // A window the user has made 1280 x 1024.
    class TallWindow : public PlatformWindowHeadless {
    public:
        // Reports the same size that is passed to Resize below, so the platform window and the
        // letterbox agree on the client area.
        void GetClientSize(int32_t& width, int32_t& height) const override
        {
            width = 1280;
            height = 1024;
        }
    };
    RecordingLog log;
    qorvtest::TempDir folder;
    // The number at the start of a line is the update on which it applies. With the box top at
    // 152, (640, 152) maps to x = 0, y = 1. For (960, 692), x is 960 / 1280 = 0.75 across, giving
    // 0.5, and y is (692 - 152) / 720 = 0.75 down, giving -0.5.
    const std::string script = folder.Write("input.txt", "0 mouse move 640 152\n1 mouse move 960 692\n");
    std::string setting = "InputScript=" + script;
    // The list starts with the setting itself and no program name. It points into the string
    // above, which must therefore outlive its use.
    char* arguments[] = {setting.data()};
    TraceApplication application;
    application.quitAfter = -1;
    FWD3DWindow window(1, arguments, &application, new TallWindow());
    window.Resize(1280, 1024);
    ASSERT_EQ(window.GetLetterbox().top, 152);
    FWInputManagerHost host;
    KdInputManager::SetHost(&host);
    auto* input = new KdInputManagerWin32();
    input->Init();
    struct Case {
        float x, y;
        const char* label;
    } const cases[] = {{0.0f, 1.0f, "the middle of the picture's top edge"},
                       {0.5f, -0.5f, "three quarters across, three quarters down"}};
    for (const Case& c : cases) {
        // Order matters: the window's Update plays the next script line, and only then can the
        // input manager read the new position.
        ASSERT_TRUE(window.Update());
        input->Update();
        // 9 lies outside the range -1 to 1, so a call that leaves the outputs untouched fails the
        // comparison.
        float x = 9.0f;
        float y = 9.0f;
        input->GetMousePosition(x, y, 1280.0f, 720.0f);
        EXPECT_FLOAT_EQ(x, c.x) << c.label;
        EXPECT_FLOAT_EQ(y, c.y) << c.label;
    }
    delete input;
    // The host is a local object, so the static pointer to it is cleared before the object goes
    // out of scope.
    KdInputManager::SetHost(nullptr);
    window.Close();
}

TEST(FWD3DWindow, AtTheRenderSizeThePresentedFrameIsThePictureItself)
{
    RecordingLog log;
    TraceApplication application;
    FWD3DWindow window(0, nullptr, &application);
    D3D9Surface* colour = window.GetWindowRecord()->colourSurface;
    // Gives each pixel it sets its own colour: y stays below 720 and fits under bit 12, while x
    // shifted by 12 stays below the alpha byte. A shifted or scaled copy would therefore not
    // compare equal.
    for (uint32_t y = 0; y < 720; y += 7)
        for (uint32_t x = 0; x < 1280; x += 3)
            colour->SetPixel(x, y, 0xFF000000u | x << 12 | y);
    // The second round shows that a present copies the surface afresh, because one pixel is
    // changed between the two.
    for (int frame = 0; frame < 2; ++frame) {
        window.Present();
        const D3D9Surface* front = window.GetDevice()->GetFrontBuffer();
        ASSERT_EQ(front->GetWidth(), 1280u);
        ASSERT_EQ(front->GetHeight(), 720u);
        for (uint32_t y = 0; y < 720; ++y)
            for (uint32_t x = 0; x < 1280; ++x)
                ASSERT_EQ(front->GetPixel(x, y), colour->GetPixel(x, y)) << x << "," << y;
        colour->SetPixel(0, 0, 0xFFFFFFFFu); // the next present shows the change
    }
    window.Close();
}

TEST(FWD3DWindow, AWideClientShowsThePictureBetweenBlackBands)
{
    RecordingLog log;
    TraceApplication application;
    FWD3DWindow window(0, nullptr, &application);
    window.Resize(1920, 720);
    const D3D9Rect& box = window.GetLetterbox();
    EXPECT_EQ(box.left, 320);
    EXPECT_EQ(box.right, 1600);
    FWD3DWindowRecord* record = window.GetWindowRecord();
    window.GetDevice()->ColorFill(record->colourSurface, nullptr, 0xFF336699u);
    window.Present();
    const D3D9Surface* front = window.GetDevice()->GetFrontBuffer();
    ASSERT_EQ(front->GetWidth(), 1920u);
    // The right edge of the box is exclusive: 1599 is the last picture column and 1600 already
    // belongs to the band. Checking both sides of each edge catches an error of one column.
    for (const uint32_t y : {0u, 360u, 719u}) {
        EXPECT_EQ(front->GetPixel(319, y), 0xFF000000u) << y;
        EXPECT_EQ(front->GetPixel(320, y), 0xFF336699u) << y;
        EXPECT_EQ(front->GetPixel(1599, y), 0xFF336699u) << y;
        EXPECT_EQ(front->GetPixel(1600, y), 0xFF000000u) << y;
    }
    window.Close();
}

TEST(FWD3DWindow, ActivationSetsTheInactiveFlag)
{
    RecordingLog log;
    TraceApplication application;
    FWD3DWindow window(0, nullptr, &application);
    PlatformWindow* platform = window.GetPlatformWindow();
    PlatformWindowMessage activate;
    activate.kind = PlatformWindowMessageKind::Activate;
    activate.active = false;
    platform->DispatchMessage(activate);
    EXPECT_TRUE(FWWindow::IsInactive());
    EXPECT_TRUE(static_cast<PlatformWindowHeadless*>(platform)->IsMinimised());
    activate.active = true;
    platform->DispatchMessage(activate);
    // The flag is static and so shared by later tests; this step also leaves it in its active
    // state.
    EXPECT_FALSE(FWWindow::IsInactive());
    window.Close();
}

TEST(FWD3DWindow, TheInputScriptSettingFeedsTheDevices)
{
    FakeCounter counter;
    RecordingLog log;
    qorvtest::TempDir folder;
    // The first line makes pad 0 exist, and the second presses its button on update 1. The first
    // Update below is number 0, so the button is still up after it.
    const std::string script = folder.Write("input.txt", "pads 1\n1 pad0 button 2 down\n");
    std::string setting = "InputScript=" + script;
    char* arguments[] = {setting.data()};
    TraceApplication application;
    application.quitAfter = -1;
    FWD3DWindow window(1, arguments, &application);
    FWInputDevice* pad = FWInputDevice::Find(FWInputDevice::kPad, 0);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(window.Update());
    EXPECT_EQ(pad->IsDown(12), 0);
    ASSERT_TRUE(window.Update());
    EXPECT_EQ(pad->IsDown(12), 1);
    window.Close();
}

TEST(FWD3DWindow, ABadInputScriptIsToldAndLeavesTheDefaultDevices)
{
    RecordingLog log;
    qorvtest::TempDir folder;
    // The press names pad 0 without the "pads" line that would create it, so the script is refused
    // as a whole and the keyboard stays.
    const std::string script = folder.Write("input.txt", "1 pad0 button 2 down\n");
    std::string setting = "InputScript=" + script;
    char* arguments[] = {setting.data()};
    TraceApplication application;
    FWD3DWindow window(1, arguments, &application);
    EXPECT_EQ(FWInputDevice::Find(FWInputDevice::kPad, 0), nullptr);
    EXPECT_NE(FWInputDevice::Find(FWInputDevice::kKeyboard, 0), nullptr);
    EXPECT_TRUE(Logged(log, "input script"));
    window.Close();
}

TEST(PWindowRenderInterface, ClearsTheWindowSurfaceAndReadsItBottomRowFirst)
{
    RecordingLog log;
    TraceApplication application;
    application.GetWindowParameters().displayType = 0;
    application.GetWindowParameters().width = 2;
    application.GetWindowParameters().height = 2;
    FWD3DWindow window(0, nullptr, &application);
    PWindowRenderInterface renderInterface;
    renderInterface.initialize(window.GetWindowRecord());
    renderInterface.setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(renderInterface.beginScene(3));
    D3D9Surface* surface = window.GetWindowRecord()->colourSurface;
    EXPECT_EQ(surface->GetPixel(1, 1), 0xFF0000FFu);
    surface->SetPixel(0, 0, 0xFFFF0000u); // top-left red
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    ASSERT_EQ(renderInterface.getFramebufferReadSize(width, height, pitch), 0);
    // Two by two pixels at three bytes each give 12 bytes, which is also what pitch * height must
    // come to for the comparison below.
    ASSERT_EQ(width * height * 3, 12u);
    std::vector<uint8_t> pixels(pitch * height);
    ASSERT_EQ(renderInterface.readFramebuffer(pixels.data()), 0);
    // Bytes are in red, green, blue order. The first six are the blue bottom row; the top row
    // follows with its red left pixel, then blue.
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255}));
    window.Close();
}

TEST(PWindowRenderInterface, DebugDrawsAreRasterisedIntoTheWindowSurface)
{
    RecordingLog log;
    TraceApplication application;
    application.GetWindowParameters().displayType = 0;
    application.GetWindowParameters().width = 4;
    application.GetWindowParameters().height = 2;
    FWD3DWindow window(0, nullptr, &application);
    PWindowRenderInterface renderInterface;
    renderInterface.initialize(window.GetWindowRecord());
    renderInterface.setViewport(0, 0, 4, 2);
    renderInterface.setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(renderInterface.beginScene(3));
    // The left half red; then the right half in half-transparent white,
    // blended over the blue.
    const Vector4 red = Vector4::constructXYZW(1.0f, 0.0f, 0.0f, 1.0f);
    const Vector4 mist = Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 0.5f);
    // In clip space x runs from -1 to 1 over 4 columns, so the quad from -1 to 0 fills columns 0
    // and 1 and the other fills 2 and 3.
    const Vector4 left[4] = {Vector4::constructXYZW(-1, -1, 0, 1), Vector4::constructXYZW(0, -1, 0, 1),
                             Vector4::constructXYZW(0, 1, 0, 1), Vector4::constructXYZW(-1, 1, 0, 1)};
    const Vector4 right[4] = {Vector4::constructXYZW(0, -1, 0, 1), Vector4::constructXYZW(1, -1, 0, 1),
                              Vector4::constructXYZW(1, 1, 0, 1), Vector4::constructXYZW(0, 1, 0, 1)};
    const Vector4 reds[4] = {red, red, red, red};
    const Vector4 mists[4] = {mist, mist, mist, mist};
    EXPECT_EQ(renderInterface.debugDrawColored(Zaviz::PRenderInterface::kPrimitiveQuads, left, reds, nullptr,
                                               4, nullptr),
              0);
    EXPECT_EQ(renderInterface.debugDrawColoredTextured(Zaviz::PRenderInterface::kPrimitiveQuads, right, mists,
                                                       nullptr, nullptr, nullptr, 4),
              0);
    D3D9Surface* surface = window.GetWindowRecord()->colourSurface;
    for (uint32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(surface->GetPixel(0, y) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(surface->GetPixel(1, y) & 0xFFFFFF, 0xFF0000u);
        // White at half alpha over blue gives 0.5 in red and green, stored as 0x80, and 0.5 + 0.5
        // = 1 in blue, stored as 0xFF. The mask leaves alpha out of the comparison.
        EXPECT_EQ(surface->GetPixel(3, y) & 0xFFFFFF, 0x8080FFu);
    }
    EXPECT_EQ(renderInterface.GetDrawCount(), 2u);

    // Indices are checked against the vertices the arrays hold: three of
    // the four are drawn, and an index past them refuses the draw.
    const uint32_t three[3] = {1, 2, 3};
    const uint32_t past[3] = {1, 2, 4};
    EXPECT_EQ(renderInterface.debugDrawColored(Zaviz::PRenderInterface::kPrimitiveTriangles, left, reds,
                                               three, 3, nullptr, 4),
              0);
    EXPECT_EQ(renderInterface.debugDrawColored(Zaviz::PRenderInterface::kPrimitiveTriangles, left, reds, past,
                                               3, nullptr, 4),
              5);
    // The indices that were accepted above are refused here, where the only count given is 3: that
    // fits a limit of 3 vertices, with index 3 just past the end.
    EXPECT_EQ(renderInterface.debugDrawColoredTextured(Zaviz::PRenderInterface::kPrimitiveTriangles, left,
                                                       reds, nullptr, nullptr, three, 3),
              5);
    // Only the accepted indexed draw was added to the earlier 2; the two refused ones are not
    // counted.
    EXPECT_EQ(renderInterface.GetDrawCount(), 3u);
    window.Close();
}
