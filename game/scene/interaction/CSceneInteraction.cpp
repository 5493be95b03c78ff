/*
 * Moves a scene through three pointers: LoadScene leaves it in m_loadedScene, BindLoadedScene
 * makes it m_scene, and DetachScene parks it in m_detachedScene until it is deleted. This lets
 * loading and deleting run on another thread while the script machine and the controllers are
 * touched only during binding and detaching. Between those two steps the context updates, renders,
 * pauses and freezes the bound scene, and combines its idleness with that of the controllers to
 * decide whether the player may interact.
 */
#include "game/scene/interaction/CSceneInteraction.h"

#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdResourceUserInterface.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVariables.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/scene/CScene.h"

namespace {

// The global's object forgets the native object, when it is the one it holds:
// a global bound to another context's scene is left alone.
void ForgetGlobalObject(KdLSVirtualMachine* machine, const char* name, const void* object)
{
    KdLSGlobalVar* global = machine->GetVariables().GetGlobals().Find(name);
    // Nothing happens when the global does not exist or no instance is found for its value.
    KdLSInstance* instance = global ? machine->GetInstance(global->GetValue()) : nullptr;
    if (instance && instance->GetNativeData() == object)
        instance->SetNativeData(nullptr);
}

void DeleteScene(CScene*& scene)
{
    if (!scene)
        return;
    // The scene is unloaded before it is deleted. The pointer is taken by reference and cleared,
    // so a second call on the same member does nothing.
    scene->Unload();
    delete scene;
    scene = nullptr;
}

} // namespace

CSceneInteraction::CSceneInteraction(const CVectorInt2& focusGrid)
    : m_controllers(kControllerSetCount, focusGrid.GetX(), focusGrid.GetY())
{
}

CSceneInteraction::~CSceneInteraction()
{
    // A load thread still running would hand over a scene after we are gone.
    WaitForLoadingThread();
    // Detaching parks the bound scene in m_detachedScene, so that one is deleted afterwards. In a
    // destructor the virtual OnSceneDetaching resolves to this class's empty version: a derived
    // class that needs its own must detach earlier.
    DetachScene();
    DeleteScene(m_detachedScene);
    DeleteScene(m_loadedScene);
}

void CSceneInteraction::ReleaseAtRunEnd()
{
    UnloadScene();
}

// ---- the context ----------------------------------------------------------------------

void CSceneInteraction::Update()
{
    // Read once, so the idle answer at the end is judged by the state this update began in, even
    // if a call in between changes it.
    const int32_t state = GetState();
    if (state == kStateRunning || state == kStateReady) {
        if (m_scene)
            m_scene->Update();
        if (!IsFinishedWanted())
            m_controllers.Update();
    }
    CContextNode::Update();
    m_idleLastUpdate = state != kStateLoading && state != kStateInactive && IsIdle();
}

void CSceneInteraction::Render()
{
    if (m_scene)
        m_scene->Render(false);
    m_controllers.Render();
    AfterRender();
    CContextNode::Render();
}

void CSceneInteraction::Activate(bool on)
{
    // Only switching on binds anything: switching off leaves the machine's globals and event
    // context as they are, until another context binds its own.
    CContextLoadedTransition::Activate(on);
    if (on)
        BindToMachine(false);
}

void CSceneInteraction::SetForeground(bool on)
{
    CContextLoadedTransition::SetForeground(on);
    if (!IsFinishedWanted())
        SetItemsAnimated(on);
    m_controllers.SetForeground(on);
    if (!on)
        return;
    // Binding comes before the event, so a script that handles "OnForeground" already finds this
    // context's scene and controllers in the machine.
    BindToMachine(true);
    if (m_scene)
        RaiseOnForeground(m_scene->GetName(), m_machine);
}

void CSceneInteraction::Suspend(bool on)
{
    CContextLoadedTransition::Suspend(on);
    if (!IsFinishedWanted())
        PauseScene(on);
    m_controllers.Suspend(on);
}

bool CSceneInteraction::AcceptsRequest(int32_t kind) const
{
    return kind == ContextRequestKind_SceneInteraction || CContextLoadedTransition::AcceptsRequest(kind);
}

void CSceneInteraction::OnLoaded()
{
    BindLoadedScene();
}

void CSceneInteraction::UnloadEnter()
{
    DetachScene();
    CContextLoadedTransition::UnloadEnter();
}

void CSceneInteraction::BindToMachine(bool withScene)
{
    if (!m_machine)
        return;
    if (withScene && m_scene)
        m_scene->SetScriptObject(m_machine);
    m_controllers.BindScriptGlobals(*m_machine);
    m_machine->SetEventContext(this);
}

// ---- loading and unloading ------------------------------------------------------------------

bool CSceneInteraction::LoadScene(int32_t kind, const char* name, bool allowPostRender)
{
    // The new scene stays local until it has loaded, so a failed load leaves a scene already
    // waiting in m_loadedScene untouched.
    auto* scene = new CScene;
    if (!scene->Load(kind, name, this, m_machine)) {
        KdLog::Printf("CSceneInteraction::LoadScene: \"%s\": the scene \"%s\" of kind %d did not load\n",
                      GetName(), name ? name : "", int(kind));
        delete scene;
        return false;
    }
    scene->SetPostRenderAllowed(allowPostRender);
    // A second load before the first was bound replaces it.
    DeleteScene(m_loadedScene);
    m_loadedScene = scene;
    return true;
}

void CSceneInteraction::BindLoadedScene()
{
    if (!m_loadedScene)
        return;
    // A scene still bound goes first, as an unload would take it.
    if (m_scene) {
        DetachScene();
        DeleteScene(m_detachedScene);
    }
    // Ownership moves from one pointer to the other. Clearing m_loadedScene makes a second call
    // return at once and keeps the destructor from deleting the scene twice.
    m_scene = m_loadedScene;
    m_loadedScene = nullptr;
    m_scene->SetScriptObject(m_machine);
    m_controllers.OnSceneLoad(m_scene->GetControllerScene(), m_machine);
    m_sceneLoaded = true;
    m_interactionForced = false;
    // Called last, so an override finds the scene bound, the controllers filled and both flags
    // set.
    OnSceneBound();
}

void CSceneInteraction::DetachScene()
{
    if (!m_scene)
        return;
    // Called first, while m_scene is still set and the controllers still hold it.
    OnSceneDetaching();
    m_controllers.OnSceneUnload();
    if (m_machine) {
        // Both globals are compared with the scene's own addresses, so this must come before
        // m_scene is cleared. Otherwise scripts would keep pointers into a scene that is about to
        // be deleted.
        ForgetGlobalObject(m_machine, "Scene", m_scene);
        ForgetGlobalObject(m_machine, "GridContainer", &m_scene->GetGridContainer());
    }
    // The slot holds one scene, so one left from an earlier detach is deleted before it is
    // overwritten. The current scene is only parked: deleting it is left to UnloadScene, which may
    // run on the loading thread.
    DeleteScene(m_detachedScene);
    m_detachedScene = m_scene;
    m_scene = nullptr;
    m_sceneLoaded = false;
}

void CSceneInteraction::UnloadScene()
{
    // Called outside the unload state: the controllers still hold the scene.
    DetachScene();
    // After UnloadEnter the detach above has nothing to do, and the parked scene is deleted here.
    // A scene that was loaded but not yet bound goes as well.
    DeleteScene(m_detachedScene);
    DeleteScene(m_loadedScene);
}

// ---- the scene ------------------------------------------------------------------------

void CSceneInteraction::SetItemsAnimated(bool on)
{
    if (m_sceneLoaded && m_scene)
        m_scene->SetItemsAnimated(on);
}

void CSceneInteraction::PauseScene(bool on)
{
    if (m_scene)
        m_scene->SetPaused(on);
}

void CSceneInteraction::RenderScene(bool)
{
    if (m_scene)
        m_scene->RenderAnimatedObject();
}

int32_t CSceneInteraction::GetSceneKind() const
{
    return m_scene ? m_scene->GetKind() : -1;
}

void CSceneInteraction::ReloadCellData()
{
    if (m_scene)
        m_scene->GetGridContainer().ReloadCellData();
}

void CSceneInteraction::ReleaseSceneRenderData()
{
    if (m_scene && m_scene->GetAnimatedObject())
        m_scene->GetAnimatedObject()->UnbindRenderData();
}

void CSceneInteraction::RestoreSceneRenderData()
{
    if (m_scene && m_scene->GetAnimatedObject())
        m_scene->GetAnimatedObject()->BindRenderData();
}

// ---- interaction ----------------------------------------------------------------------

bool CSceneInteraction::IsIdle()
{
    if (!m_controllers.IsIdle())
        return false;
    if (m_scene && !m_scene->IsIdle())
        return false;
    return !(s_explanationBusy && s_explanationBusy(this));
}

bool CSceneInteraction::IsIdleAndEnabled()
{
    // Both answers are needed. If a script starts something after the last update, the stored
    // answer is still true but IsIdle is now false; if the scene has only just come to rest, the
    // stored answer stays false until the next Update.
    return m_idleLastUpdate && IsIdle();
}

bool CSceneInteraction::CanInteract(bool requireIdle)
{
    // Forced interaction does not replace the focus: without it the answer is false whatever the
    // other flags say. With it, a busy scene that is not forced passes only when requireIdle is
    // false.
    if (!HasFocus(true, 0, true))
        return false;
    return IsIdleAndEnabled() || m_interactionForced || !requireIdle;
}

bool CSceneInteraction::CanInteractWith(bool)
{
    return false;
}

bool CSceneInteraction::HandleShortcuts(bool notepadAllowed, bool argument)
{
    if (!HasFocus(false, 4, true))
        return false;
    // The hook stands last because calling it may open the notepad. When it declines, the command
    // falls through to CanInteractWith.
    if (notepadAllowed && IsOnTop() && s_notepadLaunch && s_notepadLaunch(this))
        return true;
    return CanInteractWith(argument);
}

// ---- the guide's view ------------------------------------------------------------------

Zaviz::PNode* CSceneInteraction::FindUserInterfaceNode(const char* name)
{
    // A scene without a user interface answers null even if its database holds a node of that
    // name.
    if (!m_scene || !m_scene->GetUserInterface() || !name)
        return nullptr;
    return FindNodeByColladaName(m_scene->GetDatabase(), name);
}

bool CSceneInteraction::ProjectUserInterfaceNode(Zaviz::PNode* node, float& x, float& y)
{
    KdResourceUserInterface* screen = m_scene ? m_scene->GetUserInterface() : nullptr;
    Zaviz::PCameraNode* camera = screen ? screen->GetCamera() : nullptr;
    // On failure x and y are left unwritten, so the caller must test the answer before using them.
    if (!node || !camera)
        return false;
    const Vector4 point = ProjectToScreen(node->getWorldMatrix(), camera->getView(), camera->getProjection());
    x = point.x;
    y = point.y;
    return true;
}
