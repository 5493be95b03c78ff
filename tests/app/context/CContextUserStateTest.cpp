/*
 * Runs the user state sequence from start to finish against a temporary save folder and checks
 * which steps it enters and what they leave behind. The script natives or Play start it,
 * RunSequence turns the frames and records step names, and the tests then read the voice volume,
 * the game save flag and the script parameters. Volumes act as markers: 0.125 is written
 * beforehand, 0.25 comes from an options file and 0.5 is the default. Dirty marks on the steps
 * carry over between runs of the same object, so the order of replays matters.
 */
#include "app/context/CContextUserState.h"
#include "app/context/CContextUserStateNatives.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/app/saveload/SaveLoadTestSupport.h"

#include <filesystem>

using qorvtest::CallNative;
using qorvtest::NativeArg;

namespace {

using Names = std::vector<std::string>;

// The game's save as a game area finds it: one file of the container "GAME".
struct GameFile {
    // Static, because Begin is passed as a plain callback without an object and the save manager
    // receives the buffer's address.
    static inline uint8_t buffer[16] = {};
    static void Begin()
    {
        KdSaveManager::GetInstance()->SetContainerName("GAME");
        KdSaveManager::GetInstance()->AddFile("EPISODE.SAV", buffer, sizeof buffer, true, false);
    }
};

class CContextUserStateTest : public SaveLoadTest {
protected:
    CContextUserStateTest()
    {
        bindings = CContextUserStateNatives::GetBindings(bindingCount);
        CContextSaveLoad::GameCallbacks game;
        // The existence test of the game save calls this to learn which container and file to look
        // for.
        game.existBegin = &GameFile::Begin;
        saveLoad->SetGameCallbacks(game);
    }

    void Native(const char* name, std::vector<NativeArg> args = {})
    {
        CallNative(host.machine, bindings, bindingCount, name, args);
    }
    // Frames until the sequence has stopped; the steps whose states were
    // entered, in order, sampled after the commands and after the update.
    Names RunSequence(CContextUserState& userState)
    {
        Names steps;
        // A step is noted when its name differs from the last one noted, so a step lasting many
        // frames appears once. A negative index means that no step is current.
        auto sample = [&] {
            const int32_t step = userState.GetCurrentStep();
            if (step >= 0 && (steps.empty() || steps.back() != userState.GetStep(step).stepName))
                steps.push_back(userState.GetStep(step).stepName);
        };
        // Steps can wait for storage work, so the loop is bounded by real time and not by a number
        // of frames; a stuck sequence fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the sequence never ended";
                break;
            }
            // Both calls can move the sequence on, so a sample follows each; sampling once per
            // frame could miss a step that is left again in the same frame.
            manager->ProcessCommands();
            sample();
            manager->Update();
            sample();
            std::this_thread::yield();
        } while (manager->FindActivePosition(&userState) >= 0 ||
                 manager->IsStartQueued(userState.GetChildIndex()));
        return steps;
    }
    void WriteOptionsFile(float volume)
    {
        // The options buffer is built from the live volumes, so these are changed first. They keep
        // the written value, and the caller has to scramble them before it can prove a load.
        for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
            sound.GetPlayer(slot)->SetVolume(volume);
        ASSERT_TRUE(options.Build());
        root.Write("OPTIONS/OPTIONS.SAV",
                   std::string(reinterpret_cast<const char*>(options.GetBuffer()), options.GetBufferSize()));
    }
    void Scramble()
    {
        // 0.125 matches neither the default nor the file, so a volume left untouched by the
        // sequence is noticed.
        for (int32_t slot = 0; slot < QORVSoundManager::kSlotCount; ++slot)
            sound.GetPlayer(slot)->SetVolume(0.125f);
    }

    const KdLSNativeBinding* bindings = nullptr;
    int32_t bindingCount = 0;
};

} // namespace

TEST_F(CContextUserStateTest, TheFirstRunTakesTheStepsThatApply)
{
    struct Case {
        const char* label;
        bool optionsFile;
        bool gameFile;
        bool signedIn;
        bool storage;
        // Expected steps in the order entered. Without a user the saved options are not even
        // looked for, and without storage the sequence ends after the device selection; in both
        // cases the volume is the default 0.5.
        Names steps;
        bool gameSaveFound;
        float voiceVolume;
    };
    const Case cases[] = {
        {"nothing saved yet", false, false, true, true,
         Names{"TrophyLoading", "DeviceSelect", "OptionExist", "GameSaveExist", "Finish"}, false, 0.5f},
        {"options and game saved", true, true, true, true,
         Names{"TrophyLoading", "DeviceSelect", "OptionExist", "LoadOption", "GameSaveExist", "Finish"}, true,
         0.25f},
        {"nobody signed in", true, true, false, true, Names{"SignIn", "Finish"}, false, 0.5f},
        {"no storage", true, true, true, false, Names{"TrophyLoading", "DeviceSelect", "Finish"}, false,
         0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both folders are removed so that files from the previous case cannot be found in this
        // one.
        std::filesystem::remove_all(root.File("OPTIONS"));
        std::filesystem::remove_all(root.File("GAME"));
        if (c.optionsFile)
            WriteOptionsFile(0.25f);
        if (c.gameFile)
            root.Write("GAME/EPISODE.SAV", std::string(sizeof GameFile::buffer, 'x'));
        users.signedIn = c.signedIn;
        users.SetActiveUser(c.signedIn ? 0 : KdUserManager::kNoUser);
        saves->storageAvailable = c.storage;
        Scramble();

        CContextUserState userState;
        // Set to the opposite of the expected value, so the check after the run passes only if the
        // sequence wrote the flag itself.
        userState.SetGameSaveFound(!c.gameSaveFound);
        // This step starts out clean, which is why it is missing from the lists above.
        EXPECT_FALSE(userState.GetStep(CContextUserState::kStepTrophyStatusPostFull).dirty);
        Native("ContextUserState::Play");
        EXPECT_EQ(RunSequence(userState), c.steps);
        EXPECT_EQ(userState.GetGameSaveFound(), c.gameSaveFound);
        EXPECT_EQ(sound.GetPlayer(QORVSoundManager::kSlotVoice)->GetVolumeSetting(), c.voiceVolume);
        EXPECT_EQ(host.TakeParams(), (Names{"UserState", ""}));
        EXPECT_TRUE(Stack().empty());
    }
}

TEST_F(CContextUserStateTest, ReplaysRunOnlyTheStepsMadeDirty)
{
    CContextUserState userState;
    ASSERT_EQ(bindingCount, 7);
    ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, "ContextUserState::constructor"), 1);
    // The constructor native hands the script the instance that already exists. The cast matters
    // because the stack holds the address as a CContext, which need not equal that of the derived
    // object.
    EXPECT_EQ(host.machine.GetValueStack().PopAddress(), static_cast<CContext*>(&userState));
    userState.Play();
    // This first run uses up the initial dirty marks; without it the replays below would enter
    // more steps.
    RunSequence(userState);

    struct Case {
        const char* label;
        std::vector<std::pair<const char*, std::vector<NativeArg>>> natives;
        Names steps;
    };
    // The cases share one object and run in this order. Finish is entered even when all is clean,
    // and a new device selection brings the game save test with it but not the options. LoadOption
    // is absent from the last case because this test writes no options file.
    const Case cases[] = {
        {"played again", {{"ContextUserState::Play", {}}}, Names{"Finish"}},
        {"all clean",
         {{"ContextUserState::SetAllDirty", {NativeArg::B(false)}}, {"ContextUserState::Play", {}}},
         Names{"Finish"}},
        {"the device again",
         {{"ContextUserState::PlayDeviceSelect", {}}},
         Names{"DeviceSelect", "GameSaveExist", "Finish"}},
        {"all dirty",
         {{"ContextUserState::SetAllDirty", {NativeArg::B(true)}}, {"ContextUserState::Play", {}}},
         Names{"TrophyLoading", "TrophyStatusPostFull", "DeviceSelect", "OptionExist", "GameSaveExist",
               "Finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& [name, args] : c.natives)
            Native(name, args);
        EXPECT_EQ(RunSequence(userState), c.steps);
    }
    // The device selection of a replay does not reset the device.
    EXPECT_FALSE(userState.GetStep(CContextUserState::kStepDeviceSelect).dirtyWithReset);

    Native("ContextUserState::SetGameSaveFound", {NativeArg::B(true)});
    ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, "ContextUserState::GetGameSaveFound"), 1);
    EXPECT_TRUE(host.machine.GetValueStack().PopBool());
}

TEST_F(CContextUserStateTest, AStorageStepThatCannotStartRunsItsFallback)
{
    CContextUserState userState;
    // The flag starts as true, so the false found at the end has to come from the sequence.
    userState.SetGameSaveFound(true);
    // Takes the device selection out of this run, so the options test follows directly on the
    // trophy step.
    userState.SetDeviceSelectDirty(false, false);
    Scramble();
    userState.Play();
    // One round of commands is enough to enter the first step and leaves time to start the
    // competing save before the options test is reached.
    manager->ProcessCommands();
    ASSERT_EQ(userState.GetCurrentStep(), CContextUserState::kStepTrophyLoading);
    // An options save started meanwhile holds the save/load context when the
    // existence test comes: that test is refused and its fallback stands in.
    ASSERT_TRUE(saveLoad->StartSaveOption());
    EXPECT_EQ(RunSequence(userState), (Names{"TrophyLoading", "OptionExist", "GameSaveExist", "Finish"}));
    // The scrambled 0.125 has become 0.5, so the refused test still led to the default options.
    EXPECT_EQ(sound.GetPlayer(QORVSoundManager::kSlotVoice)->GetVolumeSetting(), 0.5f);
    EXPECT_FALSE(userState.GetGameSaveFound());
    EXPECT_EQ(qorvtest::TempDir::Read(OptionsPath()).size(), size_t(COption::kBufferSize))
        << "the options save itself went through";
}
