// The loaded context that shows one scene and drives its controllers: it
// loads and unloads the scene, updates and renders it with its four
// controller sets, pauses it while suspended, freezes its items while it is
// not in front, binds the scene and the controllers to its script machine,
// and answers whether the player may interact. The base of the world,
// mini-game, user-interface and menu interactions.
//
// Loading runs where the context's load and unload callbacks run (the
// loading thread when thread loading is on); everything that touches the
// script machine, the controllers or the context tree runs on the main
// thread: LoadScene only loads, and OnLoaded binds what it loaded;
// UnloadEnter detaches the scene before the unload callback, and
// UnloadScene only unloads and deletes it.
#pragma once

#include <cstdint>

#include "app/context/CContextLoadedServices.h"
#include "app/context/CContextLoadedTransition.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/grid/CVectorInt2.h"
#include "game/common/guide/IGuideSceneContext.h"

class CScene;
class KdLSVirtualMachineQORV;

class CSceneInteraction : public CContextLoadedTransition,
                          public IGuideSceneContext,
                          public ISceneRenderDataOwner {
public:
    static constexpr int kControllerSetCount = 4;

    // Calls into the libraries above, filled at boot. The notepad book
    // player tries to open the notepad over the scene context (true when it
    // took the command); unfilled, no notepad opens.
    using NotepadLaunchHook = bool (*)(CSceneInteraction* sceneContext);
    // Whether an explanation context at or above the context in the stack is
    // active and finishing; unfilled, none is.
    using ExplanationBusyHook = bool (*)(const CContext* context);
    static void SetNotepadLaunchHook(NotepadLaunchHook hook) { s_notepadLaunch = hook; }
    static void SetExplanationBusyHook(ExplanationBusyHook hook) { s_explanationBusy = hook; }

    // The size of the focus controller's grid.
    explicit CSceneInteraction(const CVectorInt2& focusGrid);
    // Deletes a scene still held (the controllers let go of it first).
    ~CSceneInteraction() override;

    // ---- the context ----
    // In states 1 and 3 the scene updates and, unless the context is
    // finishing, the controllers; then the children; then the idle answer
    // is stored (false in states 0 and 2).
    void Update() override;
    // The scene, the controllers, AfterRender, then the children.
    void Render() override;
    // When on: the controllers bound to the machine, and the machine's events
    // go to this context.
    void Activate(bool on) override;
    // Unless finishing, the items run or freeze; when on, the scene and the
    // controllers are bound again and "OnForeground" is raised.
    void SetForeground(bool on) override;
    // Unless finishing, the scene pauses or resumes; the controllers follow.
    void Suspend(bool on) override;
    // Request kind 2 finds the contexts that show a scene.
    bool AcceptsRequest(int32_t kind) const override;
    // The scene loaded by the callback is bound here, on the main thread:
    // derived contexts call it first from their own OnLoaded.
    void OnLoaded() override;
    // The scene leaves the controllers and the machine here, on the main
    // thread, before the unload callback runs.
    void UnloadEnter() override;
    // A run cut short: the controllers let go of the scene (a focus gives its
    // elements back while their pools still exist) and the scene goes.
    void ReleaseAtRunEnd() override;

    // ---- its own ----
    virtual void SetItemsAnimated(bool on);
    virtual void PauseScene(bool on);
    // Loads "<folder>/<name>.ZAVZ" of the kind (0 mini-game, 1 world, 2 user
    // interface) for this context; false (logged) when the scene does not
    // load. Called from the load callback, on either thread: the scene is
    // handed to the machine and the controllers by OnLoaded.
    virtual bool LoadScene(int32_t kind, const char* name, bool allowPostRender);
    // Whether the player may interact: only with the focus (on top, no start
    // pending); then when idle now and at the last update, when interaction
    // is forced, or when idleness is not required.
    virtual bool CanInteract(bool requireIdle);
    // The name of the current view; "" in the base.
    virtual const char* GetViewName() const { return ""; }
    // Draws the scene's animated object; the scene calls it from its render,
    // intoTexture true while it renders into one of its own textures.
    virtual void RenderScene(bool intoTexture);
    // What the shortcut check does when the notepad does not open; false here.
    virtual bool CanInteractWith(bool argument);
    // The scene's idleness: the controllers, the scene and no finishing
    // explanation above. The context's own const IsIdle (its loading states)
    // stays beside it.
    using CContextLoadedTransition::IsIdle;
    virtual bool IsIdle();
    virtual void AfterRender() {}

    // Unloads and deletes the scene (on either thread, from the unload
    // callback); the controllers are told first when they still hold it.
    void UnloadScene();
    // The idle answer of the last update and of now.
    bool IsIdleAndEnabled();
    // With the focus (top not required, layer 4, no start pending): the
    // notepad when allowed, on top and it opens; else CanInteractWith.
    bool HandleShortcuts(bool notepadAllowed, bool argument);
    // 0 mini-game, 1 world, 2 user interface; -1 without a scene.
    int32_t GetSceneKind() const;
    // The guide-layout reset of a scene interaction: every cell of every
    // grid of the scene reads its values from its templates again.
    void ReloadCellData();

    // Drops and makes again the render-device bindings of the scene's database.
    void ReleaseSceneRenderData() override;
    void RestoreSceneRenderData() override;

    // ---- the guide's view of it ----
    ControllerContainer* GetControllerContainer() override { return &m_controllers; }
    // The node of a user-interface scene of that COLLADA name; null otherwise.
    Zaviz::PNode* FindUserInterfaceNode(const char* name) override;
    // Through the user interface's camera; false without one.
    bool ProjectUserInterfaceNode(Zaviz::PNode* node, float& x, float& y) override;

    // The scene bound on the main thread; null before OnLoaded and after the unload.
    CScene* GetScene() const { return m_scene; }
    bool IsSceneLoaded() const { return m_sceneLoaded; }
    KdLSVirtualMachineQORV* GetScriptMachine() const { return m_machine; }
    // The machine the scene and controllers are bound to; set by the derived
    // context before its load.
    void SetScriptMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    bool IsInteractionForced() const { return m_interactionForced; }
    void SetInteractionForced(bool forced) { m_interactionForced = forced; }
    bool GetIdleLastUpdate() const { return m_idleLastUpdate; }
    int32_t GetShowInteractiveNodes() const { return m_showInteractiveNodes; }
    void SetShowInteractiveNodes(int32_t show) { m_showInteractiveNodes = show; }

protected:
    // The main-thread half of the load: the scene is bound to the machine,
    // the controllers get it, scene loaded is set and interaction forced
    // cleared. Nothing when no scene waits.
    void BindLoadedScene();
    // The main-thread half of the unload: the controllers let go of the
    // scene and the machine's "Scene" and "GridContainer" forget it.
    void DetachScene();
    // On the main thread, after a scene is bound and before one is detached.
    virtual void OnSceneBound() {}
    virtual void OnSceneDetaching() {}

private:
    // Binds the scene (when there is one) and the controllers to the
    // machine, and makes this context the machine's event context.
    void BindToMachine(bool withScene);

    CScene* m_scene = nullptr;
    ControllerContainer m_controllers;
    int32_t m_showInteractiveNodes = 0;
    KdLSVirtualMachineQORV* m_machine = nullptr;
    bool m_sceneLoaded = false;
    bool m_interactionForced = false;
    bool m_idleLastUpdate = true;
    // Handed from the load callback to OnLoaded, and from UnloadEnter to the
    // unload callback; the loading flag orders the two threads' accesses.
    CScene* m_loadedScene = nullptr;
    CScene* m_detachedScene = nullptr;

    static inline NotepadLaunchHook s_notepadLaunch = nullptr;
    static inline ExplanationBusyHook s_explanationBusy = nullptr;
};
