/*
 * Runs PApplication through a window or through FWMain on a recording engine, and checks start-up,
 * the frame loop, input and the order of the shut-down. The engine, its render interface and the
 * application append to one shared list of strings, so calls on different objects can be compared
 * as one sequence. The fixture supplies a fake time counter, the recorders and one such engine and
 * application. PApplication holds one engine for the whole process: making a traced engine
 * installs it and destroying it clears the setting, so tests that make their own put the fixture's
 * back at the end.
 */
#include "app/application/PApplication.h"
#include "app/application/PApplicationEngine.h"
#include "app/debug/PApplicationScript.h"
#include "app/input/FWInputDevice.h"
#include "app/window/FWD3DWindow.h"
#include "app/window/FWMain.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "tests/app/AppTestSupport.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// Adds its termination and its deletion to the shared trace as separate entries, so the exit test
// can tell that both happen and which comes first. The trace is held by reference and has to
// outlive the interface.
class TracedRenderInterface : public Zaviz::PRecordingRenderInterface {
public:
    explicit TracedRenderInterface(Trace& trace) : m_trace(trace) {}
    ~TracedRenderInterface() override { m_trace.push_back("delete render interface"); }
    void terminate() override
    {
        m_trace.push_back("terminate render interface");
        PRecordingRenderInterface::terminate();
    }

private:
    Trace& m_trace;
};

// Stands in for the engine: result fields choose what the calls answer, and the other fields keep
// what the application asked for. Results follow the engine's convention that 0 is success, so a
// test sets a number such as 21 or 13 to play a failure.
class TracedEngine : public PApplicationEngine {
public:
    explicit TracedEngine(Trace& trace) : m_trace(trace) { PApplication::SetEngine(this); }
    ~TracedEngine() override { PApplication::SetEngine(nullptr); }
    int32_t initialise() override
    {
        m_trace.push_back("engine initialise");
        return initialiseResult;
    }
    void terminate() override { m_trace.push_back("engine terminate"); }
    Zaviz::PRenderInterface* createRenderInterface() override
    {
        m_trace.push_back("create render interface");
        // The run that asked for the interface deletes it, as the trace shows. The pointer kept
        // here is for looking at recorded calls and must not be used after the window has closed.
        renderInterface = new TracedRenderInterface(m_trace);
        return renderInterface;
    }
    int32_t bindAllDatabases(Zaviz::PRenderInterface*) override
    {
        m_trace.push_back("bind databases");
        return 0;
    }
    void beginFrame() override { ++frames; }
    void setUseDynamicBuffers(bool use) override { dynamicBuffers = use; }
    bool getUseDynamicBuffers() override { return dynamicBuffers; }
    bool hasProcessBuffer() override { return processBufferExists; }
    int32_t allocateProcessBuffer(uint32_t size) override
    {
        processBufferSizes.push_back(size);
        return allocateResult;
    }
    int32_t renderDatabaseThroughPortals(uint32_t databaseId, Zaviz::PRenderInterface* device, uint32_t width,
                                         uint32_t height, uint32_t passMask) override
    {
        // Recorded among the interface's own calls, so that its place
        // between the scene's begin and end shows.
        if (device == renderInterface)
            renderInterface->RecordCall("renderDatabaseThroughPortals " + std::to_string(databaseId) + " " +
                                        std::to_string(width) + "x" + std::to_string(height) + " " +
                                        std::to_string(passMask));
        return renderResult;
    }
    void releaseAllApplicationHolds() override { m_trace.push_back("release holds"); }
    void unloadAllDatabases() override { m_trace.push_back("unload databases"); }

    int32_t initialiseResult = 0;
    int frames = 0;
    bool dynamicBuffers = false;
    bool processBufferExists = false;
    int32_t allocateResult = 0;
    int32_t renderResult = 0;
    std::vector<uint32_t> processBufferSizes;
    TracedRenderInterface* renderInterface = nullptr;

private:
    Trace& m_trace;
};

// Lets a test decide how each stage of a frame ends, and counts or traces the stages that ran. The
// result fields are read at every call, so they can be changed between frames.
class TestApplication : public PApplication {
public:
    explicit TestApplication(Trace& trace) : m_trace(trace) {}
    bool InitApplication(int32_t count, char** arguments) override
    {
        for (int32_t i = 0; i < count; ++i)
            initArguments.push_back(arguments[i]);
        return true;
    }
    bool Animate() override
    {
        ++animations;
        // Quitting here while also answering false lets a test show that the quit wins and the run
        // is not reported as failed.
        if (quitInAnimate)
            SetQuit();
        return animateResult;
    }
    bool Update() override
    {
        keyDuringUpdate = GetKeyboardLastChangedTo()[uint8_t('q')];
        return updateResult;
    }
    bool Render() override
    {
        ++renders;
        // The base class draws first, so a renderResult of false fails a frame that really was
        // drawn.
        return PApplication::Render() && renderResult;
    }
    // An unpaced run draws its frames even headless (a paced headless run
    // without a command file draws none).
    double GetFramePeriod() const override { return unpaced ? 0.0 : PApplication::GetFramePeriod(); }
    void StartFrame() override
    {
        ++startFrames;
        PApplication::StartFrame();
    }
    bool ExitScene() override
    {
        m_trace.push_back("exit scene");
        return true;
    }
    bool ExitApplication() override
    {
        m_trace.push_back("exit application");
        return true;
    }
    // Writes the two start-up choices that the base class keeps for its subclasses. It has to be
    // called before the run starts, because the buffers are settled before the engine is
    // initialised.
    void ChooseStreaming(bool dynamicBuffers, uint32_t processBufferSize)
    {
        m_useDynamicBuffers = dynamicBuffers;
        m_processBufferSize = processBufferSize;
    }
    std::vector<std::string> initArguments;
    bool animateResult = true;
    bool quitInAnimate = false;
    bool updateResult = true;
    bool renderResult = true;
    bool unpaced = false;
    int animations = 0;
    int renders = 0;
    int startFrames = 0;
    uint8_t keyDuringUpdate = 0;

private:
    Trace& m_trace;
};

struct Fixture : ::testing::Test {
    FakeCounter counter;
    RecordingLog log;
    RecordingPrint print;
    // Declared before the engine and the application because both keep a reference to it; members
    // are destroyed in reverse, so the trace goes after them.
    Trace trace;
    TracedEngine engine{trace};
    TestApplication application{trace};
};

} // namespace

TEST_F(Fixture, StartFrameRunsOnceAndFramesPerSecondAveragesOverMoreThanTwoSeconds)
{
    FWD3DWindow window(0, nullptr, &application);
    ASSERT_TRUE(window.IsInitialised());
    for (int frame = 1; frame <= 5; ++frame) {
        counter.Advance(0.5);
        ASSERT_TRUE(window.Update());
        window.Tick();
        EXPECT_FLOAT_EQ(application.GetLastFrameDuration(), 0.5f);
        // Four frames make 2.0 s, which is not yet more than two seconds; the fifth makes 2.5 s,
        // and 5 frames / 2.5 s gives the 2.0 checked below.
        EXPECT_EQ(application.IsFpsValid(), frame == 5) << "frame " << frame;
    }
    EXPECT_FLOAT_EQ(application.GetFps(), 2.0f);
    EXPECT_EQ(application.startFrames, 1);
    EXPECT_EQ(application.GetFrameCount(), 5u);
    EXPECT_EQ(engine.frames, 5);
    // Five frames but one viewport call: the size did not change, so it is not set again for each
    // frame.
    EXPECT_EQ(engine.renderInterface->CountCalls("setViewport"), 1);
    EXPECT_EQ(engine.renderInterface->GetCalls().front(), "initialize record");
    window.Close();
}

TEST_F(Fixture, EndsOfTheRunAndTheirReports)
{
    struct Case {
        const char* label;
        bool update;
        bool animate;
        bool quitInAnimate;
        bool render;
        const char* line; // null: no failure line
        int status;
    };
    // An update that answers false is an ordinary end with status 0, while a false from Animate or
    // Render is a failure unless the application had already asked to quit.
    const Case cases[] = {
        {"update ends silently", false, true, false, true, nullptr, 0},
        {"quit decided in animate is a normal end", true, false, true, true, nullptr, 0},
        {"animate failure", true, false, false, true, "App failed during Animate", 1},
        {"render failure", true, true, false, false, "App failed during Render", 1},
    };
    for (const Case& c : cases) {
        // The trace comes first because the engine and the application refer to it. All three are
        // made anew for each row, since a finished run leaves its application quitting.
        Trace caseTrace;
        TracedEngine caseEngine(caseTrace);
        TestApplication caseApplication(caseTrace);
        // The log belongs to the fixture and would still hold the failure lines of earlier rows.
        log.lines.clear();
        caseApplication.updateResult = c.update;
        caseApplication.animateResult = c.animate;
        caseApplication.quitInAnimate = c.quitInAnimate;
        caseApplication.renderResult = c.render;
        // A render failure needs frames that are drawn.
        caseApplication.unpaced = !c.render;
        EXPECT_EQ(FWMain(caseApplication, 0, nullptr), c.status) << c.label;
        EXPECT_EQ(Logged(log, "App failed"), c.line != nullptr) << c.label;
        if (c.line) {
            EXPECT_TRUE(Logged(log, c.line)) << c.label;
        }
        EXPECT_TRUE(caseApplication.IsQuitting()) << c.label;
    }
    // The last row's engine cleared the setting when it was destroyed, so the fixture's engine is
    // installed again.
    PApplication::SetEngine(&engine);
}

TEST_F(Fixture, StartUpTurnsOnDynamicBuffersOrMakesAProcessBuffer)
{
    struct Case {
        const char* label;
        bool dynamicBuffers;
        bool bufferExists;
        int32_t allocateResult;
        // The sizes asked for, in order. An empty list means that no allocation was tried, which
        // differs from one that failed.
        std::vector<uint32_t> allocations;
        int status;
    };
    const Case cases[] = {
        {"dynamic buffers need no process buffer", true, false, 0, {}, 0},
        {"without them a process buffer is made", false, false, 0, {1234}, 0},
        {"one already made is kept", false, true, 0, {}, 0},
        {"a buffer that cannot be had ends the start", false, false, 13, {1234}, 1},
    };
    for (const Case& c : cases) {
        Trace caseTrace;
        TracedEngine caseEngine(caseTrace);
        TestApplication caseApplication(caseTrace);
        log.lines.clear();
        caseApplication.ChooseStreaming(c.dynamicBuffers, 1234);
        // Ends the run at its first update, so the row tests the start-up and nothing after it.
        caseApplication.updateResult = false;
        caseEngine.processBufferExists = c.bufferExists;
        caseEngine.allocateResult = c.allocateResult;
        EXPECT_EQ(FWMain(caseApplication, 0, nullptr), c.status) << c.label;
        EXPECT_EQ(caseEngine.dynamicBuffers, c.dynamicBuffers) << c.label;
        EXPECT_EQ(caseEngine.processBufferSizes, c.allocations) << c.label;
        const bool failed = Logged(log, "PApplication::onInit: Unable to allocate process buffer memory");
        EXPECT_EQ(failed, c.status != 0) << c.label;
        if (failed) {
            // An empty trace shows that the buffer is settled before the engine's initialise is
            // called.
            EXPECT_TRUE(caseTrace.empty()) << "the engine is not started after a failed buffer";
        }
    }
    PApplication::SetEngine(&engine);
}

TEST_F(Fixture, TheDefaultRenderDrawsTheApplicationDatabaseThroughPortalsInsideTheScene)
{
    FWD3DWindow window(0, nullptr, &application);
    ASSERT_TRUE(window.IsInitialised());
    Zaviz::PRecordingRenderInterface* device = engine.renderInterface;
    ASSERT_NE(device, nullptr);
    // Runs one frame and returns its scene calls alone. A line is kept when rfind finds the prefix
    // at position 0, so other recorded calls, such as state changes, do not make the comparison
    // brittle.
    auto frameCalls = [&] {
        device->ClearCalls();
        counter.Advance(0.5);
        EXPECT_TRUE(window.Update());
        window.Tick();
        std::vector<std::string> calls;
        for (const std::string& line : device->GetCalls())
            if (line.rfind("beginScene", 0) == 0 || line.rfind("endScene", 0) == 0 ||
                line.rfind("renderDatabase", 0) == 0)
                calls.push_back(line);
        return calls;
    };
    EXPECT_EQ(frameCalls(), (std::vector<std::string>{"beginScene 3", "endScene"})) << "no database";
    application.SetDatabase(7);
    const std::string size =
        std::to_string(application.getWidth()) + "x" + std::to_string(application.getHeight());
    // The pass mask 4294967295 is 2^32 - 1, all 32 bits set, so no pass is left out.
    EXPECT_EQ(frameCalls(),
              (std::vector<std::string>{
                  "beginScene 3", "renderDatabaseThroughPortals 7 " + size + " 4294967295", "endScene"}));
    // A database that cannot be drawn leaves the frame cleared and the run
    // going.
    engine.renderResult = 21;
    // Begin, the failed draw and end: the scene is closed even though the engine answered 21.
    EXPECT_EQ(frameCalls().size(), 3u);
    EXPECT_FALSE(application.IsQuitting());
    // Frames that nobody sees or reads are updated but not drawn.
    engine.renderResult = 0;
    application.SetDrawing(false);
    // Without drawing not even a scene is begun, yet the update and the tick still succeed.
    EXPECT_EQ(frameCalls(), std::vector<std::string>{});
    EXPECT_FALSE(application.IsQuitting());
    window.Close();
}

TEST_F(Fixture, ExitSequenceRunsInOrder)
{
    application.updateResult = false;
    EXPECT_EQ(FWMain(application, 0, nullptr), 0);
    // The scene exits while the render interface is alive, the holds are released before the
    // databases are unloaded, and the engine stops last. Swapping two steps would let a later one
    // use something already gone.
    const Trace expected = {
        "engine initialise",          "create render interface", "bind databases",   "exit scene",
        "terminate render interface", "delete render interface", "exit application", "release holds",
        "unload databases",           "engine terminate"};
    EXPECT_EQ(trace, expected);
}

TEST_F(Fixture, AFailedEngineStartIsReportedAndTheRunFails)
{
    engine.initialiseResult = 21;
    EXPECT_EQ(FWMain(application, 0, nullptr), 1);
    EXPECT_TRUE(Logged(log, "PApplication::onInit: Error initializing ZAVZ with error:"));
    // After a failed initialise neither the creation of an interface nor a terminate follows: an
    // engine that did not start is not stopped.
    EXPECT_EQ(trace, Trace{"engine initialise"});
}

TEST_F(Fixture, TheCommandFileArgumentIsTakenWhereverItStandsAndRemovedBeforeTheApplicationStarts)
{
    qorvtest::TempDir folder;
    const std::string file = folder.Write("run.cmd", "Quit()\n");
    for (const bool first : {true, false}) {
        Trace caseTrace;
        TracedEngine caseEngine(caseTrace);
        TestApplication caseApplication(caseTrace);
        std::string commandArgument = "@" + file;
        char setting[] = "GlobalUseThreadLoading=0";
        char other[] = "@second.cmd"; // only the first command file is played
        // The command file stands first or second. In both cases what remains is the setting
        // followed by "@second.cmd", in that order, which is what the application must receive.
        char* arguments[] = {first ? commandArgument.data() : setting,
                             first ? setting : commandArgument.data(), other};
        EXPECT_EQ(FWMain(caseApplication, 3, arguments), 0) << first;
        EXPECT_EQ(caseApplication.initArguments,
                  (std::vector<std::string>{"GlobalUseThreadLoading=0", "@second.cmd"}))
            << first;
        // The file holds nothing but Quit(), so the run ends before a frame is animated, although
        // StartFrame has run once.
        EXPECT_EQ(caseApplication.animations, 0) << first;
        EXPECT_EQ(caseApplication.startFrames, 1) << first;
    }
    PApplication::SetEngine(&engine);
}

TEST_F(Fixture, AnUnreadableCommandFileEndsTheRunWithItsName)
{
    qorvtest::TempDir folder;
    const std::string missing = folder.File("missing.cmd");
    const std::string unreadable = folder.Write("locked.cmd", "Quit()\n");
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);
    // Removing the permission bits does not stop the superuser from reading, so the locked file is
    // left out when access still succeeds.
    const bool rootReadsAnyway = access(unreadable.c_str(), R_OK) == 0;
    // Three ways of being unreadable: a file that does not exist, a folder, and a file without
    // read permission.
    for (const std::string& name : {missing, folder.Path(), unreadable}) {
        if (name == unreadable && rootReadsAnyway)
            continue;
        Trace caseTrace;
        TracedEngine caseEngine(caseTrace);
        TestApplication caseApplication(caseTrace);
        log.lines.clear();
        std::string argument = "@" + name;
        char setting[] = "RandomSeed=3";
        char* arguments[] = {setting, argument.data()};
        EXPECT_EQ(FWMain(caseApplication, 2, arguments), 1) << name;
        EXPECT_TRUE(Logged(log, "cannot read the command file \"" + name + "\"")) << name;
        // The engine that was started is stopped again; the application
        // itself never started.
        EXPECT_EQ(caseTrace, (Trace{"engine initialise", "engine terminate"})) << name;
        EXPECT_TRUE(caseApplication.initArguments.empty()) << name;
    }
    PApplication::SetEngine(&engine);
}

TEST_F(Fixture, PadGettersAnswerZeroOutsideTheirRanges)
{
    FWD3DWindow window(0, nullptr, &application);
    EXPECT_FLOAT_EQ(application.GetPadAxis(0, 0), 0.0f); // no pad in a headless run
    EXPECT_FLOAT_EQ(application.GetPadAxis(0, 7), 0.0f);
    // Indexes beyond the pads or the axes answer a neutral value: 0 for numbers and null for the
    // stick pointer, so callers of GetPadStick have to check it.
    EXPECT_FLOAT_EQ(application.GetPadAxis(4, 0), 0.0f);
    EXPECT_EQ(application.GetPadStick(-1, 0), nullptr);
    EXPECT_EQ(application.GetPadAnalogButton(9, 0), 0);
    EXPECT_EQ(application.GetPadButtonLastChangedTo(26, 0), 0);
    EXPECT_NE(application.GetMouse(), nullptr);
    EXPECT_TRUE(application.GetMouse()->IsClientRelative());
    window.Close();
}

TEST_F(Fixture, ScriptedInputReachesThePadSticksAndTheEdgeBytes)
{
    qorvtest::TempDir folder;
    // The leading number is the frame in which a line takes effect, counted from 0, so the presses
    // show after the first update and the releases after the second.
    const std::string script = folder.Write("input.txt",
                                            "pads 1\n"
                                            "0 pad0 axis x 20\n"  // inside the 0.1 dead zone
                                            "0 pad0 axis rx 40\n" // right stick x, outside it
                                            "0 pad0 button 2 down\n"
                                            "0 key 0x10 down\n" // Q
                                            "1 pad0 button 2 up\n"
                                            "1 key 0x10 up\n");
    std::string setting = "InputScript=" + script;
    char* arguments[] = {setting.data()};
    FWD3DWindow window(1, arguments, &application);
    ASSERT_TRUE(window.IsInitialised());
    ASSERT_NE(application.GetPad(0), nullptr);

    ASSERT_TRUE(window.Update());
    window.Tick();
    // 20 / 255 is about 0.078, below the dead zone of 0.1, so the axis reads exactly 0.
    EXPECT_FLOAT_EQ(application.GetPadAxis(0, 0), 0.0f);
    // 40 / 255 is about 0.157, outside the dead zone, and comes through without being rescaled.
    EXPECT_NEAR(application.GetPadAxis(2, 0), 40.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(application.GetPadAxis(2, 7), 0.0f);
    // Button 2 of the input script is button 12 for the application; the two numberings differ.
    EXPECT_EQ(application.GetPadButtonLastChangedTo(12, 0), 1);
    // The script names a key code, but the application's key bytes are indexed by character, so
    // 0x10 arrives at 'q'.
    EXPECT_EQ(application.keyDuringUpdate, 1);

    ASSERT_TRUE(window.Update());
    window.Tick();
    EXPECT_EQ(application.GetPadButtonLastChangedTo(12, 0), 0);
    EXPECT_EQ(application.keyDuringUpdate, 0);
    window.Close();
}
