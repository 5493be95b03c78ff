// The game area: its save files through a desktop save manager on a
// temporary root, its life in a context tree (play time, closing when on
// top, loading again or stopping) and the developer shortcut.
#include "app/areas/CAreaGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGameNatives.h"
#include "app/episode/CEpisode.h"
#include "app/episode/CEpisodeServices.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdTimer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSString.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "platform/os/ErrorCode.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/app/saveload/SaveLoadTestSupport.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/framework/script/PackFixture.h"
#include "tests/framework/script/ScriptFixture.h"

namespace {

namespace error = qorv::os::error;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty vector, because the iterator of a failed stream
    // is at its end from the start.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    // Truncating keeps no tail of the old file when the new content is shorter.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The status of episode 0 as "AREAGAME.SAV" holds it; -1 when unreadable.
int StoredStatus(Bytes bytes)
{
    KdSerializer serializer(4, 4, 0, 16);
    // A refused buffer, a missing section, a missing object and a missing field all end in -1, so
    // a test that expects 0 or 1 also proves that the file is well formed.
    if (serializer.BeginRead(bytes.data(), uint32_t(bytes.size())) != 1)
        return -1;
    KdSerializerSection* section = serializer.FindSection("AreaGame");
    KdSerializerObject* object = section ? section->FindObject("") : nullptr;
    bool status = false;
    if (!object || !object->ReadBool("EpisodeStatusData0", status))
        return -1;
    return status ? 1 : 0;
}

// A notepad whose section holds more objects than an episode save can.
class OversizedNotepad : public CEpisodeServices {
public:
    // The object makes itself the installed services for as long as it lives, so declaring one in
    // a test is enough to change what the next save writes.
    OversizedNotepad() { Install(this); }
    ~OversizedNotepad() override { Install(nullptr); }
    void ResetPart(Part) override {}
    bool SavePart(Part part, KdSerializer& serializer) override
    {
        const char* const names[] = {"Item", "Notepad", "InfoMonitor"};
        // Just the notepad gets objects, 1100 of them. The other two parts get an empty section,
        // so a save that fails does so because of the notepad. The index into the names relies on
        // the parts being numbered in this order.
        const uint32_t count = part == kNotepad ? 1100 : 0;
        KdSerializerSection* section = serializer.BeginSection(names[part], count);
        // A null section skips the loop and makes the result false, as a refused object does, so
        // both kinds of overflow reach the caller as a failure.
        for (uint32_t index = 0; section && index < count; ++index) {
            if (!section->AddObject("Page"))
                return false;
        }
        return section != nullptr;
    }
    void LoadPart(Part, KdSerializer&) override {}
    const char* GetCurrentWorldId() override { return ""; }
    const char* GetCurrentViewId() override { return ""; }
};

// Builds the game area over a temporary data root and a temporary save root, and gives the tests
// two ways to drive it: RunJob wraps a storage job in the area's own callbacks, and Frame steps
// the context tree. The loading thread and the load screen are off, so a load is done within the
// frames a test runs unless it turns the thread on.
class CAreaGameTest : public ContextTreeTest {
protected:
    CAreaGameTest()
    {
        // The pack holds one empty class and is on disk before the area is created, so that a load
        // has a script pack to read.
        const Bytes pack = qorvtest::AssemblePack("class A\nend\n");
        m_data.WriteFile("Scenario/Pack/GameR.sccb", std::string(pack.begin(), pack.end()));
        CreateAreaGame();
        game = CAreaGame::GetInstance();
        game->Init();
        game->SetUseLoadThread(false);
        game->SetShowLoadScreen(false);
    }
    // A destructor's body runs before the members are destroyed, so the area goes while the data
    // root, the save manager and the clock still exist.
    ~CAreaGameTest() override { DestroyAreaGame(); }

    // Runs one storage job with the game's callbacks, as the save/load
    // context does; a question (a failed write) is left unanswered.
    bool RunJob(int32_t mode, CContextSaveLoad::Callback begin, CContextSaveLoad::Callback end)
    {
        // The order matters: the list is emptied so that no file of the last job is left in it,
        // the begin callback then prepares the job's files, and only after that may the worker
        // start on them.
        saves.ClearFiles();
        saves.SetSkipQuestion(true);
        begin();
        saves.Start(mode);
        EXPECT_TRUE(saves.WaitForQuestionOrDone(20000)) << "the job neither ended nor asked";
        // Join suits a job that has ended. One that stands at a question gets no answer here, so
        // it is stopped instead of waited for.
        if (saves.IsQuestionPending())
            saves.Stop();
        else
            saves.Join();
        // The end callback runs after a failed job too, and once the worker has been joined or
        // stopped, so it does not share the buffers with a running job.
        end();
        return saves.GetResult();
    }
    bool NewGame() { return RunJob(KdSaveManager::kModeSave, callbacks.newGameBegin, callbacks.newGameEnd); }
    bool Save() { return RunJob(KdSaveManager::kModeSave, callbacks.saveBegin, callbacks.saveEnd); }
    bool Load() { return RunJob(KdSaveManager::kModeLoad, callbacks.loadBegin, callbacks.loadEnd); }
    std::string GameFile(const char* name) const { return saveRoot.File(std::string("GAME/") + name); }

    void Frame()
    {
        // Time moves first, by 100 a frame, then the posted commands are carried out, and then the
        // contexts are updated, so a context pushed or stopped since the last frame has its new
        // place when the update comes.
        clock.Tick();
        manager->ProcessCommands();
        manager->Update();
    }

    qorvtest::DataRoot m_data;
    qorvtest::TempDir saveRoot;
    // It takes the path of saveRoot in its initialiser, so it must be declared after it. Members
    // are destroyed in reverse, which also ends the manager before its folder goes.
    ScriptedSaveManager saves{saveRoot.Path().c_str()};
    StepClock clock{100.0f};
    CAreaGame* game = nullptr;
    CContextSaveLoad::GameCallbacks callbacks = CAreaGame::GetGameCallbacks();
};

} // namespace

TEST_F(CAreaGameTest, ANewGameWritesNoProgressAndASaveWritesTheEpisodeFirst)
{
    ASSERT_TRUE(NewGame());
    // The answer must be 0 and not -1: the status file exists and can be read, and it says that
    // there is no progress.
    EXPECT_EQ(StoredStatus(ReadFile(GameFile("AREAGAME.SAV"))), 0);
    // A new game writes the episode file too, at its full size and filled with zeros, so a later
    // load finds both files and leaves the decision to the status.
    const Bytes zeros = ReadFile(GameFile("EPISODE1.SAV"));
    EXPECT_EQ(zeros.size(), size_t(CEpisode::kSaveBufferSize));
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0), std::ptrdiff_t(zeros.size()));
    EXPECT_EQ(game->GetStartMode(), CAreaGame::kStartNew);
    EXPECT_EQ(game->GetEpisodeRecord(0).fileBuffer, nullptr) << "the buffers live only while a job runs";

    CEpisode* episode = game->GetEpisode();
    // A value that a reset episode would not show by chance; it is looked for again after the
    // load.
    episode->GetTimer()->SetValue(4000.0f);
    ASSERT_TRUE(Save());
    EXPECT_STREQ(saves.GetContainerName(), "GAME");
    ASSERT_EQ(saves.GetFileCount(), 2);
    // The episode stands before the status that vouches for it. If its write fails, the status on
    // disk still describes the old episode.
    EXPECT_STREQ(saves.GetFile(0)->name.GetText(), "EPISODE1.SAV");
    EXPECT_STREQ(saves.GetFile(1)->name.GetText(), "AREAGAME.SAV");
    EXPECT_EQ(StoredStatus(ReadFile(GameFile("AREAGAME.SAV"))), 1);
    const Bytes written = ReadFile(GameFile("EPISODE1.SAV"));
    // The episode's own buffer still holds the saved bytes after the job, unlike the record's
    // fileBuffer, so the file can be compared with it byte by byte.
    EXPECT_EQ(written,
              Bytes(episode->GetSaveBuffer(), episode->GetSaveBuffer() + episode->GetSaveBufferSize()));

    // A new game in memory, then the load brings the saved episode back.
    episode->Reset();
    ASSERT_TRUE(Load());
    EXPECT_EQ(game->GetStartMode(), CAreaGame::kStartLoad);
    // The job has put the file's bytes into the save buffer and chosen the start mode. The test
    // then has the episode read that buffer, after which the timer's 4000 is back.
    ASSERT_TRUE(episode->Load(episode->GetSaveBuffer(), episode->GetSaveBufferSize()));
    EXPECT_EQ(episode->GetGameTotalTime(nullptr, nullptr, nullptr), 4000);
}

TEST_F(CAreaGameTest, LoadsWithoutUsableProgressStartANewGame)
{
    struct Case {
        const char* label;
        bool saved;        // the episode was saved once
        bool damageStatus; // a byte of "AREAGAME.SAV" is changed
        bool removeFiles;  // the container is emptied
        bool result;
        int32_t startMode;
    };
    // The result column is that of the storage job, and the start mode is a separate matter: a
    // damaged status still counts as a job that succeeded, yet it starts a new game.
    const Case cases[] = {
        {"the status says no progress though the episode was read", false, false, false, true,
         CAreaGame::kStartNew},
        {"saved progress", true, false, false, true, CAreaGame::kStartLoad},
        {"a damaged status file", true, true, false, true, CAreaGame::kStartNew},
        {"no files: the job fails and nothing changes", true, false, true, false, -5},
    };
    for (const Case& test : cases) {
        // Each case begins by writing both files afresh, so damage or removal in one row does not
        // reach the next.
        ASSERT_TRUE(NewGame()) << test.label;
        if (test.saved) {
            ASSERT_TRUE(Save()) << test.label;
        }
        if (test.damageStatus) {
            Bytes bytes = ReadFile(GameFile("AREAGAME.SAV"));
            // An exclusive or with a value other than zero changes the byte whatever it held, so
            // the file is sure to differ from the one saved.
            bytes[20] ^= 0x41;
            WriteFile(GameFile("AREAGAME.SAV"), bytes);
        }
        if (test.removeFiles) {
            std::remove(GameFile("AREAGAME.SAV").c_str());
            std::remove(GameFile("EPISODE1.SAV").c_str());
        }
        // A marker put in before the load. It is still there after the failed job of the last row,
        // which shows that the start mode was left alone, while the other rows must replace it.
        game->SetStartMode(-5);
        EXPECT_EQ(Load(), test.result) << test.label;
        EXPECT_EQ(game->GetStartMode(), test.startMode) << test.label;
        EXPECT_EQ(game->GetEpisodeRecord(0).fileBuffer, nullptr) << test.label;
    }
}

TEST_F(CAreaGameTest, AFailedSaveLeavesTheOldFilesAndTheOldStatus)
{
    ASSERT_TRUE(NewGame());
    // Both files are kept as the new game wrote them, to be compared after each of the two
    // failures below.
    const Bytes status = ReadFile(GameFile("AREAGAME.SAV"));
    const Bytes episode = ReadFile(GameFile("EPISODE1.SAV"));

    // The episode file cannot be written: the status file is not touched.
    saves.FailWrites({error::DiskFull});
    // The episode is the first file of the job, so the disk error meets it before the status is
    // reached. RunJob then finds the question pending and stops the job.
    EXPECT_FALSE(Save());
    EXPECT_EQ(ReadFile(GameFile("AREAGAME.SAV")), status);
    EXPECT_EQ(ReadFile(GameFile("EPISODE1.SAV")), episode);
    // The record in memory must agree with the disk: no save was completed, so it may not claim
    // one.
    EXPECT_EQ(game->GetEpisodeRecord(0).hasSave, 0);
    // The old pair of files still loads, and its status of 0 leads to a new game.
    ASSERT_TRUE(Load());
    EXPECT_EQ(game->GetStartMode(), CAreaGame::kStartNew);

    // An episode too large for its buffer: the job has no file and fails.
    OversizedNotepad notepad;
    // This failure comes before any writing: the 1100 pages do not fit, so unlike the disk error
    // above it leaves the job without a file to try.
    EXPECT_FALSE(Save());
    EXPECT_EQ(ReadFile(GameFile("AREAGAME.SAV")), status);
    EXPECT_EQ(ReadFile(GameFile("EPISODE1.SAV")), episode);
    EXPECT_EQ(game->GetEpisodeRecord(0).hasSave, 0);
}

TEST_F(CAreaGameTest, TheContainerNameIsAPlainNameOrTheDefault)
{
    struct Case {
        const char* setting;
        const char* name;
    };
    // A "0" counts as no name, and a value with a slash or made of dots would point outside the
    // container's place under the save root, so these fall back to the default as a missing
    // setting does.
    const Case cases[] = {{"DebugGameSaveName=0", "GAME"},     {"DebugGameSaveName=MINE", "MINE"},
                          {"DebugGameSaveName=../up", "GAME"}, {"DebugGameSaveName=a/b", "GAME"},
                          {"DebugGameSaveName=..", "GAME"},    {"Other=1", "GAME"}};
    for (const Case& test : cases) {
        const char* settings[] = {test.setting};
        KdBootManager* boot = new KdBootManager();
        boot->LoadFile(nullptr, nullptr, settings, 1);
        // Init runs again on the same area for each case, so it must replace the name of the case
        // before: "MINE" has to give way to "GAME" in the next row. The boot manager is deleted
        // only after Init, and the name is read after that, so it must not depend on the manager.
        game->Init();
        delete boot;
        EXPECT_STREQ(game->GetGameSaveName(), test.name) << test.setting;
    }
}

// The capacity includes the closing zero: "ab" needs two letters, four for ".SAV" and the zero,
// which makes 7. With "abc" in the same room the last letter is lost and the result is false,
// though the text is still terminated.
TEST(CAreaGameSaveName, TheNameInCapitalsThenSavAsMuchAsFits)
{
    struct Case {
        const char* name;
        size_t capacity;
        const char* wanted;
        bool whole;
    } cases[] = {
        {"episode1", 64, "EPISODE1.SAV", true},
        {"Area-game_2", 64, "AREA-GAME_2.SAV", true},
        {nullptr, 64, ".SAV", true},
        {"ab", 7, "AB.SAV", true},   // exactly fills the room, ending included
        {"abc", 7, "ABC.SA", false}, // one byte short: the end is cut off
        {"abcdefgh", 8, "ABCDEFG", false},
        {"abc", 1, "", false},
    };
    for (const Case& c : cases) {
        // The buffer is larger than the greatest capacity, 64, so the byte just past the room can
        // be checked in each case. The fill makes a write there visible.
        char out[80];
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(CAreaGame::MakeEpisodeSaveName(c.name, out, c.capacity), c.whole)
            << (c.name ? c.name : "(none)") << " " << c.capacity;
        EXPECT_STREQ(out, c.wanted) << (c.name ? c.name : "(none)") << " " << c.capacity;
        EXPECT_EQ(out[c.capacity], 'x') << "nothing is written past the room";
    }
    // With a capacity of 0 there is no room even for the closing zero, so the old text must stay
    // as it was. A null buffer is refused in the same way.
    char out[4] = "abc";
    EXPECT_FALSE(CAreaGame::MakeEpisodeSaveName("a", out, 0));
    EXPECT_STREQ(out, "abc");
    EXPECT_FALSE(CAreaGame::MakeEpisodeSaveName("a", nullptr, 16));
}

TEST_F(CAreaGameTest, PlayTimeRunsOnlyWhileNothingModalStandsAboveAndTheAreaClosesWhenOnTop)
{
    RecordingContext& world = Make("World");
    // The area goes in first and "World" above it, because an area on top of the stack would
    // close.
    manager->PushTop(game->GetChildIndex(), true);
    manager->PushTop(world.GetChildIndex(), true);
    Frame(); // loaded: Play starts
    ASSERT_TRUE(game->IsPlaying());
    // The time is read after play has begun, so the checks below depend on the differences alone:
    // two frames of 100 give 200.
    const int32_t start = game->GetEpisode()->GetGameTotalTime(nullptr, nullptr, nullptr);
    Frame();
    Frame();
    EXPECT_EQ(game->GetEpisode()->GetGameTotalTime(nullptr, nullptr, nullptr), start + 200);

    // A modal level above the game area stops its play time.
    ASSERT_TRUE(manager->PushModalLevel(world.GetStackPosition()));
    Frame();
    Frame();
    EXPECT_EQ(game->GetEpisode()->GetGameTotalTime(nullptr, nullptr, nullptr), start + 200);
    EXPECT_TRUE(game->GetEpisode()->GetTimer()->IsPaused());
    manager->PopModalLevel();
    // Removing the modal level lifts the pause at once, before another frame has run.
    EXPECT_FALSE(game->GetEpisode()->GetTimer()->IsPaused());
    Frame();
    // The two frames spent under the modal level are not made up for: 200 from before and 100 from
    // this frame give 300.
    EXPECT_EQ(game->GetEpisode()->GetGameTotalTime(nullptr, nullptr, nullptr), start + 300);

    // The last context above stops: the area closes, unloads and, without
    // finishedWanted, loads itself again.
    manager->PostStop(world.GetChildIndex());
    Frame();
    EXPECT_FALSE(game->IsPlaying());
    // One frame is enough to close the area, but how many the unload and the new load take is left
    // open. The limit of ten keeps a failure from looping for ever.
    for (int frame = 0; frame < 10 && !game->IsPlaying(); ++frame)
        Frame();
    EXPECT_TRUE(game->IsPlaying()) << "loaded again";
    EXPECT_EQ(game->GetStackPosition(), 0);

    // With finishedWanted it stops instead.
    game->SetFinishedWanted(true);
    // The area is alone on the stack and so already on top, which is why no further stop is
    // posted. A position below 0 means that it has left the stack.
    for (int frame = 0; frame < 10 && game->GetStackPosition() >= 0; ++frame)
        Frame();
    EXPECT_LT(game->GetStackPosition(), 0);
}

TEST_F(CAreaGameTest, TheShortcutStartsTheNamedContextOrNothing)
{
    RecordingContext& world = Make("WorldInteraction");
    manager->PushTop(game->GetChildIndex(), true);
    struct Case {
        const char* setting;
        bool started;
    };
    // The set-up the context's owner installs runs before the start, only for its context.
    static int setUps = 0;
    // The set-ups capture nothing, so the counter they change has to be static, and a static must
    // be put back to 0 in case the test is repeated in one process.
    setUps = 0;
    CAreaGame::SetShortcutSetUp("WorldInteraction", [] { ++setUps; });
    // Adding 100 tells the two set-ups apart: a final count of 1 means that the right one ran once
    // and this one did not run.
    CAreaGame::SetShortcutSetUp("Elsewhere", [] { setUps += 100; });
    // The case that starts the context comes last, because "WorldInteraction" then stays on the
    // stack and the two cases before it must find it absent.
    const Case cases[] = {{"Shortcut_AreaGame_Context=Nowhere", false},
                          {"Other=1", false},
                          {"Shortcut_AreaGame_Context=WorldInteraction", true}};
    for (const Case& test : cases) {
        const char* settings[] = {test.setting};
        KdBootManager* boot = new KdBootManager();
        boot->LoadFile(nullptr, nullptr, settings, 1);
        // The flag is raised by hand before each case. A start has to clear it, and a shortcut
        // that names nothing usable has to leave it raised.
        world.SetTransitionFlag(0, true);
        game->PlayShortcut();
        // The commands are processed before the stack is looked at, and while the boot manager
        // with the setting is still there.
        manager->ProcessCommands();
        delete boot;
        EXPECT_EQ(world.GetStackPosition() >= 0, test.started) << test.setting;
        EXPECT_EQ(world.GetTransitionFlag(0), !test.started) << test.setting;
        EXPECT_EQ(setUps, test.started ? 1 : 0) << test.setting;
    }
    CAreaGame::SetShortcutSetUp("WorldInteraction", nullptr);
}

TEST_F(CAreaGameTest, TheScriptClassesReachTheAreaAndItsEpisode)
{
    KdLSVirtualMachineQORV vm(16, 16, false);
    ASSERT_TRUE(qorvtest::LoadPackSource(vm, "global string unused\ncode\n"));
    KdLSValueStack& stack = vm.GetValueStack();
    using qorvtest::NativeArg;
    int32_t count = 0;
    const KdLSNativeBinding* natives = CAreaGameNatives::GetAreaGameBindings(count);
    // The numbers of bindings are fixed here, so a native added or dropped shows up as a failure
    // of this test.
    ASSERT_EQ(count, 12);
    int32_t episodeCount = 0;
    const KdLSNativeBinding* episodeNatives = CAreaGameNatives::GetEpisodeBindings(episodeCount);
    ASSERT_EQ(episodeCount, 4);
    auto call = [&](const char* name, std::vector<NativeArg> args = {}) {
        return qorvtest::CallNative(vm, natives, count, name, args);
    };
    // A text lies on the value stack as a number that the virtual machine turns into its string,
    // so it cannot be read directly as the integers are.
    auto text = [&] { return std::string(vm.GetString(stack.PeekCell(-1).GetValue())->GetText()); };

    ASSERT_EQ(call("AreaGame::constructor"), 1);
    // The address is compared as that of the CContext part, since a cast to a base class may
    // change a pointer's value and the script side works with the context's address.
    EXPECT_EQ(stack.PeekAddress(-1), static_cast<void*>(static_cast<CContext*>(game)));
    ASSERT_EQ(qorvtest::CallNative(vm, episodeNatives, episodeCount, "Episode::constructor"), 1);
    EXPECT_EQ(stack.PeekAddress(-1), static_cast<void*>(game->GetEpisode()));

    game->GetEpisode()->GetTimer()->SetValue(3725000.0f);
    ASSERT_EQ(call("AreaGame::GetGameTotalTime"), 1);
    EXPECT_EQ(stack.PeekInt(-1), 3725000);
    // An unset flag forces nothing; a set one forces the value.
    call("AreaGame::CheatForceGameTotalTime", {NativeArg::B(false), NativeArg::I(9)});
    call("AreaGame::CheatForceGameProgress", {NativeArg::B(true), NativeArg::I(64)});
    call("AreaGame::CheatForceFinalRank", {NativeArg::B(true), NativeArg::T("Silver")});
    // The forced total time came with a false flag, so its 9 must be ignored and the timer's own
    // value returned.
    ASSERT_EQ(call("AreaGame::GetGameTotalTime"), 1);
    EXPECT_EQ(stack.PeekInt(-1), 3725000);
    ASSERT_EQ(call("AreaGame::GetGameProgress"), 1);
    EXPECT_EQ(stack.PeekInt(-1), 64);
    ASSERT_EQ(call("AreaGame::GetFinalNote"), 1);
    EXPECT_EQ(text(), "Silver");

    game->GetEpisode()->SetSpawnPoint("WHarbour", "VDock");
    ASSERT_EQ(qorvtest::CallNative(vm, episodeNatives, episodeCount, "Episode::GetSpawnWorldId"), 1);
    EXPECT_EQ(text(), "WHarbour");
    ASSERT_EQ(qorvtest::CallNative(vm, episodeNatives, episodeCount, "Episode::GetSpawnViewId"), 1);
    EXPECT_EQ(text(), "VDock");

    call("AreaGame::SetFinishedWanted", {NativeArg::B(true)});
    EXPECT_TRUE(game->IsFinishedWanted());
    // Both values are moved away from what a reset gives, so that the checks after ResetData
    // cannot pass unless it changed them.
    game->GetEpisodeRecord(0).hasSave = 1;
    game->SetStartMode(CAreaGame::kStartLoad);
    call("AreaGame::ResetData");
    EXPECT_EQ(game->GetEpisodeRecord(0).hasSave, 0);
    EXPECT_EQ(game->GetStartMode(), CAreaGame::kStartNew);
}

TEST_F(CAreaGameTest, TheLoadRunsOnTheLoadingThreadAndPlayFollows)
{
    game->SetUseLoadThread(true);
    RecordingContext& world = Make("World");
    manager->PushTop(game->GetChildIndex(), true);
    manager->PushTop(world.GetChildIndex(), true);
    // No frame has run yet, so the push alone must have started the load.
    game->WaitForLoadingThread();
    // Shows that the work really went to the thread; a load done in place would pass the other
    // checks as well.
    EXPECT_TRUE(game->UsedLoadThread());
    EXPECT_FALSE(game->IsLoading());
    Frame();
    EXPECT_TRUE(game->IsPlaying());
    // The data root's log is the current one.
    const std::vector<std::string>& lines = m_data.Log().lines;
    // The search below would also succeed on an empty log, so the log must first be shown to hold
    // something.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("\"Game\" is not loaded") != std::string::npos;
              }));
}

TEST_F(CAreaGameTest, TheGameAreasLoadGivesTheAmbienceEffectsTheirTable)
{
    // Tabs part the columns and the first line names them. It does not count as a row, so cell (0,
    // 1) further down is "Birds", the Effect of the first data row.
    m_data.WriteTable("Feature", "AmbienceSFX", "Set\tEffect\tPeriod\tChance\r\nManor\tBirds\t5\t100\r\n");
    QORVSoundManager sound;
    // The sound manager is running before the area loads, so that the load has an effects player
    // to give the table to.
    sound.Start();
    game->SetUseLoadThread(true);
    RecordingContext& world = Make("World");
    manager->PushTop(game->GetChildIndex(), true);
    manager->PushTop(world.GetChildIndex(), true);
    game->WaitForLoadingThread();
    EXPECT_EQ(sound.GetAmbienceSFXPlayer()->GetTable(), nullptr) << "not from the loading thread";
    // The thread has finished but the table is still missing; this frame, on the main thread,
    // hands it over and starts play.
    Frame();
    EXPECT_TRUE(game->IsPlaying());
    ASSERT_NE(sound.GetAmbienceSFXPlayer()->GetTable(), nullptr);
    EXPECT_STREQ(sound.GetAmbienceSFXPlayer()->GetTable()->GetCell(0, 1), "Birds");
    sound.Release();
}

namespace {

// The observer and the entry's functions are plain functions, so they reach the test's local lists
// through these pointers, which must be set before the first step is reported.
std::vector<std::string>* g_steps = nullptr;

void RecordStep(bool create, const char* name, void*)
{
    g_steps->push_back(std::string(create ? "+" : "-") + name);
}

// Kept apart from the steps: a step is reported even when nothing is installed for it, while this
// list shows which installed functions really ran.
std::vector<std::string>* g_ran = nullptr;

void SelectorLoaded()
{
    g_ran->push_back("selector loaded");
}

void SelectorUnloaded()
{
    g_ran->push_back("selector unloaded");
}

} // namespace

// Every step of the game area's load and unload in its order: the steps the
// libraries above fill (run when filled), those done in place, and the
// sounds' and the context tree's part on the main thread after the load and
// before the unload. Each step leaves a log line.
TEST_F(CAreaGameTest, TheLoadAndTheUnloadRunEveryStepInTheirOrder)
{
    QORVSoundManager sound;
    sound.Start();
    std::vector<std::string> steps;
    std::vector<std::string> ran;
    g_steps = &steps;
    g_ran = &ran;
    // Starting without entries makes the selector the one step with functions of its own, so its
    // run and the "nothing is installed" line can both be foreseen.
    CQORVBootObjects::Clear();
    CQORVBootObjects::SetObserver(&RecordStep, nullptr);
    CQORVBootObjects::Set(CAreaGame::kSelectorEntry, &SelectorLoaded, &SelectorUnloaded);

    RecordingContext& world = Make("World");
    manager->PushTop(game->GetChildIndex(), true);
    manager->PushTop(world.GetChildIndex(), true);
    // The loading thread is off, so this single frame carries the whole load, up to the start of
    // play.
    Frame();
    ASSERT_TRUE(game->IsPlaying());
    const std::vector<std::string> loaded = {"+GameAreaSelector",       "+GameAreaRewardMiniGame",
                                             "+GameAreaExplanation",    "+GameAreaNotepadBook",
                                             "+GameAreaConclusionBook", "+GameAreaMiniReward",
                                             "+GameAreaInfoMonitor",    "+GameAreaIndication",
                                             "+GameAreaComponents",     "+DialogTables",
                                             "+EpisodeParts",           "+InfoTables",
                                             "+ScriptPackGame",         "+ConclusionLoad",
                                             "+MiniGameTables",         "+GameAreaPostRender",
                                             "+GameAreaStage",          "+GameAreaScore",
                                             "+EpisodeReset",           "+GameAreaCharacters",
                                             "+GameScriptsActive",      "+OnLoadEvent",
                                             "+TrophyGameLoad",         "+Session",
                                             "+AmbienceTable",          "+GameAreaExplanationChild"};
    EXPECT_EQ(steps, loaded);
    EXPECT_EQ(ran, std::vector<std::string>{"selector loaded"});
    // Matches whole lines, so a step logged with "nothing is installed" does not pass for one
    // logged without it.
    auto logged = [this](const std::string& line) {
        const std::vector<std::string>& lines = m_data.Log().lines;
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(logged("CAreaGame: load \"GameAreaSelector\""));
    EXPECT_TRUE(logged("CAreaGame: load \"DialogTables\""));
    EXPECT_TRUE(logged("CAreaGame: load \"GameAreaScore\": nothing is installed"));

    // The steps are cleared so that the next comparison sees the unload alone. The list of
    // functions that ran is kept, which lets the last check show that the selector was loaded once
    // and unloaded once.
    steps.clear();
    // This is set before the stop is posted; otherwise the area would load again after its unload
    // and add new "+" steps to the list.
    game->SetFinishedWanted(true);
    manager->PostStop(world.GetChildIndex());
    for (int frame = 0; frame < 10 && game->GetStackPosition() >= 0; ++frame)
        Frame();
    EXPECT_LT(game->GetStackPosition(), 0);
    // Close to the load in reverse, but not quite: "EpisodeReset" has nothing to undo and is
    // absent, "MiniGameTables" goes after "DialogTables", and the session and the trophies go
    // before the ambience table, although that was loaded after them. The exact order is compared,
    // so a moved step fails here.
    const std::vector<std::string> unloaded = {"-Session",
                                               "-TrophyGameLoad",
                                               "-AmbienceTable",
                                               "-GameAreaExplanationChild",
                                               "-OnLoadEvent",
                                               "-GameScriptsActive",
                                               "-GameAreaCharacters",
                                               "-GameAreaScore",
                                               "-GameAreaStage",
                                               "-GameAreaPostRender",
                                               "-ConclusionLoad",
                                               "-ScriptPackGame",
                                               "-InfoTables",
                                               "-EpisodeParts",
                                               "-DialogTables",
                                               "-MiniGameTables",
                                               "-GameAreaComponents",
                                               "-GameAreaIndication",
                                               "-GameAreaInfoMonitor",
                                               "-GameAreaMiniReward",
                                               "-GameAreaConclusionBook",
                                               "-GameAreaNotepadBook",
                                               "-GameAreaExplanation",
                                               "-GameAreaRewardMiniGame",
                                               "-GameAreaSelector"};
    EXPECT_EQ(steps, unloaded);
    EXPECT_EQ(ran, (std::vector<std::string>{"selector loaded", "selector unloaded"}));
    // The player outlives the area, so the unload must have taken the table away from it.
    EXPECT_EQ(sound.GetAmbienceSFXPlayer()->GetTable(), nullptr);

    // The fixture destroys the area after this body has ended, when the local lists are gone. A
    // step reported then would write through a dangling pointer, so the observer and the entries
    // are removed first.
    CQORVBootObjects::SetObserver(nullptr, nullptr);
    CQORVBootObjects::Clear();
    sound.Release();
}
