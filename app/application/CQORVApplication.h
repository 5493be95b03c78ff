// The game: the one application object, which starts the framework
// services, runs one Animate and one Render per frame and decides when the
// program ends, together with the root loaded context "QORVApplication"
// whose states boot the game on a loading thread, load the start-up script
// and alternate between the menu and the game areas. The context part is a
// separate object (CQORVApplicationContext) because the frame's Update and
// Render and the context's Update and Render share their names.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/application/KdApplicationZaviz.h"
#include "app/context/CContextLoadedServices.h"
#include "app/input/FWInputManagerHost.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSMachineHost.h"

class CQORVApplicationContext;
class KdLog;
class KdAssert;
class KdLSVirtualMachineQORV;
class KdUserCommandManagerQORV;
class KdResourceUserInterface;
class CComponentPlayerSimple;
template <class T> class KdList;

class CQORVApplication : public KdApplicationZaviz, public KdLSMachineHost, public CContextLoadedServices {
public:
    static constexpr int32_t kDataRootSize = 1024;
    static constexpr int32_t kScriptStringCount = 64;
    static constexpr int32_t kScriptInstanceCount = 512;
    static constexpr uint32_t kBootThreadStackSize = 65536;
    // Frames per second of the animation step when the OS manager fixes none.
    static constexpr float kDefaultFrameRate = 30.0f;
    static constexpr float kClampFactor = 1.25f;
    static constexpr float kDefaultMaxLoadTime = 10.0f;

    // Creates the context manager, the command pool, the application
    // context and the OS manager; the window parameters and the names.
    CQORVApplication();
    // Ends a run that did not unload (a quit or a signal): the boot thread is
    // joined, the managers destroyed and the log closed.
    ~CQORVApplication() override;

    static CQORVApplication* GetInstance();

    // Frame.
    bool InitApplication(int32_t argumentCount, char** arguments) override;
    bool Animate() override;
    bool Render() override;
    bool ExitApplication() override;
    // The OS manager's fixed frame rate, else the default.
    float GetPacedFrameRate() const override;
    // The loading threads of the loaded contexts.
    bool WaitForBackgroundLoads(double seconds) override;
    // The shut-down hook: the sound stops and the OS manager is told.
    void ShutDown() override;

    // The boot job: every manager of the game in its fixed order; ends by
    // clearing the application context's loading byte.
    static uint32_t BootJob(void* applicationContext);
    void RunBootJob();
    // Step 7 of the job: the boot settings, in their reading order.
    void ReadBootSettings();
    // The two halves of the destruction, in that order.
    void DestroyManagersFirstHalf();
    void DestroyManagersSecondHalf();

    // The application context's load and unload callbacks.
    static void OnLoad(void* application);
    static void OnUnload(void* application);

    // Every active context from the application context up is asked to
    // finish, close and exit, with transition flag 1 cleared.
    void FinishAll();
    // "Menu", "Pause", "Game" or "None" (child index -1).
    const char* GetCurrentArea(int32_t* childIndex) const;
    void SetActiveAppMain(bool flag);
    // Reads "DebugConsole" and "DebugText".
    void ApplyDebugSettings();

    // The animation step of a frame that lasted lastDuration seconds.
    static float ComputeAnimationStep(bool rateFixed, float frameRate, bool fixedStep, bool clamp,
                                      float lastDuration);
    // Seconds of game animation since the game area last started.
    static double GetAnimationClock() { return s_animationClock; }
    static void SetAnimationClock(double seconds) { s_animationClock = seconds; }
    // When set (the default), the animation clock advances at most 1.25
    // display frames per frame; a cutscene clears it while it plays.
    static void SetAnimationStepCapped(bool flag) { s_animationStepCapped = flag; }
    static bool IsAnimationStepCapped() { return s_animationStepCapped; }

    KdLSVirtualMachineQORV* GetVirtualMachine() const { return m_virtualMachine; }
    CQORVApplicationContext* GetContext() const { return m_context; }
    bool GetDevCheatCodeActive() const { return m_devCheatCodeActive; }
    bool GetCheatCodeActive() const { return m_cheatCodeActive; }
    bool IsShortcut() const { return m_shortcut; }
    bool IsMessageEnabled() const { return m_messageEnabled; }
    bool IsAssetMerged() const { return m_assetMerged; }
    bool IsLinkResolverActive() const { return m_linkResolverActive; }
    bool IsFixedAnimationUpdateTime() const { return m_fixedAnimationUpdateTime; }
    float GetLoadTimeFactor() const { return m_loadTimeFactor; }
    int32_t GetProcessBufferSize() const { return m_processBufferSize; }
    const char* GetDataRoot() const { return m_dataRoot; }
    const char* GetAssetPlatforms() const { return m_assetPlatforms.GetText(); }
    const char* GetAssetContents() const { return m_assetContents.GetText(); }
    const char* GetAssetGroups() const { return m_assetGroups.GetText(); }
    const char* GetMessageText() const { return m_messageText.GetText(); }
    bool HasWorkInProgressBox() const { return m_workInProgressShown; }
    // The box's own screen; null when its scene is missing (its message then
    // shows in the debug text).
    KdResourceUserInterface* GetWorkInProgressBox() const { return m_workInProgress; }
    // The two simple component players that the boot makes (null before it
    // and after the destruction); their create and destroy functions keep
    // them here.
    CComponentPlayerSimple* GetComponentPlayerSimple() const { return m_componentPlayerSimple; }
    CComponentPlayerSimple* GetComponentPlayerSimpleNotepad() const { return m_componentPlayerSimpleNotepad; }
    void SetComponentPlayerSimple(CComponentPlayerSimple* player) { m_componentPlayerSimple = player; }
    void SetComponentPlayerSimpleNotepad(CComponentPlayerSimple* player)
    {
        m_componentPlayerSimpleNotepad = player;
    }
    // Whether the boot job has run and its objects have not been destroyed.
    bool AreManagersAlive() const { return m_managersAlive; }
    // The longest load the game accepts before it shortens its loading
    // screens; read from the configuration, 10 s by default.
    static float GetMaxLoadTime();

    // KdLSMachineHost.
    KdLSVirtualMachineQORV* GetApplicationMachine() override { return m_virtualMachine; }
    // The game area's machine; null without a game area.
    KdLSVirtualMachineQORV* GetGameMachine() override;
    bool IsOnContextStack(KdLSEventContextKind kind) override;
    void StartScenario(const KdLSTriggerParamGroup& group) override;

    // CContextLoadedServices.
    void ReapplyDebugSettings() override { ApplyDebugSettings(); }

    // The application's own objects and settings, and the boot-table
    // entries of the classes of the application and the layers below it.
    static void InstallBootObjects();

    // The developer shortcuts, tested each frame with "DevCheatcodeActive":
    // four patterns of the cheat commands in this order, the first that
    // matches acts (the third acts on nothing).
    enum DeveloperShortcut : int32_t {
        kNoShortcut = -1,
        kShortcutPostRender,
        kShortcutSafeFrame,
        kShortcutNothing,
        kShortcutStopSound,
        kShortcutCount
    };
    static int32_t FindDeveloperShortcut(KdUserCommandManagerQORV& commands);
    void DeveloperShortcuts();
    bool IsSafeFrameShown() const { return m_safeFrameShown; }
    // What the post-render shortcut runs: the post-render toggles its effect.
    using Action = void (*)();
    static void SetPostRenderToggle(Action action) { s_postRenderToggle = action; }

    // The clock the load-time measure reads (tests replace it).
    using TimeSource = double (*)();
    static void SetTimeSource(TimeSource source) { s_timeSource = source; }

private:
    friend class CQORVApplicationContext;

    // The sound's shut-down and the OS manager's exit step.
    void ShutdownServices();
    // Joins the loading threads of the active contexts, top first.
    void WaitForRunningLoads();
    void SizeAnimationScratch();
    void CreateWorkInProgressBox();
    void DestroyWorkInProgressBox();
    void LoadApplication();
    void UnloadApplication();
    // Starts the boot job (on its thread unless "BootUseThread" is 0).
    void StartBoot();
    void JoinBoot();
    // The end of every run: what still lives is destroyed and the log closed.
    void EndRun();

    CQORVApplicationContext* m_context = nullptr;
    KdLog* m_log = nullptr;
    KdAssert* m_assert = nullptr;
    KdLSVirtualMachineQORV* m_virtualMachine = nullptr;
    FWInputManagerHost m_inputHost{this};
    void* m_bootThread = nullptr;
    char m_dataRoot[kDataRootSize] = {};
    KdStringCopy m_assetPlatforms;
    KdStringCopy m_assetContents;
    KdStringCopy m_assetGroups;
    KdStringStatic<64> m_crossPlatformName;
    KdStringCopy m_messageText;
    int32_t m_processBufferSize = 0;
    float m_loadTimeFactor = 1.0f;
    bool m_shortcut = false;
    bool m_profilerShown = false;
    bool m_devCheatCodeActive = false;
    bool m_cheatCodeActive = false;
    bool m_linkResolverActive = false;
    bool m_safeFrameShown = false;
    bool m_fixedAnimationUpdateTime = false;
    bool m_demoEnabled = false;
    bool m_assetMerged = false;
    bool m_assetPacked = false;
    bool m_messageEnabled = false;
    bool m_workInProgressShown = false;
    KdResourceUserInterface* m_workInProgress = nullptr;
    CComponentPlayerSimple* m_componentPlayerSimple = nullptr;
    CComponentPlayerSimple* m_componentPlayerSimpleNotepad = nullptr;
    bool m_wipShown = false;
    // "DebugText": the status line is drawn.
    bool m_debugTextShown = false;
    bool m_managersAlive = false;
    // The shader databases loaded at boot and kept for the run.
    KdList<uint32_t>* m_materialShader = nullptr;
    KdList<uint32_t>* m_postRenderShader = nullptr;
    bool m_loaded = false;
    bool m_ended = false;

    static inline double s_animationClock = 0.0;
    static inline bool s_animationStepCapped = true;
    static inline TimeSource s_timeSource = nullptr;
    static inline Action s_postRenderToggle = nullptr;
};
