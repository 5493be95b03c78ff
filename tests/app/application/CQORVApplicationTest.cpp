// The game application: the order in which the boot job makes and the
// unload destroys every manager, a whole boot into the menu and a FinishAll
// back out, the animation step, the immediate finish and the script class
// "Application".
#include "app/application/CQORVApplication.h"
#include "app/application/CQORVApplicationContext.h"
#include "app/application/CQORVApplicationNatives.h"
#include "app/application/CQORVBootObjects.h"
#include "app/application/PApplicationEngine.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaMenu.h"
#include "app/areas/CAreaMenuScene.h"
#include "app/context/CContextGuideServices.h"
#include "app/context/CContextLoaded.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextUserState.h"
#include "app/context/CScenario.h"
#include "app/platform/KdUserManagerWin32.h"
#include "app/render/CRenderEngine.h"
#include "app/render/CRenderEngineServices.h"
#include "app/screens/CFade.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdProfiler.h"
#include "framework/core/KdSaveManager.h"
#include "framework/media/KdFontManager.h"
#include "framework/media/KdShaderManager.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSString.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/ScriptFixture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace cqorvapplicationtest {

namespace {

using Names = std::vector<std::string>;

// The names a boot table reports, kept in two lists so that the order of creation and the order of
// destruction can be compared separately.
struct BootRecord {
    Names created;
    Names destroyed;
};

// Has the signature the boot table's observer needs. The context pointer must be the BootRecord
// given to SetObserver, and the flag picks the list that gets the name.
void Record(bool create, const char* name, void* context)
{
    auto* record = static_cast<BootRecord*>(context);
    (create ? record->created : record->destroyed).push_back(name);
}

// Observes the boot table for one test and leaves it empty.
class ObservedBootTable {
public:
    // The address of the member is handed out, so this object has to stay where it is until its
    // destructor takes the observer off again.
    ObservedBootTable() { CQORVBootObjects::SetObserver(&Record, &record); }
    ~ObservedBootTable()
    {
        // The observer goes first, so nothing done while clearing can reach a record that is about
        // to disappear.
        CQORVBootObjects::SetObserver(nullptr, nullptr);
        CQORVBootObjects::Clear();
    }
    BootRecord record;
};

// An engine whose render interface records, and which keeps the scratch it is handed.
class RecordingEngine : public PApplicationEngine {
public:
    // Installs itself as the process's engine and takes itself out when destroyed, so two of these
    // must not overlap in one test.
    RecordingEngine() { PApplication::SetEngine(this); }
    ~RecordingEngine() override { PApplication::SetEngine(nullptr); }
    Zaviz::PRenderInterface* createRenderInterface() override
    {
        // The caller takes ownership; no pointer is kept here.
        return new Zaviz::PRecordingRenderInterface();
    }
    void setAnimationNetworkScratch(void* scratch, uint32_t entries) override
    {
        // A null block counts as 0 entries whatever size comes with it, so the field says how much
        // scratch the engine could really use.
        scratchEntries = scratch ? entries : 0;
    }
    uint32_t scratchEntries = 0;
};

// The application with its frame time set by the test.
class TestApplication : public CQORVApplication {
public:
    // Sets the frame's duration by hand and runs one Animate, which keeps game time independent of
    // the real clock. The answer is Animate's own: false once the run has ended.
    bool Frame(double seconds)
    {
        m_lastDuration = seconds;
        return Animate();
    }
};

// Every object and pool of the boot in its order: the pools before the boot
// settings, the steps made in place (the link-resolve table, the text
// texture pools, the system message's HUD) where they run. The guide's
// description pools come before the managers whose contexts show hints, and
// the save manager with the platform services.
const Names kCreated = {
    "KdLoader",
    "CRenderEngine",
    "KdFileManagerZaviz",
    "KdAnimatedObjectPool",
    "CSceneItemPools",
    "CSceneCharacterPool",
    "CSceneActorPool",
    "CGridPools",
    "KdBootManager",
    "KdDictionaryManagerZaviz",
    "LinkResolveTable",
    "KdClockZaviz",
    "KdTextTextureManager",
    "TextTexturePools",
    "KdLLEParser",
    "KdTimerManager",
    "KdTextVariableManager",
    "KdUserCommandManagerQORVWin32",
    "KdProfiler",
    "CGuidePools",
    "CGuideManager",
    "CItemManager",
    "CInfoManager",
    "CConclusionManager",
    "CCharacterManager",
    "CMiniGameManager",
    "CAreaMenu",
    "CAreaGame",
    "CWorldInteraction",
    "CMiniGameInteraction",
    "CScenario",
    "CComponentManager",
    "CComponentPlayerSimple",
    "CComponentPlayerSimpleNotepad",
    "CComponentPlayerMiniGame",
    "CDialogManager",
    "CExplanation",
    "CRewardMiniGame",
    "CRewardFinal",
    "CRewardNewspaper",
    "CMenuInteractionPause",
    "CMenuInteractionPopup",
    "CMenuInteractionOption",
    "CMenuInteractionIndication",
    "CStageComponentPlayer",
    "CQORVCutscenePlayer",
    "CHQToolPlayer",
    "CComponentPlayerBookNotepad",
    "CComponentPlayerBookConclusion",
    "CMiniRewardPlayer",
    "CScorePlayer",
    "CCreditsPlayer",
    "CUIInteractionLoaded",
    "CMenuInteractionGeneric",
    "CInfoMonitor",
    "CInputListener",
    "IPostRender",
    "CInputPatternManager",
    "KdPresenceManagerWin32",
    "KdUserManagerWin32",
    "KdTrophyManagerWin32QORV",
    "KdSessionManagerWin32",
    "KdStatisticsManagerWin32",
    "KdSaveManagerWin32",
    "COption",
    "KdSystemMessageWin32",
    "CContextUserState",
    "CAreaPause",
    "KdLanguageManagerWin32",
    "KdUIManager",
    "CContextSaveLoad",
    "CContextTrophyDisplay",
    "CContextStatistics",
    "CContextGamerCardDisplay",
    "KdShaderManager",
    "CFade",
    "CHSafeframe",
    "KdFontManager",
    "CConfigManager",
    "CScreenLoad",
    "HSystemMessage",
};

// Not the creation order reversed. KdLoader, made first, goes next to last, and LinkResolveTable,
// made eleventh, goes last of all; KdBootManager goes long after the managers made before and
// after it. An entry has to be moved here as well as in kCreated when the boot changes.
const Names kDestroyed = {
    // First half.
    "HSystemMessage",
    "CHSafeframe",
    "CScreenLoad",
    "CConfigManager",
    "KdFontManager",
    "CFade",
    "KdShaderManager",
    "CContextSaveLoad",
    "KdUIManager",
    "CContextGamerCardDisplay",
    "CContextStatistics",
    "CContextTrophyDisplay",
    "KdLanguageManagerWin32",
    // Second half.
    "CAreaPause",
    "CContextUserState",
    "KdSystemMessageWin32",
    "COption",
    "IPostRender",
    "CInputListener",
    "CInfoMonitor",
    "CMenuInteractionGeneric",
    "CUIInteractionLoaded",
    "CCreditsPlayer",
    "CScorePlayer",
    "CMiniRewardPlayer",
    "CComponentPlayerBookConclusion",
    "CComponentPlayerBookNotepad",
    "CHQToolPlayer",
    "CQORVCutscenePlayer",
    "CStageComponentPlayer",
    "CMenuInteractionOption",
    "CMenuInteractionPopup",
    "CMenuInteractionPause",
    "CMenuInteractionIndication",
    "CRewardNewspaper",
    "CRewardFinal",
    "CRewardMiniGame",
    "CExplanation",
    "CDialogManager",
    "CComponentPlayerMiniGame",
    "CComponentPlayerSimpleNotepad",
    "CComponentPlayerSimple",
    "CComponentManager",
    "CScenario",
    "CMiniGameInteraction",
    "CWorldInteraction",
    "CAreaGame",
    "CAreaMenu",
    "CMiniGameManager",
    "CCharacterManager",
    "CConclusionManager",
    "CInfoManager",
    "CItemManager",
    "CGuideManager",
    "CGuidePools",
    "KdSaveManagerWin32",
    "KdStatisticsManagerWin32",
    "KdSessionManagerWin32",
    "KdTrophyManagerWin32QORV",
    "KdUserManagerWin32",
    "KdPresenceManagerWin32",
    "KdProfiler",
    "TextTexturePools",
    "KdTextTextureManager",
    "CInputPatternManager",
    "KdUserCommandManagerQORVWin32",
    "KdTextVariableManager",
    "KdTimerManager",
    "KdClockZaviz",
    "KdLLEParser",
    "KdBootManager",
    "KdDictionaryManagerZaviz",
    "CGridPools",
    "CSceneActorPool",
    "CSceneCharacterPool",
    "CSceneItemPools",
    "KdAnimatedObjectPool",
    "KdFileManagerZaviz",
    "CRenderEngine",
    "KdLoader",
    "LinkResolveTable",
};

// The start-up script: "appMain" and "aeaMenu" mark their loads, "aeaMenu" its play.
const char* const kMenuPack = R"(
machine AppMain
  property int loads
  trigger OnLoad @takeTexts @appLoaded
end
machine AeaMenu
  property int loads
  property int plays
  trigger OnLoad @takeTexts @menuLoaded
  trigger OnBeginPlay @takeTexts @menuPlayed
end
global AppMain appMain autonew
global AeaMenu aeaMenu autonew
code
takeTexts:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
appLoaded:
  open
  local string a
  store a
  local string b
  store b
  int 1
  this
  storeto loads
  close
  return
menuLoaded:
  open
  local string a
  store a
  local string b
  store b
  int 1
  this
  storeto loads
  close
  return
menuPlayed:
  open
  local string a
  store a
  local string b
  store b
  int 1
  this
  storeto plays
  close
  return
)";

// Reads an int property of a script global. It answers -1 when there is no application, machine or
// instance, which keeps "not loaded" apart from a property that is still 0.
int32_t ScriptProperty(const char* global, const char* property)
{
    CQORVApplication* application = CQORVApplication::GetInstance();
    KdLSVirtualMachineQORV* vm = application ? application->GetVirtualMachine() : nullptr;
    KdLSInstance* instance = vm ? qorvtest::GlobalInstance(*vm, global) : nullptr;
    return instance ? instance->GetPropertyByName(property) : -1;
}

// Each call is eleven seconds after the one before.
double SlowClock()
{
    // Being static, the time runs on through the whole process and does not start at 0 again for a
    // second test; the callers can rely on differences alone, 11 s for one step and 22 s for two.
    static double now = 0.0;
    now += 11.0;
    return now;
}

// Turns the assembled bytes into a string for TempDir's Write. The iterator pair keeps zero bytes,
// at which a copy through a character pointer would stop.
std::string PackFile(const std::string& source)
{
    std::vector<uint8_t> image = qorvtest::AssemblePack(source);
    return std::string(image.begin(), image.end());
}

} // namespace

// Compares the complete lists, so an object that is left out, added or moved shows up as a
// difference.
TEST(CQORVApplication, TheBootMakesAndTheUnloadDestroysEveryManagerInItsOrder)
{
    RecordingLog log;
    ObservedBootTable table;
    // This test installs no boot objects of its own; what it compares are the names the observer
    // receives.
    CQORVBootObjects::Clear();
    {
        CQORVApplication application;
        application.RunBootJob();
        EXPECT_EQ(table.record.created, kCreated);
        EXPECT_TRUE(application.AreManagersAlive());
        // The two halves are always called in this order, because kDestroyed is one list running
        // through both.
        application.DestroyManagersFirstHalf();
        application.DestroyManagersSecondHalf();
        EXPECT_FALSE(application.AreManagersAlive());
    }
    // Compared after the application's own destructor has run, so a second round of destruction
    // would make the list too long.
    EXPECT_EQ(table.record.destroyed, kDestroyed);
    // Nothing is destroyed twice when the application goes afterwards.
    EXPECT_EQ(table.record.destroyed.size(), kDestroyed.size());
}

// The engine keeps evaluating animation networks into the scratch that the
// boot handed it; an application that goes without its exit sequence (two
// runs in one process, one after the other) takes it back before freeing it.
TEST(CQORVApplication, AnApplicationThatGoesTakesItsAnimationScratchFromTheEngine)
{
    RecordingLog log;
    ObservedBootTable table;
    // The second run shows that the first left nothing behind that keeps a new application from
    // handing over its own block.
    for (int run = 1; run <= 2; ++run) {
        CQORVBootObjects::Clear();
        {
            CQORVApplication application;
            application.RunBootJob();
            // Asserted because the null check after the scope would prove nothing if the boot had
            // never handed a block over.
            ASSERT_NE(Zaviz::getAnimationNetworkScratch().base, nullptr) << "run " << run;
            EXPECT_EQ(Zaviz::getAnimationNetworkScratch().capacity, 4096u) << "run " << run;
            application.DestroyManagersFirstHalf();
            application.DestroyManagersSecondHalf();
        }
        // The inner scope has ended, so the application is gone and its memory freed; a pointer
        // still held by the engine would now point at nothing valid.
        EXPECT_EQ(Zaviz::getAnimationNetworkScratch().base, nullptr) << "run " << run;
        EXPECT_EQ(Zaviz::getAnimationNetworkScratch().capacity, 0u) << "run " << run;
    }
    // A block that someone else handed over after the boot stays.
    std::vector<uint8_t> other(64 * 32);
    CQORVBootObjects::Clear();
    {
        CQORVApplication application;
        application.RunBootJob();
        // Replaces the application's block with one of 2048 bytes given as 64 entries. On leaving,
        // the application must see that the block in use is not its own and leave it alone.
        Zaviz::setAnimationNetworkScratch(other.data(), 64);
        application.DestroyManagersFirstHalf();
        application.DestroyManagersSecondHalf();
    }
    EXPECT_EQ(Zaviz::getAnimationNetworkScratch().base, other.data());
    // The vector is a local of this test, so the engine must let go of it before the function
    // returns.
    Zaviz::setAnimationNetworkScratch(nullptr, 0);
}

// The scripts' host hands out the game area's machine: a pop-up closing over
// the game raises "OnNextContext" on it.
TEST(CQORVApplication, TheHostsGameMachineIsTheGameAreas)
{
    RecordingLog log;
    CQORVApplication application;
    // Without a game area the host answers null, so whoever asks for the machine has to check it.
    EXPECT_EQ(application.GetGameMachine(), nullptr) << "no game area";
    CreateAreaGame();
    CAreaGame* game = CAreaGame::GetInstance();
    ASSERT_NE(game, nullptr);
    EXPECT_NE(application.GetGameMachine(), nullptr);
    // The same pointer, not another machine of the same kind: an event raised on any other would
    // not reach the game's scripts.
    EXPECT_EQ(application.GetGameMachine(), game->GetVirtualMachine());
    DestroyAreaGame();
    EXPECT_EQ(application.GetGameMachine(), nullptr);
}

TEST(CQORVApplication, BootSettingsShapeTheSearchListsAndTheScratch)
{
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        const char* platforms;
        const char* contents;
        uint32_t scratchEntries;
        bool box;
        bool recording;
        const char* searchedContents; // the file manager's list after the game area's
    };
    // "Episode1-" goes before the configured contents in the file manager's list, so "C" is
    // searched as "Episode1-C". With AssetMerged=1 the lists stay empty even though
    // BaseAssetContents is given, so that setting wins.
    const Case cases[] = {
        {"defaults", {}, "Windows-CrossPlatform", "Common", 4096, false, false, "Episode1-Common"},
        {"merged assets read no platform or content",
         {"AssetMerged=1", "BaseAssetContents=Other"},
         "",
         "",
         4096,
         false,
         false,
         ""},
        {"a buffer size of its own",
         {"ProcessBufferSize=10"},
         "Windows-CrossPlatform",
         "Common",
         10,
         false,
         false,
         "Episode1-Common"},
        {"given lists",
         {"BaseAssetPlatforms=A-B", "BaseAssetContents=C"},
         "A-B",
         "C",
         4096,
         false,
         false,
         "Episode1-C"},
        {"the work-in-progress box",
         {"MessageEnabled=1", "MessageText=Hello"},
         "Windows-CrossPlatform",
         "Common",
         4096,
         true,
         false,
         "Episode1-Common"},
        {"link texts recorded",
         {"LinkResolverActive=1"},
         "Windows-CrossPlatform",
         "Common",
         4096,
         false,
         true,
         "Episode1-Common"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RecordingLog log;
        ObservedBootTable table;
        // Comes after the table's observer is set up, whose destructor empties the table again at
        // the end of the row.
        CQORVApplication::InstallBootObjects();
        // Has to exist before the boot job runs, since that is when the scratch is handed to the
        // engine.
        RecordingEngine engine;
        // Not deleted by this test: the second half of the destruction deletes it, which the null
        // check of its instance at the end confirms.
        KdBootManager* boot = new KdBootManager();
        // The saves stay in the test's folder.
        qorvtest::TempDir saves;
        std::vector<std::string> settings = c.arguments;
        // Added before any pointer is taken, because a growing vector may move its strings and
        // leave the pointers in "arguments" dangling.
        settings.push_back("SaveRoot=" + saves.Path());
        std::vector<char*> arguments;
        for (std::string& setting : settings)
            arguments.push_back(setting.data());
        // No file is named, so the settings come from the arguments alone and no file on the
        // machine can change the result.
        boot->LoadFile(nullptr, nullptr, arguments.data(), int32_t(arguments.size()));
        {
            CQORVApplication application;
            application.RunBootJob();
            EXPECT_STREQ(application.GetAssetPlatforms(), c.platforms);
            EXPECT_STREQ(application.GetAssetContents(), c.contents);
            // The engine's own count is read, so the row proves that ProcessBufferSize reached it:
            // 10 entries when set, 4096 otherwise.
            EXPECT_EQ(engine.scratchEntries, c.scratchEntries);
            EXPECT_EQ(application.HasWorkInProgressBox(), c.box);
            KdStringCopy searched;
            ASSERT_NE(KdFileManager::GetInstance(), nullptr);
            KdFileManager::GetInstance()->GetSearchList(KdFileManager::kContents, searched);
            EXPECT_STREQ(searched.GetText(), c.searchedContents);
            // The recording switch belongs to the engine's link resolver and not to the
            // application, so it would leak into later rows if the unload did not turn it off.
            EXPECT_EQ(Zaviz::PLinkResolver::isRecordingLinkTexts(), c.recording);
            // The render targets are made as engine textures, and the fade has its drawer.
            EXPECT_NE(CRenderEngineServices::Get(), nullptr);
            EXPECT_NE(CFade::GetRenderer(), nullptr);
            // The boot made the save manager with the platform services.
            EXPECT_NE(KdSaveManager::GetInstance(), nullptr);
            // The scenario context is made with the players, on the context manager.
            ASSERT_NE(CScenario::GetInstance(), nullptr);
            EXPECT_EQ(CScenario::GetInstance()->GetParent(), CContextManager::GetInstance());
            // From here on the row checks the way back: whatever the boot installed in
            // process-wide places has to be null or off again, or the next row would begin with
            // it.
            application.DestroyManagersFirstHalf();
            application.DestroyManagersSecondHalf();
            EXPECT_FALSE(application.HasWorkInProgressBox());
            EXPECT_FALSE(Zaviz::PLinkResolver::isRecordingLinkTexts());
            EXPECT_EQ(CRenderEngineServices::Get(), nullptr);
            EXPECT_EQ(CFade::GetRenderer(), nullptr);
            EXPECT_EQ(KdSaveManager::GetInstance(), nullptr);
            EXPECT_EQ(CAreaMenu::GetInstance(), nullptr);
            EXPECT_EQ(CScenario::GetInstance(), nullptr);
            EXPECT_EQ(KdBootManager::GetInstance(), nullptr);
        }
    }
}

// A data root with the start-up script and the settings of a run on the
// calling thread, the game's boot table and natives installed.
class ApplicationRunTest : public ::testing::Test {
protected:
    // Prepares what has to exist before an application starts: the factories, the script natives
    // and a data root. The pack is written under the platform and content folders that the default
    // search lists lead to.
    ApplicationRunTest()
    {
        CQORVApplication::InstallBootObjects();
        CQORVApplicationNatives::InstallRegistrars();
        m_root.Write("CrossPlatform/Common/Standard/Scenario/Pack/MenuR.sccb", PackFile(kMenuPack));
        // An empty file is enough to make the save folder exist.
        m_root.Write("SaveRoot/.keep", "");
    }
    // The time source is shared by the whole process, so a test that swapped it must not pass it
    // on to the next one.
    ~ApplicationRunTest() override { CQORVApplication::SetTimeSource(nullptr); }

    // Starts the application with the settings of a run on one thread, followed by those of the
    // test. Strings and pointers are kept in members because the pointers have to stay valid after
    // this returns.
    bool Init(CQORVApplication& application, std::vector<std::string> settings)
    {
        m_settings = {"BootUseThread=0", "GlobalUseThreadLoading=0", "DataRoot=" + m_root.Path(),
                      "SaveRoot=" + m_root.File("SaveRoot"), "RandomSeed=7"};
        // The extra settings are added before the loop below takes pointers, since a later
        // insertion could move the strings.
        m_settings.insert(m_settings.end(), settings.begin(), settings.end());
        m_arguments.clear();
        for (std::string& setting : m_settings)
            m_arguments.push_back(setting.data());
        return application.InitApplication(int32_t(m_arguments.size()), m_arguments.data());
    }
    // Frames of 0.1 s until the condition holds; false after 500.
    template <class Condition> bool RunUntil(TestApplication& application, Condition condition)
    {
        // At least one frame is run before the condition is looked at, so a condition that already
        // holds still costs a frame. The limit of 500 frames is 50 s of game time and turns a run
        // that hangs into a failure.
        for (int frames = 0; frames < 500; ++frames) {
            application.Frame(0.1);
            if (condition())
                return true;
        }
        return false;
    }

    // The members are made before the test's own application and destroyed after it, so the log,
    // the table and the engine are still there while the application goes.
    RecordingLog m_log;
    ObservedBootTable m_table;
    RecordingEngine m_engine;
    qorvtest::TempDir m_root;
    std::vector<std::string> m_settings;
    std::vector<char*> m_arguments;
};

TEST_F(ApplicationRunTest, AWholeRunBootsIntoTheTitleMenuAndFinishAllEndsIt)
{
    // Set before Init so that the start and the end of the load are both measured with it. Two
    // readings are at least 11 s apart.
    CQORVApplication::SetTimeSource(&SlowClock);
    // Without thread loading, big scene files load in order as well.
    const uint32_t sceneWorkers = Zaviz::PParallelLoad::getWorkerCount();
    Zaviz::PParallelLoad::configure(3, Zaviz::PParallelLoad::getMinimumInput(),
                                    Zaviz::PParallelLoad::getPartBytes());
    TestApplication application;
    ASSERT_TRUE(Init(application, {}));
    EXPECT_EQ(Zaviz::PParallelLoad::getWorkerCount(), 0u);
    // Restored straight after the check, so a later failure in this test cannot leave the other
    // tests with 3 workers or none.
    Zaviz::PParallelLoad::configure(sceneWorkers, Zaviz::PParallelLoad::getMinimumInput(),
                                    Zaviz::PParallelLoad::getPartBytes());
    ASSERT_TRUE(RunUntil(application, [] {
        return CAreaMenu::GetInstance() && CAreaMenu::GetInstance()->IsInMenuPlay();
    })) << "the menu never came to play";
    CAreaMenu* menu = CAreaMenu::GetInstance();
    // The script stores 1 instead of adding 1, so this says that the trigger ran, not how often. 0
    // would mean that it did not run, and -1 that the global was not found.
    EXPECT_EQ(ScriptProperty("appMain", "loads"), 1);
    EXPECT_EQ(ScriptProperty("aeaMenu", "loads"), 1);
    EXPECT_EQ(ScriptProperty("aeaMenu", "plays"), 1);
    EXPECT_STREQ(menu->GetWantedLaunchMode(), "ITitle");
    // Starts at a value that is no child index, so the comparison below can succeed only if
    // GetCurrentArea wrote to it.
    int32_t child = -2;
    EXPECT_STREQ(application.GetCurrentArea(&child), "Menu");
    EXPECT_EQ(child, menu->GetChildIndex());
    // On the desktop the user-state sequence is not played without the shortcut.
    EXPECT_TRUE(CContextUserState::GetInstance()->GetStep(CContextUserState::kStepDeviceSelect).dirty);
    // The load took more than ApplicationMaxLoadTime by the slow clock.
    EXPECT_EQ(application.GetLoadTimeFactor(), 0.0f);
    // Each update is a bar of the profiler's frame.
    KdProfiler* profiler = KdProfiler::GetInstance();
    ASSERT_NE(profiler, nullptr);
    EXPECT_TRUE(profiler->IsInFrame());
    // There is one section although many frames have run, so the sections are collected per frame
    // and do not pile up.
    ASSERT_EQ(profiler->GetCount(), 1u);
    EXPECT_STREQ(profiler->GetSectionName(0), "Animate");

    // Only asks for the end. The areas and managers are taken down over the following frames,
    // which is why the test goes on running frames until the application quits.
    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    EXPECT_FALSE(application.AreManagersAlive());
    EXPECT_EQ(application.GetVirtualMachine(), nullptr);
    EXPECT_EQ(CAreaMenu::GetInstance(), nullptr);
    EXPECT_EQ(CFade::GetInstance(), nullptr);
    EXPECT_EQ(KdSaveManager::GetInstance(), nullptr);
    // The full list in its order: a run that ends by itself destroys the same objects as the two
    // halves called by hand.
    EXPECT_EQ(m_table.record.destroyed, kDestroyed);
    EXPECT_STREQ(application.GetCurrentArea(nullptr), "None");
    // Called once the managers are gone, as a real run does after its last frame.
    application.ExitApplication();
}

TEST_F(ApplicationRunTest, TheShortcutPlaysTheUserStateAndGoesStraightToTheGame)
{
    TestApplication application;
    ASSERT_TRUE(Init(application, {"Shortcut=1"}));
    CQORVApplicationContext* context = application.GetContext();
    // Waits for the game state to be loaded, not for the menu, which this run passes by.
    ASSERT_TRUE(RunUntil(application, [&] { return context->GetLoadedState() == context->GetGameState(); }));
    // The sequence ran: every step before Finish is clean.
    for (int32_t step = 0; step < CContextUserState::kStepFinish; ++step)
        EXPECT_FALSE(CContextUserState::GetInstance()->GetStep(step).dirty) << step;
    // The menu was never opened on the title.
    EXPECT_STREQ(CAreaMenu::GetInstance()->GetWantedLaunchMode(), "");
    EXPECT_EQ(application.GetLoadTimeFactor(), 1.0f);
    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    EXPECT_FALSE(application.AreManagersAlive());
    application.ExitApplication();
}

TEST_F(ApplicationRunTest, TheBootLoadsTheDemoShadersFontAndTextTexturesAndTheUnloadReleasesThem)
{
    // The demo data root's shaders, font and tables beside the test's script.
    qorvtest::TempDir demo;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), demo.Path())) << builder.GetError();
    // Just these three folders are copied, so the test's own menu script stays in place and the
    // demo's does not replace it.
    for (const char* folder : {"Shader", "Font", "Dictionary"})
        std::filesystem::copy(demo.File(std::string("CrossPlatform/Common/Standard/") + folder),
                              m_root.File(std::string("CrossPlatform/Common/Standard/") + folder),
                              std::filesystem::copy_options::recursive);
    // The databases need the engine, which a run's start would start.
    ASSERT_EQ(m_engine.initialise(), 0);
    TestApplication application;
    ASSERT_TRUE(Init(application, {}));
    ASSERT_TRUE(RunUntil(application, [] {
        return CAreaMenu::GetInstance() && CAreaMenu::GetInstance()->IsInMenuPlay();
    })) << "the menu never came to play";
    KdShaderManager* shaders = KdShaderManager::GetInstance();
    ASSERT_NE(shaders, nullptr);
    // Names from different parts of the drawing code, so a boot that loads one shader file but not
    // the others is noticed.
    for (const char* group : {"ScreenSpacePrelitTexturedAlpha", "GaussianBlur", "BoxBlur", "GlowComposite"})
        EXPECT_NE(shaders->FindShaderGroup(group), nullptr) << group;
    ASSERT_NE(KdFontManager::GetInstance(), nullptr);
    EXPECT_NE(KdFontManager::GetInstance()->GetFont("Default"), nullptr);
    ASSERT_NE(KdTextTextureManager::GetInstance(), nullptr);
    EXPECT_EQ(KdTextTextureManager::GetInstance()->GetPoolCount(), 5u) << "the rows of \"TextTexture\"";
    ASSERT_NE(KdUIManager::GetInstance(), nullptr);
    EXPECT_NE(KdUIManager::GetInstance()->GetTextTable(), nullptr);
    // Loading may report a fatal error in the log without stopping the run, so the lines are
    // searched as well as the managers.
    for (const std::string& line : m_log.lines)
        EXPECT_EQ(line.find("the load is fatal"), std::string::npos) << line;

    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    // Looked up while the engine is still running: databases that vanished because the engine
    // stopped would say nothing about the unload.
    for (const char* name : {"BoxBlur.ZAVZ", "Default.ZAVZ", "TextTexture", "FontManagerCommonDependant"}) {
        uint32_t id = 0;
        EXPECT_NE(Zaviz::PDatabase::findDatabase(&id, name, nullptr, false), Zaviz::P_OK) << name;
    }
    application.ExitApplication();
    m_engine.terminate();
}

TEST_F(ApplicationRunTest, TheGuideLoadsWithTheApplicationRunsWithEachAreaAndUnloadsWithIt)
{
    // Records the application's calls, folding a run of updates into one.
    struct Guide : CContextGuideServices {
        // Installs itself when made and removes itself when destroyed. It is declared before the
        // application, so it is still there for the application's last call.
        Guide() { Install(this); }
        ~Guide() override { Install(nullptr); }
        bool IsBusy() const override { return false; }
        void SetLayoutEnabled(CContextGuided*, bool) override {}
        void Load() override { calls.push_back("Load"); }
        void Unload() override { calls.push_back("Unload"); }
        void Start() override { calls.push_back("Start"); }
        void Stop() override { calls.push_back("Stop"); }
        void Update() override
        {
            // Folds repeats because the number of frames a load takes is not fixed; what counts is
            // where updates fall between the other calls.
            if (calls.empty() || calls.back() != "Update")
                calls.push_back("Update");
        }
        Names calls;
    } guide;
    TestApplication application;
    // With the shortcut one area is entered, the game, so a single Start and Stop pair is
    // expected.
    ASSERT_TRUE(Init(application, {"Shortcut=1"}));
    CQORVApplicationContext* context = application.GetContext();
    ASSERT_TRUE(RunUntil(application, [&] { return context->GetLoadedState() == context->GetGameState(); }));
    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    application.ExitApplication();
    // Loaded before any update, none while the application loads; the
    // frame of the unload still updates it, with nothing loaded.
    EXPECT_EQ(guide.calls, (Names{"Load", "Update", "Start", "Update", "Stop", "Unload", "Update"}));
}

TEST_F(ApplicationRunTest, TheDemoRootPlaysTheTitleMusicOnTheMenusPlayerWithTheCommonEffectsLoaded)
{
    // The whole demo data root, its "Menu" pack in place of the test's.
    qorvtest::TempDir demo;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), demo.Path())) << builder.GetError();
    // Copying over an existing file is an error without overwrite_existing, and the menu pack
    // written by the fixture is already there.
    std::filesystem::copy(demo.Path(), m_root.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(m_engine.initialise(), 0);
    TestApplication application;
    ASSERT_TRUE(Init(application, {}));
    ASSERT_TRUE(RunUntil(application, [] {
        return CAreaMenu::GetInstance() && CAreaMenu::GetInstance()->IsInMenuPlay();
    })) << "the menu never came to play";
    CAreaMenu* menu = CAreaMenu::GetInstance();
    EXPECT_STREQ(menu->GetWantedLaunchMode(), "ITitle");
    EXPECT_STREQ(menu->GetWantedBGM(), "Title") << "the menu's script asks for the title music on the title";
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->IsStarted());
    KdSoundPlayerOne* music = sound->GetSecondBGMPlayer();
    ASSERT_NE(music, nullptr);
    // Both sides are brought to the base class so that the pointers can be compared; they must be
    // the same object, not two players with the same sound.
    EXPECT_EQ(static_cast<KdSoundPlayer*>(music), sound->GetPlayer(5)) << "the menus' music is slot 5";
    EXPECT_STREQ(music->GetCurrentSoundName(), "Title");
    EXPECT_TRUE(music->IsPlaying());
    KdSoundPlayerMultiple* effects = sound->GetSFXPlayer();
    // Looks for the effects in one group, the one GetSFXGroup(true) answers, so sounds loaded
    // under another group would not satisfy the check.
    for (const char* name : {"Menu_Change", "Menu_Validate", "MiniGameInteraction_Default_Change"})
        EXPECT_NE(effects->FindSound(name, sound->GetSFXGroup(true)), nullptr) << name;
    for (const std::string& line : m_log.lines) {
        // A sound or file that cannot be found is reported in the log while the run goes on, so
        // the log is where such a gap shows.
        EXPECT_EQ(line.find("is not found"), std::string::npos) << line;
        EXPECT_EQ(line.find("the load is fatal"), std::string::npos) << line;
    }

    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    application.ExitApplication();
    m_engine.terminate();
}

// A menu scene that records what the menu area asks of it.
struct SceneRecord {
    std::vector<std::string> made;
    // Starts as a pointer that is neither null nor usable. The test expects a null owner, and this
    // way null can come only from the maker's call. It is compared, never followed.
    CContext* owner = reinterpret_cast<CContext*>(1);
    KdLSVirtualMachineQORV* machine = nullptr;
    int appears = 0;
    int disappears = 0;
    int updates = 0;
    int renders = 0;
    int deleted = 0;
};
// A global, because the maker is a plain function pointer and has no argument through which a test
// could pass its record.
SceneRecord g_scenes;

// Writes each call to the global record instead of to itself, so the counts can still be read
// after the scene has been deleted.
class RecordedMenuScene : public CAreaMenuScene {
public:
    ~RecordedMenuScene() override { ++g_scenes.deleted; }
    void Appear() override { ++g_scenes.appears; }
    void Disappear() override { ++g_scenes.disappears; }
    void Update() override { ++g_scenes.updates; }
    void Render() override { ++g_scenes.renders; }
};

// Notes what the menu area passed in and returns a new scene, which then belongs to the area: the
// test counts its deletion and does not delete it.
CAreaMenuScene* MakeRecordedScene(const char* name, CContext* owner, KdLSVirtualMachineQORV* machine)
{
    g_scenes.made.push_back(name);
    g_scenes.owner = owner;
    g_scenes.machine = machine;
    return new RecordedMenuScene();
}

TEST_F(ApplicationRunTest, TheMenuShowsItsBackSceneWhileItRunsAndUnloadsItWhenItEnds)
{
    // Clears counts that an earlier run of the test in the same process may have left, for
    // instance when tests are repeated.
    g_scenes = SceneRecord{};
    // Set before Init, because the scene is made on the way to the menu.
    CAreaMenuScene::SetMaker(&MakeRecordedScene);
    TestApplication application;
    ASSERT_TRUE(Init(application, {}));
    ASSERT_TRUE(RunUntil(application, [] {
        return CAreaMenu::GetInstance() && CAreaMenu::GetInstance()->IsInMenuPlay();
    })) << "the menu never came to play";
    CAreaMenu* menu = CAreaMenu::GetInstance();
    EXPECT_EQ(g_scenes.made, Names{"IBack"});
    EXPECT_EQ(g_scenes.owner, nullptr);
    EXPECT_EQ(g_scenes.machine, application.GetVirtualMachine());
    EXPECT_EQ(menu->GetBackScene(), menu->GetMenuScene("IBack"));
    ASSERT_NE(menu->GetBackScene(), nullptr);
    EXPECT_EQ(g_scenes.appears, 1) << "the back scene appears as the menu fades in";
    // The number of frames up to here is not fixed, so the counts are taken now and compared after
    // exactly one more frame and one more render.
    const int updates = g_scenes.updates;
    const int renders = g_scenes.renders;
    application.Frame(0.1);
    ASSERT_TRUE(application.Render());
    EXPECT_EQ(g_scenes.updates, updates + 1);
    EXPECT_EQ(g_scenes.renders, renders + 1);

    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    // One disappearance matches the one appearance above, and it takes place before the scene is
    // deleted.
    EXPECT_EQ(g_scenes.disappears, 1);
    EXPECT_EQ(g_scenes.deleted, 1) << "the menu's unload deletes its back scene";
    application.ExitApplication();
    // The maker is shared by the whole process; left set, later tests would get recorded scenes as
    // well.
    CAreaMenuScene::SetMaker(nullptr);
}

TEST(CQORVApplication, TheAnimationStepIsFixedClampedOrTheFrameItself)
{
    struct Case {
        const char* label;
        bool rateFixed;
        bool fixedStep;
        bool clamp;
        float lastDuration;
        float step;
    };
    // At 30 frames a second a step is about 0.0333 s and the clamp lies at 1.25 steps, about
    // 0.0417 s. So 0.1 s is cut to 0.0417 and 0.02 s is kept. The fixed step wins over the clamp,
    // and without a fixed rate both flags are ignored.
    const Case cases[] = {
        {"fixed step", true, true, true, 0.5f, 1.0f / 30.0f},
        {"a long frame is clamped", true, false, true, 0.1f, 1.25f / 30.0f},
        {"a short frame is kept", true, false, true, 0.02f, 0.02f},
        {"no clamp", true, false, false, 0.1f, 0.1f},
        {"no fixed rate", false, true, true, 0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FLOAT_EQ(
            CQORVApplication::ComputeAnimationStep(c.rateFixed, 30.0f, c.fixedStep, c.clamp, c.lastDuration),
            c.step);
    }
}

TEST(CQORVApplication, AnImmediateFinishWaitsForEveryContextToAgree)
{
    RecordingLog log;
    ObservedBootTable table;
    ContextJournal journal;
    TestApplication application;
    RecordingContext refusing(journal, "Refusing");
    CContextManager* manager = CContextManager::GetInstance();
    // Both contexts are put on the manager because only contexts in its tree are asked; the
    // refusing one is pushed last and lies on top.
    manager->PushTop(application.GetContext()->GetChildIndex(), false);
    manager->PushTop(refusing.GetChildIndex(), false);
    refusing.canFinish = false;

    int32_t count = 0;
    const KdLSNativeBinding* natives = CQORVApplicationNatives::GetApplicationBindings(count);
    KdLSVirtualMachineQORV vm(16, 16, false);
    // The native only asks: it returns at once and leaves nothing on the stack.
    EXPECT_EQ(qorvtest::CallNative(vm, natives, count, "Application::SetImmediateFinishWanted"), 0);
    EXPECT_TRUE(application.GetContext()->IsImmediateFinishWanted());
    // True means that the run goes on: one context that refuses is enough to put the finish off.
    EXPECT_TRUE(application.Frame(0.1));
    EXPECT_FALSE(application.IsQuitting());
    refusing.canFinish = true;
    // The wish was kept over the refused frame, so nothing has to ask again once the context
    // agrees.
    EXPECT_FALSE(application.Frame(0.1));
    EXPECT_TRUE(application.IsQuitting());
    // Both contexts are locals of this test, so they are taken off the manager before they are
    // destroyed.
    manager->Pop(0, false, true);
    manager->Pop(0, false, true);
}

namespace {

// A context whose load runs on its loading thread and holds there until the
// test opens its gate.
class GatedLoadContext : public CContextLoaded {
public:
    explicit GatedLoadContext(const char* name)
    {
        SetName(name);
        // The load callback is a static function, so it finds its object through this argument.
        SetCallbackArgument(this);
        SetLoadCallbacks(&GatedLoadContext::OnLoad, nullptr);
    }

    std::promise<void> gate;
    // Atomic because the loading thread writes it while another thread reads it.
    std::atomic<bool> ended{false};

private:
    static void OnLoad(void* argument)
    {
        auto* self = static_cast<GatedLoadContext*>(argument);
        // Holds the loading thread. The flag is set after the wait, so it is true only when the
        // load has passed the gate.
        self->m_open.wait();
        self->ended = true;
    }

    // Declared after the gate, since members are initialised in that order and this one takes its
    // future from it. A promise hands out its future once.
    std::shared_future<void> m_open{gate.get_future().share()};
};

} // namespace

// An immediate finish releases the application's services (the sound
// manager's groups, which a context's load may be adding to): a load still
// running on its thread ends first.
TEST(CQORVApplication, AnImmediateFinishLetsALoadOnItsThreadEndBeforeTheServicesGo)
{
    RecordingLog log;
    ObservedBootTable table;
    TestApplication application;
    GatedLoadContext loading("GatedLoad");
    CContextManager* manager = CContextManager::GetInstance();
    manager->PushTop(application.GetContext()->GetChildIndex(), false);
    manager->PushTop(loading.GetChildIndex(), false);
    loading.LoadEnter();
    // Without a thread of its own the load could not be running beside the frame, and the rest of
    // the test would show nothing.
    ASSERT_TRUE(loading.UsedLoadThread());
    // Sets the wish directly on the context; that the script native does the same is checked by
    // another test.
    application.GetContext()->SetImmediateFinishWantedFlag(true);

    std::promise<bool> framed;
    std::future<bool> frameDone = framed.get_future();
    // The frame runs on a second thread because it is expected to block, and this thread has to be
    // free to open the gate.
    std::thread frame([&] {
        application.Frame(0.1);
        // Reads the flag the moment Frame returns. Read later, it could have become true in the
        // meantime and hide a frame that did not wait.
        framed.set_value(loading.ended.load());
    });
    // The frame holds until the gate opens. One that did not wait would be
    // back at once, its load still held: the look gives it a moment to show.
    const bool backEarly = frameDone.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    // Must come before the join: the frame waits for the load and the load for the gate, so
    // joining first would never end. The checks stand after the join, so that a thread still
    // running is not destroyed.
    loading.gate.set_value();
    frame.join();
    EXPECT_FALSE(backEarly);
    EXPECT_TRUE(frameDone.get()) << "the services went while the load still ran";
    EXPECT_TRUE(application.IsQuitting());
    manager->Pop(0, false, true);
    manager->Pop(0, false, true);
}

TEST(CQORVApplication, TheApplicationNativesAnswerFromTheApplicationAndItsSettings)
{
    RecordingLog log;
    const char* settings[] = {"Known=12"};
    KdBootManager* boot = new KdBootManager();
    boot->LoadFile(nullptr, nullptr, settings, 1);
    TestApplication application;
    KdUserManager* users = new KdUserManagerWin32();
    KdLSVirtualMachineQORV vm(16, 16, false);
    ASSERT_TRUE(qorvtest::LoadPackSource(vm, "global string unused\ncode\n"));
    int32_t count = 0;
    const KdLSNativeBinding* natives = CQORVApplicationNatives::GetApplicationBindings(count);
    KdLSValueStack& stack = vm.GetValueStack();
    using qorvtest::NativeArg;

    struct IntCase {
        const char* label;
        std::vector<NativeArg> args;
        int32_t expected;
    };
    // The third argument chooses what a missing key answers: with false the given default, 5, and
    // with true the default is passed over and the answer is 0. A key that is there answers its
    // own value.
    const IntCase bootInts[] = {
        {"a known key", {NativeArg::T("Known"), NativeArg::I(5), NativeArg::B(false)}, 12},
        {"a missing key with its default",
         {NativeArg::T("Missing"), NativeArg::I(5), NativeArg::B(false)},
         5},
        {"a missing key without default", {NativeArg::T("Missing"), NativeArg::I(5), NativeArg::B(true)}, 0},
    };
    for (const IntCase& c : bootInts) {
        SCOPED_TRACE(c.label);
        // Asserted because the 1 is the number of values pushed; with none, the look at the top of
        // the stack would read something else.
        ASSERT_EQ(qorvtest::CallNative(vm, natives, count, "Application::GetBootIntProperty", c.args), 1);
        EXPECT_EQ(stack.PeekInt(-1), c.expected);
    }

    // Only the application context is active: no area.
    CContextManager::GetInstance()->PushTop(application.GetContext()->GetChildIndex(), false);
    ASSERT_EQ(qorvtest::CallNative(vm, natives, count, "Application::GetCurrentArea"), 1);
    KdLSInstance* area = vm.GetInstance(stack.PeekCell(-1).GetValue());
    // The string is reached through the value on the stack, and both lookups may answer null, so
    // they are checked before the text is read.
    ASSERT_NE(area, nullptr);
    ASSERT_NE(vm.GetString(stack.PeekCell(-1).GetValue()), nullptr);
    EXPECT_STREQ(vm.GetString(stack.PeekCell(-1).GetValue())->GetText(), "None");
    ASSERT_EQ(qorvtest::CallNative(vm, natives, count, "Application::GetPlatformName"), 1);
    EXPECT_STREQ(vm.GetString(stack.PeekCell(-1).GetValue())->GetText(), "Windows");

    // A user index outside the users is ignored; a valid one is taken.
    const int32_t before = users->GetActiveUser();
    qorvtest::CallNative(vm, natives, count, "Application::SetActiveUser", {NativeArg::I(99)});
    EXPECT_EQ(users->GetActiveUser(), before);
    qorvtest::CallNative(vm, natives, count, "Application::SetActiveUser", {NativeArg::I(0)});
    ASSERT_EQ(qorvtest::CallNative(vm, natives, count, "Application::GetActiveUser"), 1);
    EXPECT_EQ(stack.PeekInt(-1), 0);
    ASSERT_EQ(qorvtest::CallNative(vm, natives, count, "Application::IsShortcut"), 1);
    EXPECT_FALSE(stack.PeekBool(-1));

    // The context came from the application, which goes at the end of the function, so it is taken
    // off the manager first.
    CContextManager::GetInstance()->Pop(0, false, true);
    // Made with new by this test and not by a boot, so no unload deletes them. The users go before
    // the boot settings.
    delete users;
    delete KdBootManager::GetInstance();
}

namespace {

// Cheat commands whose states the test sets: pressed for the first and last,
// held for the middle two.
class CheatCommands : public KdUserCommandManagerQORV {
public:
    // Pressed and held read the same state, so a pattern holds whichever of the two the
    // application asks for.
    bool IsCommandPressed(int32_t command) override { return Get(command); }
    bool IsCommandDown(int32_t command) override { return Get(command); }
    void Set(bool a, bool b, bool c, bool d)
    {
        states[0] = a;
        states[1] = b;
        states[2] = c;
        states[3] = d;
    }
    bool states[4] = {};

private:
    bool Get(int32_t command) const
    {
        // Commands are numbered one after another from kCheatcode1. The fourth gives index 3 and
        // is read; any command outside these four gives an index out of range and counts as not
        // pressed.
        const int32_t index = command - kCheatcode1;
        return index >= 0 && index < 4 && states[index];
    }
};

// A global count, because the toggle is a plain function pointer without an argument.
int g_postRenderToggles = 0;
void CountPostRenderToggle()
{
    ++g_postRenderToggles;
}

} // namespace

TEST(CQORVApplication, EachDeveloperShortcutPatternActsOnceAndOnlyWithTheDeveloperSetting)
{
    RecordingLog log;
    CheatCommands commands;
    struct Case {
        bool a, b, c, d;
        int32_t shortcut;
    };
    // The four flags are the four cheat codes in order. kShortcutNothing is a recognised pattern
    // of its own, the first code alone, and differs from kNoShortcut, which means that no pattern
    // matched.
    const Case cases[] = {
        {true, false, true, false, CQORVApplication::kShortcutPostRender},
        {false, false, false, true, CQORVApplication::kShortcutSafeFrame},
        {true, false, false, false, CQORVApplication::kShortcutNothing},
        {true, false, false, true, CQORVApplication::kShortcutStopSound},
        // Nothing pressed, or only held: nothing, so that no frame repeats.
        {false, false, false, false, CQORVApplication::kNoShortcut},
        {false, true, true, false, CQORVApplication::kNoShortcut},
        // The other cheat codes' patterns stay theirs.
        {true, true, false, false, CQORVApplication::kNoShortcut},
        {false, false, true, true, CQORVApplication::kNoShortcut},
        {false, true, false, true, CQORVApplication::kNoShortcut},
        {true, true, true, false, CQORVApplication::kNoShortcut},
        {false, true, true, true, CQORVApplication::kNoShortcut},
    };
    CQORVApplication::SetPostRenderToggle(&CountPostRenderToggle);
    // Every pattern is run with the setting off and on, so the rows prove both that a shortcut
    // acts and that the setting holds it back.
    for (bool developer : {false, true}) {
        KdBootManager* boot = new KdBootManager();
        const char* arguments[] = {developer ? "DevCheatcodeActive=1" : "DevCheatcodeActive=0"};
        boot->LoadFile("BootDev.cfg", "", arguments, 1);
        {
            CQORVApplication application;
            // Reads the settings without a boot job, so no managers are made; DeveloperShortcuts
            // needs only the settings and the commands.
            application.ReadBootSettings();
            for (const Case& c : cases) {
                const std::string label = std::string(developer ? "dev " : "") + std::to_string(c.a) +
                                          std::to_string(c.b) + std::to_string(c.c) + std::to_string(c.d);
                commands.Set(c.a, c.b, c.c, c.d);
                // The recognition does not depend on the developer setting and gives the same
                // answer in both rounds; the setting matters in DeveloperShortcuts.
                EXPECT_EQ(CQORVApplication::FindDeveloperShortcut(commands), c.shortcut) << label;
                g_postRenderToggles = 0;
                // The safe frame is switched over by its shortcut and may be on from an earlier
                // row, so the check is for a change and not for a fixed state.
                const bool safeFrame = application.IsSafeFrameShown();
                application.DeveloperShortcuts();
                const bool acts = developer;
                EXPECT_EQ(g_postRenderToggles,
                          acts && c.shortcut == CQORVApplication::kShortcutPostRender ? 1 : 0)
                    << label;
                EXPECT_EQ(application.IsSafeFrameShown() != safeFrame,
                          acts && c.shortcut == CQORVApplication::kShortcutSafeFrame)
                    << label;
            }
        }
        // No unload runs here, so the settings are deleted by hand, after the application that
        // read them is gone and before the next round makes new ones.
        delete KdBootManager::GetInstance();
    }
    CQORVApplication::SetPostRenderToggle(nullptr);
}

namespace {

// Null while nothing is to be recorded. The fade is made by the boot, so a test cannot pass it a
// journal directly.
ContextJournal* g_frameJournal = nullptr;

// Notes each call in the journal and then does what the ordinary fade does, so the menu still
// fades in and comes to play.
class JournalFade : public CFade {
public:
    void Update() override
    {
        if (g_frameJournal)
            g_frameJournal->Add("fade", "U");
        CFade::Update();
    }
    void Render() override
    {
        if (g_frameJournal)
            g_frameJournal->Add("fade", "R");
        CFade::Render();
    }
};

} // namespace

// The guide runs after the context tree, which shows the hints it has just
// updated, and before the fade, which covers it; in both halves of a frame.
TEST_F(ApplicationRunTest, TheGuideUpdatesAndDrawsBetweenTheContextTreeAndTheFade)
{
    // Declared first, since the guide, the fade and the probe all write into it and must not
    // outlive it.
    ContextJournal journal;
    struct Guide : CContextGuideServices {
        explicit Guide(ContextJournal& journal) : journal(journal) { Install(this); }
        ~Guide() override { Install(nullptr); }
        bool IsBusy() const override { return false; }
        void SetLayoutEnabled(CContextGuided*, bool) override {}
        void Update() override { journal.Add("guide", "U"); }
        void Render() override { journal.Add("guide", "R"); }
        ContextJournal& journal;
    } guide(journal);
    // Replaces the fade's entry in the boot table, so it has to come before Init, which starts the
    // boot. The fixture's table empties the entry again.
    CQORVBootObjects::SetSingleton<CFade, JournalFade>("CFade");
    g_frameJournal = &journal;
    TestApplication application;
    ASSERT_TRUE(Init(application, {}));
    ASSERT_TRUE(RunUntil(application, [] {
        return CAreaMenu::GetInstance() && CAreaMenu::GetInstance()->IsInMenuPlay();
    })) << "the menu never came to play";
    // A context of the test's own on top of the tree, whose journal entries stand for the moment
    // when the tree is updated and drawn.
    RecordingContext probe(journal, "tree");
    CContextManager::GetInstance()->PushTop(probe.GetChildIndex(), false);
    // One frame lets the newly pushed context settle; Take then throws away what was written so
    // far, so that the list below is exactly one update and one render.
    application.Frame(0.1);
    journal.Take();
    application.Frame(0.1);
    ASSERT_TRUE(application.Render());
    EXPECT_EQ(journal.Take(), (Names{"tree:U", "guide:U", "fade:U", "tree:R", "guide:R", "fade:R"}));
    // Cleared before the unload, during which the fade may still run, and before the journal
    // itself goes at the end of the test.
    g_frameJournal = nullptr;
    // The probe is a local context, so it leaves the tree before the shut-down walks through it.
    CContextManager::GetInstance()->PopTop();
    application.FinishAll();
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    application.ExitApplication();
}

// With "MessageEnabled" the boot shows the work-in-progress box from its own
// scene (here a scene without a "Message" text); the first half of the
// destruction takes it away before anything else.
TEST_F(ApplicationRunTest, TheWorkInProgressBoxIsAScreenOfItsOwnWhenItsSceneExists)
{
    qorvtest::TempDir demo;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), demo.Path())) << builder.GetError();
    const std::string ui = "CrossPlatform/Common/Standard/UI/";
    // copy_file does not create folders, so the scene's own folder has to be made first.
    std::filesystem::create_directories(m_root.File(ui + "IWorkInProgress"));
    // The logo's scene is copied under the name the box looks for: any scene that loads will do,
    // and this one has no text to fill.
    std::filesystem::copy_file(demo.File(ui + "ILogo/ILogo.ZAVZ"),
                               m_root.File(ui + "IWorkInProgress/IWorkInProgress.ZAVZ"));
    ASSERT_EQ(m_engine.initialise(), 0);
    TestApplication application;
    // The text contains conversion marks on purpose. It must be kept as plain characters and not
    // be used as a format, which would read arguments that do not exist.
    ASSERT_TRUE(Init(application, {"MessageEnabled=1", "MessageText=%s%n"}));
    ASSERT_TRUE(RunUntil(application, [] {
        return CAreaMenu::GetInstance() && CAreaMenu::GetInstance()->IsInMenuPlay();
    })) << "the menu never came to play";
    EXPECT_TRUE(application.HasWorkInProgressBox());
    ASSERT_NE(application.GetWorkInProgressBox(), nullptr);
    EXPECT_STREQ(application.GetMessageText(), "%s%n");
    ASSERT_TRUE(application.Render());
    application.FinishAll();
    // The box is checked after the quit because it belongs to the managers and leaves with them,
    // not at the call of FinishAll.
    ASSERT_TRUE(RunUntil(application, [&] { return application.IsQuitting(); }));
    EXPECT_EQ(application.GetWorkInProgressBox(), nullptr);
    ASSERT_FALSE(m_table.record.destroyed.empty());
    // Comes even before HSystemMessage, the first name of kDestroyed, which is why this run is not
    // compared with that list.
    EXPECT_EQ(m_table.record.destroyed.front(), "IWorkInProgress");
    application.ExitApplication();
    m_engine.terminate();
}

} // namespace cqorvapplicationtest
