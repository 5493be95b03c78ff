/*
 * Carries a run from command line to teardown. InitApplication reads the settings, places the data
 * root, installs the early services and pushes the application context, whose states then drive
 * the boot and the load. RunBootJob makes the managers in dependency order, usually on its own
 * thread, and LoadApplication adds the menu's script machine and the shared scenes. Animate and
 * Render then take one frame each through the managers and the context stack. EndRun undoes it all
 * once, whichever exit path gets there first, guided by m_managersAlive and m_loaded. Threads are
 * joined before anything they may use is destroyed.
 */
#include "app/application/CQORVApplication.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/application/CQORVApplicationContext.h"
#include "app/application/CQORVBootObjects.h"
#include "app/application/CQORVSoundManagerHost.h"
#include "app/application/PApplicationEngine.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaMenu.h"
#include "app/areas/CAreaPause.h"
#include "app/config/CConfigManager.h"
#include "app/context/CContextGuideServices.h"
#include "app/context/CContextLoaded.h"
#include "app/context/CContextUserState.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/CScenario.h"
#include "app/context/ContextCommand.h"
#include "app/debug/FWDebugText.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/options/COption.h"
#include "app/platform/CContextGamerCardDisplay.h"
#include "app/platform/CContextStatistics.h"
#include "app/platform/CContextTrophyDisplay.h"
#include "app/platform/KdPresenceManager.h"
#include "app/platform/KdSessionManager.h"
#include "app/platform/KdStatisticsManagerWin32.h"
#include "app/platform/KdSystemMessage.h"
#include "app/platform/KdTrophyManagerWin32.h"
#include "app/platform/KdUserManagerWin32.h"
#include "app/render/CProfilerCanvas.h"
#include "app/render/CRenderEngine.h"
#include "app/render/CRenderEngineServicesZaviz.h"
#include "app/saveload/CContextSaveLoad.h"
#include "app/screens/CFade.h"
#include "app/screens/CFadeRendererZaviz.h"
#include "app/screens/CHSafeframe.h"
#include "app/screens/CScreenLoad.h"
#include "app/screens/CScreenLoadResourceServices.h"
#include "app/system/CContextSystem.h"
#include "app/system/CContextSystemMessage.h"
#include "app/window/FWMain.h"
#include "app/window/FWWindow.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/io/PSystem.h"
#include "engine/core/threads/PThread.h"
#include "engine/render/PRenderInterface.h"
#include "framework/core/KdAssert.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdClockZaviz.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLanguageManagerWin32.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdLogZaviz.h"
#include "framework/core/KdOSManagerWin32.h"
#include "framework/core/KdProfiler.h"
#include "framework/core/KdRandom.h"
#include "framework/core/KdSaveManager.h"
#include "framework/core/KdSaveManagerWin32.h"
#include "framework/core/KdTextVariableManager.h"
#include "framework/core/KdTimerManager.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdFontManager.h"
#include "framework/media/KdInputManagerWin32.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdLinkResolveMonitor.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdResource.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdShaderManager.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "framework/media/KdUserCommandManagerQORVWin32.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "platform/os/Environment.h"
#include "platform/os/FileSystem.h"

namespace {

// The loading screens' user interfaces are resource screens.
CScreenLoadResourceServices& ScreenLoadServices()
{
    // Built on the first call and kept until the program exits, so the pointer that RunBootJob
    // installs stays valid until DestroyManagersFirstHalf takes it out again.
    static CScreenLoadResourceServices services;
    return services;
}

constexpr int32_t kTextVariableCount = 16;
// The boot-table entry whose create and destroy make and free the grid focus
// element pools; the menus fill it.
constexpr const char* kGridFocusPools = "GridFocusElementPools";
// The component manager's shared HUD elements, loaded with the application.
constexpr const char* kComponentInterfaces = "ComponentInterfaces";
// The HQ tool player's progress bar and its tools' loads, after the shared
// HUD elements; the tools fill the entry.
constexpr const char* kHQToolPlayerLoad = "HQToolPlayerLoad";
// The scenes of the pause menu, the pop-up and the option menu, loaded with
// the application's machine once it exists; the menus fill the entry.
constexpr const char* kMenuScenes = "MenuInteractionScenes";
// The world interaction's own screens (its blurred backdrop).
constexpr const char* kExplorationScreens = "ExplorationScreens";

// What the render engine's targets and the fade are made and drawn with,
// unless a caller installed its own before the boot.
CRenderEngineServices& EngineTextureServices()
{
    // One object for the whole run: its address also serves as an identity.
    // DestroyManagersSecondHalf compares the installed services with it and leaves alone a set
    // that a caller installed.
    static CRenderEngineServicesZaviz services;
    return services;
}

CFadeRenderer& EngineFadeRenderer()
{
    static CFadeRendererZaviz renderer;
    return renderer;
}
// Bytes for one entry of the animation scratch. The default ProcessBufferSize of 4096 entries
// therefore takes 4096 * 32 = 131072 bytes.
constexpr int32_t kScratchEntryBytes = 32;
constexpr uint32_t kDependencyTableSize = 256;
// Steps made in place, as the boot table's observer sees them.
constexpr const char* kLinkResolveTable = "LinkResolveTable";
// The names from here to kWorkInProgressName, like the link-resolve table, go to
// CQORVBootObjects::Notify and not to Create: RunBootJob makes these things itself and only
// reports them. Each report of true needs its report of false in the teardown.
constexpr const char* kTextTexturePools = "TextTexturePools";
constexpr const char* kSystemMessageHud = "HSystemMessage";
constexpr const char* kWorkInProgressName = "IWorkInProgress";
// Counts the terminating zero, so a message shown in the box is cut after 255 characters.
constexpr size_t kMessageTextSize = 256;
// The profiler's bars: the frame's update green, its drawing orange.
const Vector4 kAnimateBarColour = Vector4::constructXYZW(0.0f, 1.0f, 0.0f, 1.0f);
const Vector4 kRenderBarColour = Vector4::constructXYZW(1.0f, 0.5f, 0.0f, 1.0f);

// The clock LoadApplication measures with when no s_timeSource is set. Only differences between
// two readings are used, so its starting point does not matter.
double DefaultTime()
{
    return Zaviz::getTimeInSeconds();
}

// The first N characters of a boot-setting text, as read.
const char* ReadText(const char* key, const char* defaultValue)
{
    // A null text comes back as the empty string, so callers can assign or format the result
    // without a test of their own.
    const char* value = nullptr;
    KdBootManager::GetString(key, value, defaultValue);
    return value ? value : "";
}

bool ReadFlag(const char* key, bool defaultValue = false)
{
    // The default is stored before the read as well as passed to it, so the result is defined even
    // if the setting is absent.
    bool value = defaultValue;
    KdBootManager::GetBool(key, value, defaultValue);
    return value;
}

// A reported load failed, on whichever thread loaded: the failure message is
// posted and the run ends with status 1 at the main loop's next turn.
void OnFatalLoad(const char* name)
{
    // Each singleton is tested because a load can fail before the boot job has made the message
    // object. Nothing is torn down here, since this may be a loading thread and the main thread
    // still uses the managers: it only leaves a message, a failed status and a request to quit.
    // The status is set before the quit is requested, so the main loop cannot act on the request
    // and miss it.
    if (KdSystemMessage* message = KdSystemMessage::GetInstance())
        message->Set(KdSystemMessage::kKindLoadFailure, "", 0);
    KdLog::Error("CQORVApplication", "\"%s\" failed to load: the run ends", name ? name : "");
    if (FWApplication* application = FWApplication::GetInstance())
        application->SetFailed();
    FWRequestQuit();
}

void CreateSaveManager()
{
    // A save manager made earlier, by a caller or a previous boot step, is kept, with the root it
    // was given.
    if (KdSaveManager::GetInstance())
        return;
    const char* root = nullptr;
    KdBootManager::GetString("SaveRoot", root, "");
    // An empty or absent SaveRoot is passed on as null, not as an empty path. The new object is
    // not stored here; the other code reaches it through KdSaveManager::GetInstance, and the boot
    // table's destroy entry frees it.
    new KdSaveManagerWin32(root && root[0] ? root : nullptr);
}

} // namespace

// ---- construction ----

CQORVApplication::CQORVApplication()
{
    // The context manager and the command pool come before the application context, and the
    // destructor takes the three down in the opposite order. Keep both orders in step when adding
    // to either.
    CreateContextManager();
    CreateContextCommandPool();
    m_context = new CQORVApplicationContext(*this);
    if (!KdOSManager::GetInstance())
        new KdOSManagerQORVWin32();

    m_windowParameters.fullScreen = true;
    m_windowParameters.verticalSync = true;
    m_windowParameters.presentInterval = 2;
    m_windowParameters.multisample = true;
    std::snprintf(m_settings.applicationName, sizeof m_settings.applicationName, "BrivandoleHub");
    // A first seed from the time, so that random numbers are usable before the command line is
    // read. InitApplication seeds again once the settings are known.
    SeedRandom(GetTimeSeconds());
    // The boot job sizes the animation scratch itself.
    m_sizeScratchFromDatabases = false;
    // The headless window shows no cursor, so there is none to hide.
}

CQORVApplication::~CQORVApplication()
{
    // The run must end first: UnloadApplication, which EndRun may call, still uses m_context and
    // the script machine, and the contexts on the stack are asked to release what they hold.
    EndRun();
    // The global host pointers are cleared only if they still name this object, so that an owner
    // installed later keeps its place. Left set, they would point at a destroyed application.
    if (KdLSVirtualMachineQORV::GetHost() == this)
        KdLSVirtualMachineQORV::SetHost(nullptr);
    if (&CContextLoadedServices::Get() == this)
        CContextLoadedServices::Install(nullptr);
    delete m_context;
    m_context = nullptr;
    DestroyContextCommandPool();
    DestroyContextManager();
    if (KdOSManager::GetInstance()) {
        // The file system's data root is cleared together with the OS manager that supplied it.
        qorv::os::setDataRoot(nullptr);
        delete KdOSManager::GetInstance();
    }
}

CQORVApplication* CQORVApplication::GetInstance()
{
    // Gives null both when there is no application and when the running one is of another type,
    // because dynamic_cast passes a null pointer through.
    return dynamic_cast<CQORVApplication*>(KdApplicationZaviz::GetInstance());
}

// ---- start and end ----

bool CQORVApplication::InitApplication(int32_t argumentCount, char** arguments)
{
    // The command line's settings come first: they seed the random
    // generator and place the data root.
    if (!KdBootManager::GetInstance())
        new KdBootManager();
    KdBootManager::GetInstance()->LoadFile(nullptr, nullptr, arguments, argumentCount);
    const char* levelText = nullptr;
    KdLog::Level level = KdLog::Level::Info;
    // The level is applied only when the setting is present and its text is understood. Otherwise
    // the current level stays, not the Info that the variable starts with.
    if (KdBootManager::GetString("LogLevel", levelText) && KdLog::ParseLevel(levelText, level))
        KdLog::SetShownLevel(level);
    KdBootManager::GetInstance()->CheckCommandLine();
    const uint32_t seed = SeedRandom();
    KdLog::Info("qorv", "random seed %u (RandomSeed=%u repeats it)", seed, seed);

    KdOSManager* os = KdOSManager::GetInstance();
    char root[kDataRootSize] = {};
    // A root that is missing its OS manager or does not fit the buffer stops the start here,
    // before the log, input and sound services exist, so there is nothing to undo.
    if (!os || !os->GetRootFolder(root, sizeof root)) {
        KdLog::Error("qorv", "the data root cannot be placed");
        return false;
    }
    // Where the root came from, for the messages: a root the user named
    // must be there, the program's own default may be missing.
    const char* named = nullptr;
    std::string environment;
    const char* source = nullptr;
    // The DataRoot setting is named before the environment variable, and an empty value counts as
    // not given. With an empty DataRoot= and QORV_DATA_ROOT=/games, the source is QORV_DATA_ROOT;
    // with neither, source stays null and stands for the default. This only chooses the wording
    // and the strictness below: the path itself came from GetRootFolder.
    if (KdBootManager::GetString("DataRoot", named) && named && *named)
        source = "DataRoot=";
    else if (qorv::os::getEnvironmentVariable("QORV_DATA_ROOT", environment) && !environment.empty())
        source = "QORV_DATA_ROOT";
    std::vector<std::string> entries;
    // Three outcomes follow. A missing folder ends the run if the user named it, but is only
    // logged if it is the default. A folder that is empty or cannot be listed gives a warning and
    // the run goes on. A folder with entries is simply reported.
    if (!qorv::os::folderExists(root)) {
        if (source) {
            KdLog::Error("qorv",
                         "the data root \"%s\" (from %s) does not exist or is not a folder; the run ends",
                         root, source);
            return false;
        }
        KdLog::Info("qorv", "data root \"%s\" (the default, not found; no game data is read)", root);
    } else if (!qorv::os::listFolder(root, entries) || entries.empty()) {
        KdLog::Warning("qorv", "the data root \"%s\" (from %s) holds no game data; the game runs without it",
                       root, source ? source : "the default");
    } else {
        KdLog::Info("qorv", "data root \"%s\" (from %s)", root, source ? source : "the default");
    }
    // Set after the checks, so a named root that was refused never reaches the file system. The
    // missing default does get set, as the run continues with it.
    qorv::os::setDataRoot(root);

    if (!KdApplicationZaviz::InitApplication(argumentCount, arguments))
        return false;
    // The log object is opened before it becomes the current one, so no message is sent to a log
    // that is not yet open. Messages logged above this point go wherever KdLog sends them without
    // one. The application owns it until ExitApplication.
    m_log = new KdLogZaviz();
    m_log->Open();
    KdLog::SetCurrent(m_log);
    m_assert = new KdAssertZaviz();
    KdAssert::SetCurrent(m_assert);

    // The application serves as host to the script machines and as the services of loaded
    // contexts. Both are installed before the application context is pushed below, because that
    // context's states start loading.
    KdLSVirtualMachineQORV::SetHost(this);
    CContextLoadedServices::Install(this);
    if (!CContextSystem::GetInstance())
        new CContextSystem();
    if (!CContextSystemMessage::GetInstance())
        new CContextSystemMessage();
    // The host is in place before the input manager is made and initialised, so both steps can
    // already ask it. The sound manager below follows the same order: host, object, start.
    KdInputManager::SetHost(&m_inputHost);
    if (!KdInputManagerWin32::GetInstance())
        new KdInputManagerWin32();
    KdInputManagerWin32::GetInstance()->Init();
    CQORVSoundManagerHost::Install();
    if (!QORVSoundManager::GetInstance())
        new QORVSoundManager();
    QORVSoundManager::GetInstance()->Start();

    // The application context's activation enters the Boot state.
    if (CContextManager* manager = CContextManager::GetInstance())
        manager->PushTop(m_context->GetChildIndex(), true);
    return true;
}

bool CQORVApplication::ExitApplication()
{
    // The services made by InitApplication outlive the run's teardown, because destroying the
    // managers and contexts may still log, stop sounds or ask the hosts. Only after this are they
    // removed.
    EndRun();
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance()) {
        // Sounds stop before the sound system closes, and the manager goes before its host is
        // uninstalled below.
        sound->StopAll();
        sound->CloseSystem();
        delete sound;
    }
    CQORVSoundManagerHost::Uninstall();
    if (KdInputManagerWin32* input = KdInputManagerWin32::GetInstance()) {
        // The input manager gives up its devices before it is deleted, and the host pointer is
        // cleared only afterwards, since the manager may ask its host until the end.
        input->Release();
        delete input;
    }
    if (KdInputManager::GetHost() == &m_inputHost)
        KdInputManager::SetHost(nullptr);
    delete CContextSystem::GetInstance();
    delete CContextSystemMessage::GetInstance();
    if (m_log) {
        // EndRun has already closed this log, so Close has to accept a second call. The
        // current-log pointer is cleared before the delete, so that later messages cannot reach a
        // freed object.
        m_log->Close();
        if (KdLog::GetCurrent() == m_log)
            KdLog::SetCurrent(nullptr);
        delete m_log;
        m_log = nullptr;
    }
    if (m_assert) {
        if (KdAssert::GetCurrent() == m_assert)
            KdAssert::SetCurrent(nullptr);
        delete m_assert;
        m_assert = nullptr;
    }
    return KdApplicationZaviz::ExitApplication();
}

void CQORVApplication::ShutdownServices()
{
    // A load still running on its thread may be making contexts that take
    // from these services (a menu adds its group to the effects player): it
    // ends before they go.
    WaitForRunningLoads();
    // The sound manager is released only if the application context has a loaded state. The object
    // itself stays, as ExitApplication still stops it, closes its system and deletes it.
    if (m_context && m_context->GetLoadedState()) {
        if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
            sound->Release();
    }
    if (KdOSManager* os = KdOSManager::GetInstance())
        os->OnExit();
}

void CQORVApplication::WaitForRunningLoads()
{
    // The boot job first: it makes the menus and the world's contexts, which
    // add their groups to the sound players, on its own thread.
    JoinBoot();
    if (CContextManager* manager = CContextManager::GetInstance()) {
        // Goes from the top of the stack to the bottom; a negative top position means an empty
        // stack and skips the loop. It comes after JoinBoot, so the boot thread is no longer
        // adding contexts.
        for (int32_t position = manager->GetTopPosition(); position >= 0; --position) {
            // The cast does two tests at once: it rejects empty positions and contexts of a kind
            // that has no loading thread.
            if (auto* loaded = dynamic_cast<CContextLoaded*>(manager->GetActive(position)))
                loaded->WaitForLoadingThread();
        }
    }
}

void CQORVApplication::ShutDown()
{
    // Animate may already have called this when the run finished by itself. On this path it covers
    // a window closed in the middle of a run.
    ShutdownServices();
    // The window's exit: what the run made is released while the render
    // interface still exists, then the engine's own exit sequence.
    EndRun();
    RunExitSequence();
}

void CQORVApplication::EndRun()
{
    // The destructor, ExitApplication and ShutDown all come here, and only the first call does the
    // work. The flag is set before the teardown starts, so a call made from within it also returns
    // at once.
    if (m_ended)
        return;
    m_ended = true;
    // A run cut short (a quit or a signal) may leave the boot job or a load
    // running on its thread, still raising script events: it ends before
    // anything goes.
    // Then the contexts still active, top first, give back what they hold of
    // the application's resources (a scene's focus elements) before the
    // application unloads those.
    WaitForRunningLoads();
    if (CContextManager* manager = CContextManager::GetInstance()) {
        for (int32_t position = manager->GetTopPosition(); position >= 0; --position) {
            if (CContext* context = manager->GetActive(position))
                context->ReleaseAtRunEnd();
        }
    }
    // m_managersAlive becomes true at the very end of RunBootJob, and the boot thread was joined
    // above, so the flag is settled by now. m_loaded is tested apart, because a run can end after
    // the boot but before LoadApplication has finished.
    if (m_managersAlive) {
        if (m_loaded)
            UnloadApplication();
        DestroyManagersFirstHalf();
        DestroyManagersSecondHalf();
    }
    // After a full boot the second half has already destroyed the boot manager through the boot
    // table. This removes the one made in InitApplication when the run ended before the managers
    // were alive.
    if (KdBootManager* boot = KdBootManager::GetInstance())
        delete boot;
    if (m_log)
        m_log->Close();
}

// ---- boot ----

void CQORVApplication::StartBoot()
{
    // The boot uses its own thread unless BootUseThread says otherwise, so that the main loop can
    // keep drawing frames meanwhile.
    bool useThread = true;
    KdBootManager::GetBool("BootUseThread", useThread, true);
    if (useThread) {
        Zaviz::PThreadHandle* handle = nullptr;
        // A result of 0 means the thread runs. The thread receives the context and not the
        // application, and may finish before its handle is stored on the next line; that does no
        // harm, as the handle only serves JoinBoot.
        if (Zaviz::createThread(&handle, kBootThreadStackSize, &CQORVApplication::BootJob, m_context,
                                Zaviz::P_THREAD_PRIORITY_NORMAL, "BootThread") == 0) {
            m_bootThread = handle;
            return;
        }
        KdLog::Printf("CQORVApplication::StartBoot: no boot thread; booting here");
    }
    // The same job on the calling thread, for the setting and for a failed thread creation. It
    // returns only when the boot is done, and m_bootThread stays null, so JoinBoot has nothing to
    // wait for.
    BootJob(m_context);
}

void CQORVApplication::JoinBoot()
{
    // Several paths join the boot, some of them more than once. The handle is cleared after its
    // release, so it is waited for and released a single time and later calls return here.
    if (!m_bootThread)
        return;
    auto* handle = static_cast<Zaviz::PThreadHandle*>(m_bootThread);
    Zaviz::waitForThread(handle, nullptr);
    Zaviz::releaseThread(handle);
    m_bootThread = nullptr;
}

uint32_t CQORVApplication::BootJob(void* applicationContext)
{
    // The void pointer has to be a CQORVApplicationContext, exactly as StartBoot passes it: a cast
    // back from void does not adjust a pointer of another type.
    auto* context = static_cast<CQORVApplicationContext*>(applicationContext);
    context->GetApplication().RunBootJob();
    // Written last: the Boot state's update waits for it.
    context->SetLoading(false);
    return 1;
}

void CQORVApplication::ReadBootSettings()
{
    m_assetMerged = ReadFlag("AssetMerged");
    m_assetPacked = ReadFlag("AssetPacked");
    // With separate assets, the default platform list is built from the OS manager's platform
    // name: a name of "X" gives "X-CrossPlatform". Merged assets have no platform or content
    // lists, so both are empty, while the groups are read either way.
    if (!m_assetMerged) {
        m_crossPlatformName.Format("%s-CrossPlatform", KdOSManager::GetPlatformName());
        m_assetPlatforms = ReadText("BaseAssetPlatforms", m_crossPlatformName.GetText());
        m_assetContents = ReadText("BaseAssetContents", "Common");
    } else {
        m_assetPlatforms = "";
        m_assetContents = "";
    }
    m_assetGroups = ReadText("BaseAssetGroups", "Standard");
    m_shortcut = ReadFlag("Shortcut");
    m_cheatCodeActive = ReadFlag("CheatCodeActive");
    m_devCheatCodeActive = ReadFlag("DevCheatcodeActive");
    m_messageEnabled = ReadFlag("MessageEnabled");
    m_messageText = ReadText("MessageText", "WorkInProgress");
    m_demoEnabled = ReadFlag("DemoEnabled");
    // Counts entries, not bytes. SizeAnimationScratch checks the value, so a negative one may be
    // stored here.
    KdBootManager::GetInt("ProcessBufferSize", m_processBufferSize, 4096);
    m_profilerShown = ReadFlag("Profiler");
    m_linkResolverActive = ReadFlag("LinkResolverActive");
    // Without thread loading a run stays on its own threads: big scene
    // files load in order too.
    if (!ReadFlag("GlobalUseThreadLoading", true))
        Zaviz::PParallelLoad::configure(0, Zaviz::PParallelLoad::getMinimumInput(),
                                        Zaviz::PParallelLoad::getPartBytes());
    ReadFlag("GlobalSnapshotMemoryEnabled");
    ReadFlag("GlobalCompareDatabaseListEnabled", true);
    ReadFlag("GlobalLogMemoryUsageEnabled");
    m_fixedAnimationUpdateTime = ReadFlag("FixedAnimationUpdateTime");
}

void CQORVApplication::SizeAnimationScratch()
{
    // Any earlier buffer is freed first, so the method can be called again after the setting
    // changes without leaking.
    FreeAnimationScratch();
    int32_t entries = m_processBufferSize;
    if (entries < 0) {
        KdLog::Printf("CQORVApplication::SizeAnimationScratch: ProcessBufferSize %d is negative; no scratch",
                      entries);
        entries = 0;
    }
    // calloc clears the buffer and also yields null if entries times 32 does not fit, which the
    // next test handles like any other lack of memory.
    if (entries > 0)
        m_scratch = static_cast<uint8_t*>(std::calloc(size_t(entries), kScratchEntryBytes));
    if (entries > 0 && !m_scratch) {
        KdLog::Printf("CQORVApplication::SizeAnimationScratch: no memory for %d entries", entries);
        entries = 0;
    }
    // Runs in every case, so the animation network never keeps the address of the buffer freed
    // above. Without a scratch it is given null and 0. The size is in entries.
    GetEngine().setAnimationNetworkScratch(m_scratch, uint32_t(entries));
}

void CQORVApplication::CreateWorkInProgressBox()
{
    auto* box = new KdResourceUserInterface(kWorkInProgressName, 0, 1280, 1280);
    if (box->Load(KdLoader::DefaultLoadOptions)) {
        box->Appear();
        KdUIControl* control = box->FindControl("Message");
        // The cast below is unchecked, so the control's kind is tested first. A scene without a
        // "Message" text still appears, with the text it was made with.
        if (control && control->GetKind() == KdUIControl::kKindText) {
            // The text is data, never a format.
            char text[kMessageTextSize];
            std::snprintf(text, sizeof text, "%s", GetMessageText());
            static_cast<KdUIText*>(control)->SetText(text);
        }
        m_workInProgress = box;
    } else {
        // Without its scene the message still shows, in the debug text.
        KdLog::Printf(
            "CQORVApplication::BootJob: \"%s\" cannot be loaded; its message shows in the debug text",
            kWorkInProgressName);
        delete box;
    }
    // Means that the message is active, not that its scene loaded: Render picks the scene if
    // m_workInProgress is set and the debug text if not. The flag also lets
    // DestroyWorkInProgressBox send its matching notice in both cases.
    m_workInProgressShown = true;
    CQORVBootObjects::Notify(true, kWorkInProgressName);
}

void CQORVApplication::DestroyWorkInProgressBox()
{
    if (!m_workInProgressShown)
        return;
    if (m_workInProgress) {
        // The box leaves the screen and releases its resources before it is deleted. This happens
        // at the start of the teardown, while the UI manager and the loader it depends on still
        // exist.
        m_workInProgress->Disappear();
        m_workInProgress->Release();
        delete m_workInProgress;
        m_workInProgress = nullptr;
    }
    m_workInProgressShown = false;
    CQORVBootObjects::Notify(false, kWorkInProgressName);
}

void CQORVApplication::RunBootJob()
{
    using CQORVBootObjects::Create;
    // 1. The data root, from the OS manager.
    if (KdOSManager* os = KdOSManager::GetInstance()) {
        // A root that does not fit is only logged and the boot continues. m_dataRoot is what the
        // file manager is initialised with a few steps below.
        if (!os->GetRootFolder(m_dataRoot, sizeof m_dataRoot))
            KdLog::Printf("CQORVApplication::BootJob: the data root does not fit %d characters",
                          kDataRootSize);
    }
    // 2-4. Loader, render engine and its targets, file manager.
    Create("KdLoader");
    if (KdLoader* loader = KdLoader::GetInstance()) {
        loader->SetRenderInterface(getRenderInterface());
        KdLoader::SetFatalLoadHook(&OnFatalLoad);
    }
    // A set that a caller installed before the boot is kept. Both this and the fade renderer have
    // to be in place before the objects that draw with them are made: CRenderEngine next, CFade
    // much later in the job.
    if (!CRenderEngineServices::Get())
        CRenderEngineServices::Install(&EngineTextureServices());
    if (!CFade::GetRenderer())
        CFade::SetRenderer(&EngineFadeRenderer());
    Create("CRenderEngine");
    if (CRenderEngine* renderEngine = CRenderEngine::GetInstance()) {
        if (!renderEngine->Create(getWidth(), getHeight()))
            KdLog::Printf(
                "CQORVApplication::BootJob: no render targets yet (the render engine has no services)");
    }
    Create("KdFileManagerZaviz");
    if (KdFileManager* files = KdFileManager::GetInstance())
        files->Init(m_dataRoot);
    // 5. The fixed object pools. What the animated objects read of the
    // application: the last frame's duration and the screen's aspect ratio.
    Create(CQORVBootObjects::kAnimatedObjectPool);
    // Static state that holds this application's address, so DestroyManagersSecondHalf has to
    // reset it before the application goes.
    KdAnimatedObject::SetFrameDurationSource(&PApplication::LastFrameDurationSource, this);
    // Avoids a division by zero for a window without a height. The conversion to float matters
    // too: 1280 by 720 gives about 1.78, where integer division would give 1.
    if (getHeight() > 0)
        KdMultiAnimObject::SetAspectRatio(float(getWidth()) / float(getHeight()));
    // The order counts, as the teardown destroys these pools in exactly the reverse order and the
    // animated-object pool after them. Add a new pool to both lists.
    for (const char* pool : {CQORVBootObjects::kSceneItemPools, CQORVBootObjects::kCharacterPool,
                             CQORVBootObjects::kActorPool, CQORVBootObjects::kGridPools})
        Create(pool);
    // 6-7. Boot and dictionary managers; the boot settings.
    Create("KdBootManager");
    Create("KdDictionaryManagerZaviz");
    // Has to come before the steps that use its results: the link resolver flag, the scratch size,
    // the search lists, and later the packed-asset and message flags.
    ReadBootSettings();
    // 8-10. Link texts recorded while the resolver is watched; the
    // animation scratch. The debug settings touch what the main thread
    // draws with: the Boot state's exit applies them there.
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->SetProfiling(ReadFlag("ProfileLoading"));
    KdResource::AllocateDependencyTable(kDependencyTableSize);
    CQORVBootObjects::Notify(true, kLinkResolveTable);
    KdLinkResolveMonitor::EnableTracking(m_linkResolverActive);
    // Existence profiling is switched only if the file manager is the KdFileManagerZaviz one; any
    // other kind fails the cast and is left as it is.
    if (auto* files = dynamic_cast<KdFileManagerZaviz*>(KdFileManager::GetInstance()))
        files->SetExistenceProfiling(ReadFlag("ProfileFileExist"));
    SizeAnimationScratch();
    // 11-12. Search lists; the clock.
    if (KdFileManager* files = KdFileManager::GetInstance())
        files->SetSearchLists(m_assetPlatforms.GetText(), m_assetContents.GetText(), m_assetGroups.GetText());
    Create("KdClockZaviz");
    if (auto* clock = dynamic_cast<KdClockZaviz*>(KdClock::GetInstance())) {
        clock->SetFrameDurationSource(&PApplication::LastFrameDurationSource, this);
        KdOSManager* os = KdOSManager::GetInstance();
        // The clock starts with a fixed step turned off but is still given a rate, the OS
        // manager's or the default one if there is no such manager.
        clock->SetFixedStep(false, os ? os->GetFrameRate() : kDefaultFrameRate);
    }
    // 13-16.
    Create("KdTextTextureManager");
    if (KdTextTextureManager* textTextures = KdTextTextureManager::GetInstance())
        textTextures->Init();
    CQORVBootObjects::Notify(true, kTextTexturePools);
    Create("KdLLEParser");
    Create("KdTimerManager");
    Create("KdTextVariableManager");
    if (KdTextVariableManager* variables = KdTextVariableManager::GetInstance())
        variables->Init(kTextVariableCount);
    Create("KdUserCommandManagerQORVWin32");
    if (KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance())
        commands->Setup();
    Create("KdProfiler");
    if (KdProfiler* profiler = KdProfiler::GetInstance())
        // Below the debug text's status line and the work-in-progress text
        // two rows under it (some 120 pixels down in all), so that none
        // hides another.
        profiler->Setup(0.044444446f, 60.0f, -0.9f, 0.62f, 1.0f);
    // 17. Data managers, after the guide's description pools the contexts'
    // hints come from.
    Create("CGuidePools");
    for (const char* name : {"CGuideManager", "CItemManager", "CInfoManager", "CConclusionManager",
                             "CCharacterManager", "CMiniGameManager"})
        Create(name);
    // 18. The areas; the content list follows the game area's episode.
    Create("CAreaMenu");
    Create("CAreaGame");
    if (CAreaGame* game = CAreaGame::GetInstance()) {
        // The area is initialised before its episode name is asked for below.
        game->Init();
        KdFileManager* files = KdFileManager::GetInstance();
        if (!m_assetMerged && files) {
            KdStringCopy contents;
            // Puts the episode in front of the base contents: an episode "E1" with the contents
            // "Common" gives "E1-Common". It replaces the content list set in step 11, while
            // m_assetContents keeps its base value. Merged assets skip this, as their content list
            // is empty.
            contents.Format("%s-%s", game->GetCurrentEpisodeName(), m_assetContents.GetText());
            files->SetSearchList(KdFileManager::kContents, contents.GetText());
        }
    }
    // 19. The sound manager's balance; the OS manager starts.
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->LoadBalance();
    // The OS manager and the sound manager above have no Create in this job: the constructor and
    // InitApplication made them, and they outlive the managers destroyed after the run.
    if (KdOSManager* os = KdOSManager::GetInstance())
        os->Start();
    // 20-27. Interactions, players and menus.
    for (const char* name : {"CWorldInteraction",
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
                             "CInputPatternManager"})
        Create(name);
    // The user-command manager's second initialisation step, once the
    // input-pattern manager exists.
    if (KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance())
        commands->OnSetupDone();
    // 28. Platform services, the save manager with them.
    Create("KdPresenceManagerWin32");
    Create("KdUserManagerWin32");
    if (KdUserManager* users = KdUserManager::GetInstance())
        users->Init();
    Create("KdTrophyManagerWin32QORV");
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->Init();
    Create("KdSessionManagerWin32");
    if (KdSessionManager* sessions = KdSessionManager::GetInstance())
        sessions->Start();
    Create("KdStatisticsManagerWin32");
    Create("KdSaveManagerWin32");
    // 29-30.
    Create("COption");
    // The load-failure message needs this object. A load that fails earlier in the job finds none,
    // and OnFatalLoad then only logs, marks the run as failed and asks to quit.
    Create("KdSystemMessageWin32");
    Create("CContextUserState");
    Create("CAreaPause");
    SeedRandom();
    // 31. Language; the group list becomes "<groups>-<language groups>".
    Create("KdLanguageManagerWin32");
    if (KdLanguageManager* language = KdLanguageManager::GetInstance()) {
        // Incomplete tables are logged and the boot goes on with what was read. The group names
        // below still come from the language manager.
        if (!language->Load())
            KdLog::Printf("CQORVApplication::BootJob: the language tables are incomplete");
        if (KdFileManager* files = KdFileManager::GetInstance()) {
            KdStringCopy groups;
            // For example, the groups "Standard" and the language groups "French" give
            // "Standard-French". The list is replaced before the UI, shader, font and
            // configuration steps, so their files are looked up for the right language.
            groups.Format("%s-%s", m_assetGroups.GetText(), language->GetAssetGroups());
            files->SetSearchList(KdFileManager::kGroups, groups.GetText());
        }
    }
    // 32-36.
    Create("KdUIManager");
    if (KdUIManager* ui = KdUIManager::GetInstance())
        ui->Init(getRenderInterface(), m_assetPacked);
    Create("CContextSaveLoad");
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance()) {
        saveLoad->Init();
        // The game's files are the game area's, made earlier in the job.
        if (CAreaGame::GetInstance())
            saveLoad->SetGameCallbacks(CAreaGame::GetGameCallbacks());
    }
    Create("CContextTrophyDisplay");
    Create("CContextStatistics");
    Create("CContextGamerCardDisplay");
    Create("KdShaderManager");
    if (KdShaderManager* shaders = KdShaderManager::GetInstance()) {
        shaders->SetPacked(m_assetPacked);
        // Both shader sets are kept in members, because DestroyManagersFirstHalf has to hand them
        // back to the manager before it destroys that manager.
        m_materialShader = shaders->LoadShaders("Material");
        m_postRenderShader = shaders->LoadShaders("PostRender");
    }
    Create("CFade");
    Create("CHSafeframe");
    if (CHSafeframe* safeFrame = CHSafeframe::GetInstance()) {
        safeFrame->Init();
        // Without a scene it is idle as soon as it appears.
        safeFrame->Appear();
    }
    // 37. Fonts; a Japanese text draws the display fonts with the default one.
    Create("KdFontManager");
    if (KdFontManager* fonts = KdFontManager::GetInstance()) {
        fonts->LoadAllFonts();
        // Depends on the language step above, and on LoadAllFonts for the default font. The choice
        // is made once, at boot: a language changed later would need these substitutions made
        // again.
        if (KdLanguageMode.load() == KdLanguageManager::kJapanese) {
            Zaviz::PFont* standard = fonts->GetFont(KdFontManager::kDefaultFontName);
            fonts->SetFontSubstitution("Kremlin", standard, -5, 0, 0);
            fonts->SetFontSubstitution("Rockwell", standard, 0, 0, 2);
            fonts->SetFontSubstitution("RockwellBold", standard, 0, 0, 2);
        }
    }
    // 38-39. Configuration; the loading screen and its three types.
    Create("CConfigManager");
    if (CConfigManager* config = CConfigManager::GetInstance())
        config->LoadTables("Dictionary/Feature", "Config.txt");
    // The services have to be installed before the loading screen exists, since CreateType makes
    // the types' user interfaces through them.
    CScreenLoadServices::Install(&ScreenLoadServices());
    Create("CScreenLoad");
    if (CScreenLoad* screen = CScreenLoad::GetInstance()) {
        for (int32_t type = 0; type < CScreenLoad::kTypeCount; ++type) {
            // One type that fails does not stop the others. The teardown allows for this by asking
            // whether the logo type is valid.
            if (!screen->CreateType(type))
                KdLog::Printf("CQORVApplication::BootJob: loading-screen type %d is left out", type);
        }
    }
    // 40-41. The system-message HUD; the work-in-progress box.
    if (CContextSystemMessage* message = CContextSystemMessage::GetInstance())
        message->CreateHud();
    CQORVBootObjects::Notify(true, kSystemMessageHud);
    // Comes last among the visible things, because the box needs the loader, the search lists, the
    // UI manager and the fonts made above.
    if (m_messageEnabled)
        CreateWorkInProgressBox();
    // Marks the boot as complete, and only then do the two destroy halves have anything to do.
    // Keep it as the last statement: set earlier, a teardown could run against managers that do
    // not exist yet.
    m_managersAlive = true;
}

void CQORVApplication::DestroyManagersFirstHalf()
{
    using CQORVBootObjects::Destroy;
    // Both halves test the flag, but only the second clears it. The first therefore has to be
    // followed by the second, and after that another call to either does nothing.
    if (!m_managersAlive)
        return;
    DestroyWorkInProgressBox();
    if (CContextSystemMessage* message = CContextSystemMessage::GetInstance())
        message->DestroyHud();
    CQORVBootObjects::Notify(false, kSystemMessageHud);
    if (CHSafeframe* safeFrame = CHSafeframe::GetInstance()) {
        safeFrame->Disappear();
        safeFrame->Release();
    }
    Destroy("CHSafeframe");
    if (CScreenLoad* screen = CScreenLoad::GetInstance()) {
        // The logo type stands for the logo and combined types together: they are deleted as a
        // pair, or not at all if the logo was never made. The plain loading type is deleted
        // regardless.
        if (screen->IsTypeValid(CScreenLoad::kTypeLogo)) {
            screen->DeleteType(CScreenLoad::kTypeLogo);
            screen->DeleteType(CScreenLoad::kTypeCombined);
        }
        screen->DeleteType(CScreenLoad::kTypeLoad);
    }
    Destroy("CScreenLoad");
    // Taken out only after the loading screen is gone, as deleting its types still goes through
    // these services.
    CScreenLoadServices::Install(nullptr);
    if (CConfigManager* config = CConfigManager::GetInstance())
        config->UnloadTables();
    Destroy("CConfigManager");
    if (KdFontManager* fonts = KdFontManager::GetInstance())
        fonts->UnloadAllFonts();
    Destroy("KdFontManager");
    Destroy("CFade");
    if (KdShaderManager* shaders = KdShaderManager::GetInstance()) {
        // The sets are unloaded in the opposite order to their loading, while their manager still
        // exists, and the pointers are cleared so that nothing uses them afterwards.
        shaders->UnloadShaders(m_postRenderShader);
        shaders->UnloadShaders(m_materialShader);
    }
    m_postRenderShader = nullptr;
    m_materialShader = nullptr;
    Destroy("KdShaderManager");
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->Shutdown();
    Destroy("CContextSaveLoad");
    if (KdUIManager* ui = KdUIManager::GetInstance())
        ui->Shutdown();
    for (const char* name :
         {"KdUIManager", "CContextGamerCardDisplay", "CContextStatistics", "CContextTrophyDisplay"})
        Destroy(name);
    if (KdLanguageManager* language = KdLanguageManager::GetInstance())
        language->Unload();
    Destroy("KdLanguageManagerWin32");
}

void CQORVApplication::DestroyManagersSecondHalf()
{
    using CQORVBootObjects::Destroy;
    if (!m_managersAlive)
        return;
    // Runs broadly from the newest object to the oldest, so that interactions and players go
    // before the areas and data managers they use. CInputPatternManager is missing on purpose of
    // order: it goes further down, next to the user-command manager that was set up with it.
    for (const char* name : {"CAreaPause",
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
                             "CGuidePools"})
        Destroy(name);
    // The platform services, the save manager first: it was made last.
    Destroy("KdSaveManagerWin32");
    Destroy("KdStatisticsManagerWin32");
    // The session ends before its manager is destroyed, and the trophy and user managers below are
    // likewise shut down first. They follow the reverse of the order in which the boot job started
    // them.
    if (KdSessionManager* sessions = KdSessionManager::GetInstance())
        sessions->End();
    Destroy("KdSessionManagerWin32");
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->Shutdown();
    Destroy("KdTrophyManagerWin32QORV");
    if (KdUserManager* users = KdUserManager::GetInstance())
        users->Shutdown();
    for (const char* name : {"KdUserManagerWin32", "KdPresenceManagerWin32", "KdProfiler"})
        Destroy(name);
    if (KdTextTextureManager* textTextures = KdTextTextureManager::GetInstance())
        textTextures->Shutdown();
    CQORVBootObjects::Notify(false, kTextTexturePools);
    // The boot manager goes with this group, so no setting can be read from here on. What the
    // steps below need has to be in members already.
    for (const char* name : {"KdTextTextureManager", "CInputPatternManager", "KdUserCommandManagerQORVWin32",
                             "KdTextVariableManager", "KdTimerManager", "KdClockZaviz", "KdLLEParser",
                             "KdBootManager", "KdDictionaryManagerZaviz"})
        Destroy(name);
    KdLinkResolveMonitor::DisableTracking();
    m_linkResolverActive = false;
    for (const char* pool : {CQORVBootObjects::kGridPools, CQORVBootObjects::kActorPool,
                             CQORVBootObjects::kCharacterPool, CQORVBootObjects::kSceneItemPools})
        Destroy(pool);
    // Cleared before the pool is destroyed, since the source carries a pointer to this
    // application.
    KdAnimatedObject::SetFrameDurationSource(nullptr, nullptr);
    Destroy(CQORVBootObjects::kAnimatedObjectPool);
    if (KdFileManager* files = KdFileManager::GetInstance())
        files->Shutdown();
    Destroy("KdFileManagerZaviz");
    if (CRenderEngine* renderEngine = CRenderEngine::GetInstance())
        renderEngine->Release();
    Destroy("CRenderEngine");
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->Shutdown();
    // Only the application's own services and fade renderer are withdrawn. Those that a caller
    // installed before the boot stay installed and remain the caller's to remove.
    if (CRenderEngineServices::Get() == &EngineTextureServices())
        CRenderEngineServices::Install(nullptr);
    if (CFade::GetRenderer() == &EngineFadeRenderer())
        CFade::SetRenderer(nullptr);
    Destroy("KdLoader");
    // The hook outlasts the loader, so a failure during its shutdown is still reported. The
    // dependency table is freed after the loader too.
    KdLoader::SetFatalLoadHook(nullptr);
    KdResource::FreeDependencyTable();
    CQORVBootObjects::Notify(false, kLinkResolveTable);
    // Shuts the OS manager down without deleting it: the constructor made it, and the destructor
    // frees it.
    if (KdOSManager* os = KdOSManager::GetInstance())
        os->Shutdown();
    m_managersAlive = false;
}

// ---- the application context's load and unload ----

void CQORVApplication::OnLoad(void* application)
{
    // The argument has to be a CQORVApplication pointer turned into void, because the cast back
    // performs no check and no adjustment. OnUnload relies on the same.
    static_cast<CQORVApplication*>(application)->LoadApplication();
}

void CQORVApplication::OnUnload(void* application)
{
    static_cast<CQORVApplication*>(application)->UnloadApplication();
}

void CQORVApplication::LoadApplication()
{
    // A replaceable time source lets the load time be set from outside. It is chosen once, so that
    // start and end always come from the same clock.
    const TimeSource now = s_timeSource ? s_timeSource : &DefaultTime;
    const double start = now();
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->Load();
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->CreateIndicator();
    // The grid focus pools live as long as the application is loaded.
    if (CQORVBootObjects::IsSet(kGridFocusPools))
        CQORVBootObjects::Create(kGridFocusPools);
    if (CQORVBootObjects::IsSet(kComponentInterfaces))
        CQORVBootObjects::Create(kComponentInterfaces);
    if (CQORVBootObjects::IsSet(kExplorationScreens))
        CQORVBootObjects::Create(kExplorationScreens);
    if (CQORVBootObjects::IsSet(kHQToolPlayerLoad))
        CQORVBootObjects::Create(kHQToolPlayerLoad);

    bool tracking = false;
    KdBootManager::GetBool("Scenario_ConstructionTrackingEnabled", tracking, false);
    // The button texts are text variables before the menu's script starts.
    if (KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance())
        commands->RegisterButtonTexts();
    // Owned by the application until UnloadApplication deletes it. A new machine overwrites the
    // member without a test, so each load needs an unload before the next one.
    m_virtualMachine = new KdLSVirtualMachineQORV(kScriptStringCount, kScriptInstanceCount, tracking);
    if (!m_virtualMachine->LoadPack("Menu"))
        KdLog::Printf("CQORVApplication::OnLoad: the script pack \"Menu\" cannot be loaded; the menus run "
                      "without scripts");
    // The machines are reset once the pack is loaded and before the globals and events below touch
    // them.
    m_virtualMachine->ResetAllMachines(false);
    // The menu scripts that declare "GuideLayout" describe the hints of the
    // menu area, the guided context that runs them: the guide shows them
    // while the menu runs and takes them away as it closes.
    CAreaMenu* menuArea = CAreaMenu::GetInstance();
    // All three have to hold: the menu area exists, it has a layout, and the loaded scripts
    // declare the global. A pack that failed to load simply has no such global.
    if (menuArea && menuArea->GetGuideLayout() && m_virtualMachine->HasGlobal("GuideLayout"))
        m_virtualMachine->SetGlobalNativeData("GuideLayout", menuArea->GetGuideLayout());
    if (CQORVBootObjects::IsSet(kMenuScenes))
        CQORVBootObjects::Create(kMenuScenes);

    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->OnAppLoad();
    if (CAreaPause* pause = CAreaPause::GetInstance())
        pause->CreateHud();
    // Switched on before "OnLoad" is raised, so scripts already see the application as active in
    // that event. UnloadApplication raises "OnUnload" first and switches it off after, for the
    // same reason.
    SetActiveAppMain(true);

    m_virtualMachine->SetEventContext(m_context);
    m_virtualMachine->SetTriggerParamCount(2);
    m_virtualMachine->SetTriggerParamString(0, CQORVApplicationContext::kName);
    m_virtualMachine->SetTriggerParamString(1, "");
    // The event carries two parameters, the context's name and an empty text, which have to be set
    // before it is raised. Its trigger is continued at once, and only if raising it succeeded.
    if (m_virtualMachine->RaiseEvent("OnLoad"))
        m_virtualMachine->ContinueTrigger(true);

    const double end = now();
    // Becomes 0 only if the load took longer than the limit; a load of exactly the limit still
    // gives 1. With a limit of 10 seconds, 12 seconds give 0.0 and 8 seconds give 1.0.
    m_loadTimeFactor = end - start > double(GetMaxLoadTime()) ? 0.0f : 1.0f;
    // The flag is set before the context stops loading, so that whoever waits for the context
    // already finds the application marked as loaded.
    m_loaded = true;
    m_context->SetLoading(false);
}

void CQORVApplication::UnloadApplication()
{
    // The scripts hear of the unload first, while the pause HUD, the menu scenes and the save-load
    // context they may use still exist.
    if (m_virtualMachine) {
        m_virtualMachine->SetTriggerParamCount(2);
        m_virtualMachine->SetTriggerParamString(0, CQORVApplicationContext::kName);
        m_virtualMachine->SetTriggerParamString(1, "");
        if (m_virtualMachine->RaiseEvent("OnUnload"))
            m_virtualMachine->ContinueTrigger(true);
    }
    SetActiveAppMain(false);
    if (CAreaPause* pause = CAreaPause::GetInstance())
        pause->DestroyHud();
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->OnAppUnload();
    // The menu scenes go before the machine whose scripts work with them, as they were made after
    // it.
    if (CQORVBootObjects::IsSet(kMenuScenes))
        CQORVBootObjects::Destroy(kMenuScenes);
    if (m_virtualMachine) {
        // The event context is cleared only if it is still the application's. The machine then
        // unloads its packs before it is deleted, and the pointer is set to null, which later
        // tests of m_virtualMachine rely on.
        if (m_virtualMachine->GetEventContext() == m_context)
            m_virtualMachine->SetEventContext(nullptr);
        m_virtualMachine->Unload();
        delete m_virtualMachine;
        m_virtualMachine = nullptr;
    }
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->DestroyIndicator();
    // From here the optional entries go in the reverse of the order in which LoadApplication made
    // them, with the grid focus pools last. IsSet guards each one, as it did when they were made.
    if (CQORVBootObjects::IsSet(kHQToolPlayerLoad))
        CQORVBootObjects::Destroy(kHQToolPlayerLoad);
    if (CQORVBootObjects::IsSet(kExplorationScreens))
        CQORVBootObjects::Destroy(kExplorationScreens);
    if (CQORVBootObjects::IsSet(kComponentInterfaces))
        CQORVBootObjects::Destroy(kComponentInterfaces);
    if (CContextGuideServices* guide = CContextGuideServices::Get())
        guide->Unload();
    if (CQORVBootObjects::IsSet(kGridFocusPools))
        CQORVBootObjects::Destroy(kGridFocusPools);
    m_loaded = false;
    m_context->SetLoading(false);
}

float CQORVApplication::GetMaxLoadTime()
{
    // The default stands when there is no configuration manager, and is passed to GetFloat for a
    // table without the value.
    float seconds = kDefaultMaxLoadTime;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetFloat("ApplicationMaxLoadTime", seconds, kDefaultMaxLoadTime);
    return seconds;
}

// ---- queries ----

void CQORVApplication::FinishAll()
{
    CContextManager* manager = CContextManager::GetInstance();
    // A negative position means the application context is not on the stack, and nothing is asked
    // then. Otherwise it and all the contexts above it are told to finish, close and exit. This
    // only sets wishes: Animate ends the run later, once every context can finish.
    const int32_t position = m_context->GetStackPosition();
    if (!manager || position < 0)
        return;
    manager->SetFinishedWantedFrom(position, true);
    manager->SetCloseWantedFrom(position, true);
    manager->SetExitWantedFrom(position, true);
    manager->SetTransitionFlagFrom(position, 1, false);
}

const char* CQORVApplication::GetCurrentArea(int32_t* childIndex) const
{
    if (CQORVContextManager* manager = CQORVContextManager::GetInstance())
        return manager->GetCurrentArea(childIndex);
    // Without a context manager the answer is "None" and an index of -1. Callers that want only
    // the name may pass null.
    if (childIndex)
        *childIndex = -1;
    return "None";
}

void CQORVApplication::SetActiveAppMain(bool flag)
{
    if (m_virtualMachine)
        m_virtualMachine->SetGlobalActiveWithPlatform("appMain", flag);
}

void CQORVApplication::ApplyDebugSettings()
{
    bool console = false;
    KdBootManager::GetBool("DebugConsole", console, false);
    bool debugText = false;
    KdBootManager::GetBool("DebugText", debugText, false);
    // The names cross here: the engine's debugText setting follows DebugConsole, while the
    // DebugText setting controls the status line that Render draws.
    m_settings.debugText = console;
    m_debugTextShown = debugText;
    // The work-in-progress box draws its text with the debug font too.
    m_debugRenderer.SetEnabled(debugText || m_workInProgressShown);
}

KdLSVirtualMachineQORV* CQORVApplication::GetGameMachine()
{
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

bool CQORVApplication::IsOnContextStack(KdLSEventContextKind kind)
{
    CContextManager* manager = CContextManager::GetInstance();
    if (!manager)
        return false;
    // Includes the top position itself, hence the "less than or equal". An empty position is
    // skipped and the search goes on above it.
    for (int32_t position = 0; position <= manager->GetTopPosition(); ++position) {
        CContext* context = manager->GetActive(position);
        if (context && context->GetEventContextKind() == kind)
            return true;
    }
    return false;
}

void CQORVApplication::StartScenario(const KdLSTriggerParamGroup& group)
{
    // The scenario context spreads the trigger over frames; before the boot
    // made it (or after it is gone) the trigger runs now.
    if (CScenario* scenario = CScenario::GetInstance()) {
        scenario->Start(group);
        return;
    }
    // The group may have no machine waiting, in which case there is nothing to run.
    if (KdLSVirtualMachine* machine = group.GetPendingMachine())
        machine->RunPendingTrigger();
}

// ---- frame ----

float CQORVApplication::GetPacedFrameRate() const
{
    const KdOSManager* os = KdOSManager::GetInstance();
    // The OS manager's rate counts only if it is fixed and above zero; otherwise the default
    // applies. Callers can thus divide by the result as long as the default is positive.
    return os && os->HasFixedFrameRate() && os->GetFrameRate() > 0.0f ? os->GetFrameRate()
                                                                      : kDefaultFrameRate;
}

bool CQORVApplication::WaitForBackgroundLoads(double seconds)
{
    // The save thread's job too, until it is done or asks its question: a
    // save's context ends at the same frame however long the files take.
    const auto start = std::chrono::steady_clock::now();
    // The boot job first: it makes the managers asked below on its thread,
    // and never waits for this one.
    JoinBoot();
    if (!CContextLoaded::WaitForLoadThreads(seconds))
        return false;
    KdSaveManager* saves = KdSaveManager::GetInstance();
    // There is nothing to wait for without a worker, after the job is done, or while a question is
    // open. The last one matters because the question is answered by the user over later frames,
    // so waiting here would block the answer.
    if (!saves || !saves->HasWorker() || saves->IsDone() || saves->IsQuestionPending())
        return true;
    // The time already spent since entry, including the boot join, comes off the limit. Of 2.0
    // seconds with 1.5 used, 0.5 remain and the save thread gets 500 ms. With nothing left the
    // result is false, as for a wait that ran out.
    const double left =
        seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return left > 0.0 && saves->WaitForQuestionOrDone(uint32_t(left * 1000.0));
}

float CQORVApplication::ComputeAnimationStep(bool rateFixed, float frameRate, bool fixedStep, bool clamp,
                                             float lastDuration)
{
    // With no fixed rate the step is the last frame's real duration. The test for a rate of zero
    // or less also protects the division below.
    if (!rateFixed || frameRate <= 0.0f)
        return lastDuration;
    const float period = 1.0f / frameRate;
    // At 60 frames a second each step is 1/60, about 0.0167 seconds, however long the last frame
    // took. Animation then repeats exactly but slows down when frames are late.
    if (fixedStep)
        return period;
    // A long frame, such as one that loaded files, is cut to kClampFactor periods so that
    // animations do not jump. Shorter frames keep their real duration.
    if (clamp && kClampFactor * period < lastDuration)
        return kClampFactor * period;
    return lastDuration;
}

int32_t CQORVApplication::FindDeveloperShortcut(KdUserCommandManagerQORV& commands)
{
    // First and last cheat commands pressed this frame, the middle two held.
    // Each pattern presses a command, so that holding keys repeats nothing,
    // and none is a pattern that the cheat codes of the post-render, the
    // cutscene player or the mini-games use.
    static constexpr bool kPatterns[kShortcutCount][4] = {
        {true, false, true, false},  // Cheatcode1 pressed while Cheatcode3 is held
        {false, false, false, true}, // Cheatcode4 pressed alone
        {true, false, false, false}, // Cheatcode1 pressed alone
        {true, false, false, true},  // Cheatcode1 and Cheatcode4 pressed together
    };
    // The first row that matches wins, and its index is the result. DeveloperShortcuts compares
    // that index with the shortcut constants, so the rows have to stay in the order of those
    // constants.
    for (int32_t shortcut = 0; shortcut < kShortcutCount; ++shortcut) {
        const bool* pattern = kPatterns[shortcut];
        if (commands.IsCheatCodeInput(pattern[0], pattern[1], pattern[2], pattern[3]))
            return shortcut;
    }
    return kNoShortcut;
}

void CQORVApplication::DeveloperShortcuts()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (!m_devCheatCodeActive || !commands)
        return;
    switch (FindDeveloperShortcut(*commands)) {
    case kShortcutPostRender:
        // The toggle is optional; without one the shortcut does nothing.
        if (s_postRenderToggle)
            s_postRenderToggle();
        break;
    case kShortcutSafeFrame:
        m_safeFrameShown = !m_safeFrameShown;
        break;
    case kShortcutStopSound:
        if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
            sound->StopAll();
        break;
    default:
        // The third pattern is kept free: it does nothing.
        break;
    }
}

bool CQORVApplication::Animate()
{
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // Read once, so that both halves of the frame agree. If the context changed state during the
    // update, a second reading could begin a profiler section that is never ended, or end one that
    // never began.
    const bool running = m_context->IsRunning();
    if (running) {
        DeveloperShortcuts();
        // The frame's update and drawing are the profiler's two bars;
        // without sections it would have nothing to show.
        if (KdProfiler* profiler = KdProfiler::GetInstance()) {
            profiler->BeginFrame();
            profiler->BeginSection("Animate", kAnimateBarColour);
        }
        // Context commands queued before this frame take effect before anything is updated, and
        // the clock ticks before the managers that may read it.
        if (manager)
            manager->ProcessCommands();
        if (KdClock* clock = KdClock::GetInstance())
            clock->Tick();
        if (KdOSManager* os = KdOSManager::GetInstance())
            os->Update();
        if (KdUserManager* users = KdUserManager::GetInstance())
            users->Update();
        if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
            trophies->Update();
        if (KdSessionManager* sessions = KdSessionManager::GetInstance())
            sessions->Update();
        const KdOSManager* os = KdOSManager::GetInstance();
        const float animationStep =
            ComputeAnimationStep(os && os->HasFixedFrameRate(), os ? os->GetFrameRate() : 0.0f,
                                 m_fixedAnimationUpdateTime, s_animationStepCapped, GetLastFrameDuration());
        // Adds up the steps of the running frames only, so the time spent booting does not count.
        // The engine's clock below gets the same step, which keeps the two in line.
        s_animationClock += animationStep;
        // The engine's clock, which animated objects and cutscene timelines
        // read, moves on by the same step (it never goes back).
        Zaviz::advanceAnimationClock(animationStep);
        // Input is read before the context manager updates, so the contexts react to this frame's
        // input and not to the last one's.
        if (KdInputManagerWin32* input = KdInputManagerWin32::GetInstance())
            input->Update();
    }
    if (manager) {
        // Runs even before the application is running, because the Boot state is itself a context
        // state and has to be updated to notice that the boot job has ended.
        manager->Update();
        // While the boot job runs, the contexts it makes join the manager
        // from the loading thread; the requests, which look through the
        // children, wait for its end (no request could be served before).
        if (!m_context->IsBooting())
            manager->PollRequests();
    }
    if (running) {
        // The guide shows the hints of the contexts just updated.
        CContextGuideServices* guide = CContextGuideServices::Get();
        // The guide rests while the application context is in its load state, since
        // LoadApplication may be loading it at that time. Render leaves it out under the same
        // condition.
        if (guide && !m_context->IsInLoadedState(m_context->GetLoadState()))
            guide->Update();
        if (CFade* fade = CFade::GetInstance())
            fade->Update();
        if (CScreenLoad* screen = CScreenLoad::GetInstance())
            screen->Update();
        QORVSoundManager* sound = QORVSoundManager::GetInstance();
        // The sound manager is not updated while an active context is loading, as that context may
        // be adding its groups from another thread.
        if (sound && manager && !manager->AnyActiveLoading())
            sound->Update();
        if (KdProfiler* profiler = KdProfiler::GetInstance())
            profiler->EndSection();
    }
    // Tested on every frame, running or not. The wish alone is not enough: every context from the
    // bottom of the stack up has to be able to finish. Returning false after SetQuit tells the
    // caller that this frame is the last.
    if (m_context->IsImmediateFinishWanted() && manager && manager->AllCanFinishFrom(0)) {
        ShutdownServices();
        SetQuit();
        return false;
    }
    return true;
}

bool CQORVApplication::Render()
{
    Zaviz::PRenderInterface* renderInterface = getRenderInterface();
    if (renderInterface)
        renderInterface->setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // A base class that cannot start the frame ends the method here, before any drawing and
    // without an endScene.
    if (!KdApplicationZaviz::Render())
        return false;
    if (m_context->IsRunning()) {
        KdProfiler* profiler = KdProfiler::GetInstance();
        if (profiler)
            profiler->BeginSection("Render", kRenderBarColour);
        // Draws from back to front: contexts, guide, fade, loading screen, safe frame. The loading
        // screen comes after the fade, so a full fade does not hide it.
        if (CContextManager* manager = CContextManager::GetInstance())
            manager->Render();
        CContextGuideServices* guide = CContextGuideServices::Get();
        if (guide && !m_context->IsInLoadedState(m_context->GetLoadState()))
            guide->Render();
        if (CFade* fade = CFade::GetInstance())
            fade->Render();
        if (CScreenLoad* screen = CScreenLoad::GetInstance())
            screen->Render();
        if (m_safeFrameShown) {
            if (CHSafeframe* safeFrame = CHSafeframe::GetInstance())
                safeFrame->Render();
        }
        if (profiler) {
            profiler->EndSection();
            // The frame is closed before the bars are drawn, so the profiler's own drawing is not
            // part of what it shows. Measuring goes on while the bars are hidden; m_profilerShown
            // only decides on the display.
            profiler->EndFrame();
            if (m_profilerShown && renderInterface) {
                CProfilerCanvas canvas(*renderInterface);
                profiler->Render(canvas);
            }
        }
    }
    // A status line in the top-left corner while the debug text is on.
    if (renderInterface && m_debugTextShown) {
        FWDebugText::SetCursor(0.0f, 0.0f);
        FWDebugText::DrawTextf("QORV %s", m_context->IsRunning() ? "running" : "starting");
    }
    // The work-in-progress box, once shown. Without its scene: its text two
    // rows below the status line, in the debug font (the text is data,
    // never a format).
    if (m_workInProgress && m_wipShown && m_context->IsRunning())
        m_workInProgress->Render();
    else if (renderInterface && m_workInProgressShown && m_wipShown) {
        // The row height comes from the font: glyphs 16 pixels high put the text at 32, which
        // leaves one row free below the status line.
        int32_t glyphWidth = 0;
        int32_t glyphHeight = 0;
        FWDebugText::GetGlyphSize(glyphWidth, glyphHeight);
        FWDebugText::SetCursor(0.0f, float(2 * glyphHeight));
        const char* text = GetMessageText();
        FWDebugText::DrawText(text, int32_t(std::strlen(text)));
    }
    // Without a render interface there is no scene to end, and the frame counts as drawn.
    return !renderInterface || renderInterface->endScene();
}

// ---- the boot table's entries below the game folders ----

namespace {

template <class T> void SetPlain(const char* name)
{
    // For classes that are made as themselves. Where the singleton belongs to a base class and a
    // platform class is made, InstallBootObjects names both types to SetSingleton.
    CQORVBootObjects::SetSingleton<T>(name);
}

void CreateScenario()
{
    // Gives the boot table a plain function without arguments or result, whatever
    // CScenario::Create returns.
    CScenario::Create();
}

} // namespace

// Only registers how to make and destroy each object; nothing is made until RunBootJob calls
// Create. It therefore has to run before the boot. The names are the link between the two, so each
// has to match the text used in RunBootJob and in the destroy halves letter for letter.
void CQORVApplication::InstallBootObjects()
{
    using CQORVBootObjects::Set;
    using CQORVBootObjects::SetSingleton;
    SetPlain<KdLoader>("KdLoader");
    Set(CQORVBootObjects::kAnimatedObjectPool, &KdAnimatedObjectPool::Create, &KdAnimatedObjectPool::Destroy);
    SetPlain<CRenderEngine>("CRenderEngine");
    SetSingleton<KdFileManager, KdFileManagerZaviz>("KdFileManagerZaviz");
    SetPlain<KdBootManager>("KdBootManager");
    SetSingleton<KdDictionaryManager, KdDictionaryManagerZaviz>("KdDictionaryManagerZaviz");
    SetSingleton<KdClock, KdClockZaviz>("KdClockZaviz");
    SetPlain<KdTextTextureManager>("KdTextTextureManager");
    SetPlain<KdLLEParser>("KdLLEParser");
    SetPlain<KdTimerManager>("KdTimerManager");
    SetPlain<KdTextVariableManager>("KdTextVariableManager");
    SetSingleton<KdUserCommandManager, KdUserCommandManagerQORVWin32>("KdUserCommandManagerQORVWin32");
    SetPlain<KdProfiler>("KdProfiler");
    SetPlain<CInfoManager>("CInfoManager");
    SetPlain<CConclusionManager>("CConclusionManager");
    SetPlain<CMiniGameManager>("CMiniGameManager");
    Set("CAreaMenu", &CreateAreaMenu, &DestroyAreaMenu);
    Set("CAreaGame", &CreateAreaGame, &DestroyAreaGame);
    Set("CScenario", &CreateScenario, &CScenario::Destroy);
    SetPlain<CDialogManager>("CDialogManager");
    SetSingleton<KdPresenceManager, KdPresenceManagerWin32>("KdPresenceManagerWin32");
    SetSingleton<KdUserManager, KdUserManagerWin32>("KdUserManagerWin32");
    SetSingleton<KdTrophyManager, KdTrophyManagerWin32QORV>("KdTrophyManagerWin32QORV");
    SetSingleton<KdSessionManager, KdSessionManagerWin32>("KdSessionManagerWin32");
    SetSingleton<KdStatisticsManager, KdStatisticsManagerWin32>("KdStatisticsManagerWin32");
    // Has its own create function because the constructor needs the SaveRoot setting, while
    // destroying it needs nothing special. The boot manager has to exist by the time it is
    // created, as it does in RunBootJob's order.
    Set("KdSaveManagerWin32", &CreateSaveManager, &CQORVBootObjects::DestroyInstance<KdSaveManager>);
    SetPlain<COption>("COption");
    SetSingleton<KdSystemMessage, KdSystemMessageWin32>("KdSystemMessageWin32");
    SetPlain<CContextUserState>("CContextUserState");
    Set("CAreaPause", &CreateAreaPause, &DestroyAreaPause);
    SetSingleton<KdLanguageManager, KdLanguageManagerWin32>("KdLanguageManagerWin32");
    SetPlain<KdUIManager>("KdUIManager");
    SetPlain<CContextSaveLoad>("CContextSaveLoad");
    SetPlain<CContextTrophyDisplay>("CContextTrophyDisplay");
    SetPlain<CContextStatistics>("CContextStatistics");
    SetPlain<CContextGamerCardDisplay>("CContextGamerCardDisplay");
    SetPlain<KdShaderManager>("KdShaderManager");
    SetPlain<CFade>("CFade");
    SetPlain<CHSafeframe>("CHSafeframe");
    SetPlain<KdFontManager>("KdFontManager");
    SetPlain<CConfigManager>("CConfigManager");
    SetPlain<CScreenLoad>("CScreenLoad");
}
