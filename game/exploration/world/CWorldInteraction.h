// The context in which the player explores a world: it loads the world's
// scene, shows it from the current view's camera, runs the selector, plays
// the world's ambience and follows view changes, and hands the world's life
// to the scripts through "OnLoad", "OnBegin", "OnIntro", "OnBackground",
// "OnExtro", "OnEnd" and "OnUnload" (each with "WorldInteraction" and the
// world id). Scripts start it with "WorldInteraction::Play" (load and show)
// or "WorldInteraction::Load" (load behind another context); the selector's
// World target closes it and loads another world. While a mini-game, the
// mini-game component player, the HQ tool player or the conclusion book
// covers it, the world waits in its Background state.
//
// The load and unload callbacks only load and release the scene (on the
// loading thread when thread loading is on); every script event, the sound
// players and the context commands are the main thread's, from OnLoaded,
// LoadExit, UnloadEnter and OnUnloaded.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/backdrop/CIBackWorld.h"
#include "game/exploration/world/CWorldCamera.h"

class KdLSVirtualMachineQORV;

// What the world asks of the information monitor in its Explore state; the
// library that owns the monitor fills it at boot. Unfilled, the step is
// skipped.
struct CWorldInfoMonitor {
    bool (*hasNews)() = nullptr;
    bool (*isEnabled)() = nullptr;
    bool (*isOnStack)() = nullptr;
    // Starts the monitor in a mode (1: announcing).
    void (*play)(int32_t mode) = nullptr;
    void (*markAllAnnounced)() = nullptr;

    static CWorldInfoMonitor& Get()
    {
        static CWorldInfoMonitor monitor;
        return monitor;
    }
};

class CWorldInteraction : public KdSingleton<CWorldInteraction>,
                          public CSceneInteractionArena,
                          public CWorldCamera::Host {
public:
    static constexpr const char* kName = "WorldInteraction";
    // Ids hold at most 127 characters; a longer one is cut.
    static constexpr int32_t kIdSize = 128;
    static constexpr float kAmbienceCrossFade = 2000.0f;
    enum BeginNext : int32_t { kBeginNextNone = 0, kBeginNextFadeIn = 1, kBeginNextIntro = 2 };

    // Named, a child of the context manager, with a sound group of its name
    // on the effects' player and the game's standard sound players.
    CWorldInteraction();
    ~CWorldInteraction() override;

    // ---- the context ----
    CContextRole GetContextRole() const override { return CContextRole_WorldInteraction; }
    // Uncovered (every context above in state 2 or 3): the camera (when
    // running, not finishing and on top), the states, then the arena.
    // Covered, a load goes on; a player above sends the world from its own
    // states to Background. Otherwise nothing runs.
    void Update() override;
    // The arena's render only while uncovered and running.
    void Render() override;
    void Activate(bool on) override;
    // The loaded states' idleness, and not in Begin.
    bool IsIdle() const override;
    // The scene's idleness with the camera in view.
    bool IsIdle() override;
    void OnLoaded() override;
    void OnFadedIn() override;
    void OnUnloaded() override;
    void PauseSounds() override;
    void LoadExit() override;
    void UnloadEnter() override;
    void PauseScene(bool on) override;
    const char* GetViewName() const override { return m_camera.GetCurrentViewId(); }
    // The shortcut check's pause.
    bool CanInteractWith(bool argument) override { return LaunchPause(argument); }
    bool IsUVLampAvailable() override { return false; }

    // ---- its own ----
    // Opens the pause screen over the world; true when it opened.
    bool LaunchPause(bool argument);
    // "WorldInteraction::Play" (load false) and "::Load" (load true): the
    // ids, every context above the game area asked to finish, and the
    // world's start posted when it is not on the stack.
    void Start(const char* worldId, const char* viewId, bool load);
    // The camera enters the next view at once; the ambience follows it.
    void ChangeView();
    // The selector's World target: close and load that world.
    void GoToWorld(const char* worldId, const char* viewId);

    void SetNextWorldId(const char* worldId);
    const char* GetNextWorldId() const { return m_nextWorldId.GetText(); }
    const char* GetCurrentWorldId() const { return m_currentWorldId.GetText(); }
    const char* GetCurrentViewId() const { return m_camera.GetCurrentViewId(); }
    CWorldCamera* GetCamera() { return &m_camera; }
    CIBackWorld* GetBackWorld() { return &m_backWorld; }
    void SetLoadRequest(bool load) { m_loadRequest = load; }
    bool IsLoadRequested() const { return m_loadRequest; }
    int32_t GetBeginNext() const { return m_beginNext; }
    // The ambience of a view: "<world>_<view>_Ambience" when the ambience
    // player knows it (or there is no player to ask), else "<world>_Ambience".
    void GetAmbienceName(const char* viewId, KdString& out) const;

    // The machine the world's events go to: the one set, else the game area's.
    void SetGameMachine(KdLSVirtualMachineQORV* machine) { m_gameMachine = machine; }
    KdLSVirtualMachineQORV* GetGameMachine() const;

    bool IsIn(const KdState* state) const { return GetLoadedState() == state; }
    const KdState* GetBeginState() const { return &m_beginState; }
    const KdState* GetIntroState() const { return &m_introState; }
    const KdState* GetCameraState() const { return &m_cameraState; }
    const KdState* GetExploreState() const { return &m_exploreState; }
    const KdState* GetChangeViewState() const { return &m_changeViewState; }
    const KdState* GetBackgroundState() const { return &m_backgroundState; }
    const KdState* GetExtroState() const { return &m_extroState; }

    // ---- the camera's view of it ----
    KdMultiAnimObject* GetWorldResource() override;
    const char* GetWorldId() override { return GetCurrentWorldId(); }
    bool IsWorldOnTop() override { return IsOnTop(); }
    KdLSVirtualMachineQORV* GetWorldMachine() override { return GetGameMachine(); }

    // The callbacks: load or release the scene, nothing else.
    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

private:
    void BeginEnter();
    void BeginUpdate();
    void IntroEnter();
    void IntroUpdate();
    void IntroExit();
    void CameraEnter();
    void CameraUpdate();
    void ExploreEnter();
    void ExploreUpdate();
    void ExploreExit();
    void ChangeViewEnter();
    void ChangeViewUpdate();
    void ChangeViewExit();
    void BackgroundEnter();
    void BackgroundUpdate();
    void BackgroundExit();
    void ExtroEnter();
    void ExtroUpdate();

    // The event with "WorldInteraction" and the current world id; a trigger
    // that took it continues at once (runNow) or through the scenario.
    void RaiseWorldEvent(const char* eventName, bool runNow);
    // The shortcut check with a = idle and enabled.
    void CheckShortcuts(bool sameArgument);
    void AskInfoMonitor();
    // In one of Begin, Intro, Camera, Explore, ChangeView and Extro (not in
    // a load, fade, close or unload of the loaded context).
    bool IsInWorldState() const;
    // The ambience and ambience-effects players' wanted sounds for the view.
    void SetWantedAmbience(const char* viewId);

    KdState m_beginState;
    KdState m_introState;
    KdState m_cameraState;
    KdState m_exploreState;
    KdState m_changeViewState;
    KdState m_backgroundState;
    KdState m_extroState;
    KdStringStatic<kIdSize> m_nextWorldId;
    KdStringStatic<kIdSize> m_currentWorldId;
    CWorldCamera m_camera;
    CIBackWorld m_backWorld;
    bool m_loadRequest = false;
    int32_t m_beginNext = kBeginNextNone;
    KdLSVirtualMachineQORV* m_gameMachine = nullptr;
};
