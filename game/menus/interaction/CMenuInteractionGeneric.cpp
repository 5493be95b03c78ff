/*
 * Shows one scene at a time, chosen by the current menu name from two slots filled by the script
 * or from the installed area finder. Loading only fills a slot; the choice is made when the base
 * activation calls OnMenuSceneLoad, and updating and drawing follow the shown scene from then on.
 * Slot scenes are owned and deleted here, whereas a scene from the finder is only borrowed.
 */
#include "game/menus/interaction/CMenuInteractionGeneric.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/scene/CScene.h"

CMenuInteractionGeneric::CMenuInteractionGeneric() : CMenuInteraction(kName)
{
}

CMenuInteractionGeneric::~CMenuInteractionGeneric()
{
    LeaveStateQuietly();
    // The shown scene may be in a slot, so it is let go and its controllers are told before the
    // loop deletes it.
    OnMenuSceneUnload();
    for (CScene*& scene : m_scenes) {
        if (!scene)
            continue;
        scene->Unload();
        delete scene;
        scene = nullptr;
    }
}

bool CMenuInteractionGeneric::LoadMenu(const char* sceneName)
{
    int32_t free = -1;
    // Names are not compared: loading the same scene twice takes both slots, and searching or
    // unloading then finds the lower slot first.
    for (int32_t slot = 0; slot < kSceneSlotCount && free < 0; ++slot) {
        if (!m_scenes[slot])
            free = slot;
    }
    if (free < 0) {
        KdLog::Printf("CMenuInteractionGeneric::LoadMenu: both scene slots are taken; \"%s\" is not loaded",
                      sceneName ? sceneName : "");
        return false;
    }
    KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost();
    // With a host its machine is used even if null; the context's own serves only when there is no
    // host.
    KdLSVirtualMachineQORV* machine = host ? host->GetApplicationMachine() : GetScriptMachine();
    auto* scene = new CScene;
    if (!scene->Load(CScene::kKindUserInterface, sceneName, this, machine)) {
        KdLog::Printf("CMenuInteractionGeneric::LoadMenu: the scene \"%s\" did not load",
                      sceneName ? sceneName : "");
        delete scene;
        return false;
    }
    scene->SetPostRenderAllowed(false);
    // The slot is taken only after a successful load, so a failure leaves it free.
    m_scenes[free] = scene;
    return true;
}

bool CMenuInteractionGeneric::UnloadMenu(const char* sceneName)
{
    for (CScene*& scene : m_scenes) {
        if (!scene || !sceneName || std::strcmp(scene->GetName(), sceneName) != 0)
            continue;
        // Without this, m_shownScene would point to a deleted scene in the next Update or Render.
        if (scene == m_shownScene)
            OnMenuSceneUnload();
        scene->Unload();
        delete scene;
        scene = nullptr;
        return true;
    }
    KdLog::Printf("CMenuInteractionGeneric::UnloadMenu: no scene \"%s\" is loaded",
                  sceneName ? sceneName : "");
    return false;
}

CScene* CMenuInteractionGeneric::GetSlotScene(int32_t slot) const
{
    return slot >= 0 && slot < kSceneSlotCount ? m_scenes[slot] : nullptr;
}

CScene* CMenuInteractionGeneric::FindMenuScene(const char* name) const
{
    if (!name)
        return nullptr;
    for (CScene* scene : m_scenes) {
        if (scene && std::strcmp(scene->GetName(), name) == 0)
            return scene;
    }
    // Slots are searched first, so a loaded scene hides an area scene of the same name.
    return s_areaSceneFinder ? s_areaSceneFinder(name) : nullptr;
}

void CMenuInteractionGeneric::OnMenuSceneLoad()
{
    m_shownScene = FindMenuScene(GetCurrentMenuName());
    // If nothing is found the menu still runs, but the base activation skips its scene steps.
    if (m_shownScene)
        GetControllerContainer()->OnSceneLoad(m_shownScene->GetControllerScene(), GetScriptMachine());
    else
        KdLog::Printf("CMenuInteractionGeneric: no menu scene \"%s\" to show", GetCurrentMenuName());
}

void CMenuInteractionGeneric::OnMenuSceneUnload()
{
    // Deactivation, UnloadMenu and the destructor can all come here; the check tells the
    // controllers just once per shown scene.
    if (!m_shownScene)
        return;
    GetControllerContainer()->OnSceneUnload();
    m_shownScene = nullptr;
}

void CMenuInteractionGeneric::Update()
{
    const int32_t state = GetState();
    if (m_shownScene && (state == kStateRunning || state == kStateReady))
        m_shownScene->Update();
    CMenuInteraction::Update();
}

void CMenuInteractionGeneric::Render()
{
    const int32_t state = GetState();
    if (m_shownScene && (state == kStateRunning || state == kStateReady))
        m_shownScene->Render(false);
    CMenuInteraction::Render();
}

void CMenuInteractionGeneric::RenderScene(bool)
{
    if (m_shownScene)
        m_shownScene->RenderAnimatedObject();
}
