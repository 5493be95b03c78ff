/*
 * Carries a screen from its camera set-up through its states to its drawing. The state graph calls
 * private forwarders, these call the virtual callbacks, and the callbacks do the base work and
 * then or first call the hooks of the derived screen. The control list is shared by nearly all of
 * this: it owns the controls, and visibility, enabling, text refresh and name searches walk it in
 * order. Init has to succeed before Render has a camera to draw through. The step from Appear to
 * Idle is not made here; SetIdleState is there for derived screens.
 */
#include "framework/media/KdUserInterface.h"

#include <cstring>

#include "engine/core/math/Matrix4.h"
#include "engine/geometry/PCameraTools.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"

using Zaviz::PCameraNode;

KdUserInterface::KdUserInterface(const char* name, int32_t orderValue, int32_t renderWidth,
                                 int32_t renderHeight)
    : m_name(name ? name : ""), m_orderValue(orderValue), m_renderWidth(renderWidth),
      m_renderHeight(renderHeight)
{
    m_appear.Init(this, &KdUserInterface::CallAppearEnter, &KdUserInterface::CallAppearUpdate,
                  &KdUserInterface::CallAppearExit);
    m_idle.Init(this, &KdUserInterface::CallIdleEnter, &KdUserInterface::CallIdleUpdate,
                &KdUserInterface::CallIdleExit);
    m_disappear.Init(this, &KdUserInterface::CallDisappearEnter, &KdUserInterface::CallDisappearUpdate,
                     &KdUserInterface::CallDisappearExit);
}

KdUserInterface::~KdUserInterface()
{
    // Controls are deleted by Release; a screen destroyed without it still
    // frees what it owns.
    for (KdUIControl* control : m_controls)
        delete control;
}

bool KdUserInterface::Init()
{
    Zaviz::PNode* root = Zaviz::getFirstSceneRoot(GetDatabase());
    if (!root) {
        KdLog::Printf("KdUserInterface::Init: \"%s\" has no scene root", m_name.c_str());
        return false;
    }
    Zaviz::PResult result = Zaviz::P_OK;
    m_camera = Zaviz::createChild<PCameraNode>(root, "UICamera", &result);
    if (!m_camera) {
        KdLog::Printf("KdUserInterface::Init: no camera for \"%s\" (%d)", m_name.c_str(), int(result));
        return false;
    }
    m_camera->setPerspective(false);
    // The extents span 1280 by 720 units, so one scene unit is one virtual pixel, whatever the
    // render size is.
    m_camera->setOrthographicExtents(kCameraLeft, kCameraRight, kCameraBottom, kCameraTop);
    m_camera->setNearPlane(kCameraNear);
    // Seen from y -250, the near plane lies at y -249.9 and the far plane at y 10. Scene objects
    // further back than y 10 are cut off.
    m_camera->setFarPlane(kCameraFar);
    // The camera looks along +y with z up: the screen is the x/z plane.
    Zaviz::SetNodeLookAt(m_camera, Vector3::constructXYZ(0.0f, -kCameraDistance, 0.0f),
                         Vector3::constructXYZ(0.0f, 0.0f, 0.0f), Vector3::constructXYZ(0.0f, 0.0f, 1.0f));
    // Called last, so that the hook finds the camera in place. It does not run when Init fails.
    OnInit();
    return true;
}

void KdUserInterface::Release()
{
    // The hook runs first, while the controls still exist and can be looked up.
    OnRelease();
    for (KdUIControl* control : m_controls)
        delete control;
    // The destructor walks the same list; emptying it keeps the controls from being deleted twice.
    m_controls.Clear();
}

KdUIControl* KdUserInterface::FindControl(const char* name)
{
    if (!name)
        return nullptr;
    for (KdUIControl* control : m_controls) {
        if (std::strcmp(control->GetName(), name) == 0)
            return control;
    }
    return nullptr;
}

void KdUserInterface::Appear()
{
    // The hook runs before the state change is requested; Disappear does it the other way round.
    OnAppear();
    SetState(&m_appear);
}

void KdUserInterface::Disappear()
{
    SetState(&m_disappear);
    OnDisappear();
}

void KdUserInterface::Render()
{
    if (!m_visible)
        return;
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    if (!renderInterface)
        return;
    // Only the depth is cleared: the picture drawn so far stays, but its depth values cannot hide
    // this screen.
    renderInterface->clear(kClearDepth);
    Zaviz::renderDatabase(GetDatabaseKey(), renderInterface, uint32_t(m_renderWidth),
                          uint32_t(m_renderHeight), 0xFFFFFFFFu, m_camera, nullptr);
}

void KdUserInterface::Update()
{
    // The state's update comes first, so OnUpdate sees its results.
    UpdateState();
    OnUpdate();
}

void KdUserInterface::SetVisible(bool visible)
{
    m_visible = visible;
    for (KdUIControl* control : m_controls)
        control->SetVisible(visible);
}

void KdUserInterface::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    for (KdUIControl* control : m_controls)
        control->SetEnabled(enabled);
}

void KdUserInterface::AppearEnter()
{
    RefreshTexts();
    SetVisible(true);
    // SetVisible has just shown all the controls, so a hook that wants some of them hidden must do
    // it here or later.
    OnAppearEnter();
}

void KdUserInterface::DisappearExit()
{
    // The hook still finds the screen visible and the text textures in place.
    OnDisappearExit();
    SetVisible(false);
    ReleaseTextTextures();
    if (m_releaseOnHide)
        ReleaseRenderData();
}

KdUIText* KdUserInterface::FindTextControl(Zaviz::PNode* node, const char* name)
{
    if (!name)
        return nullptr;
    for (KdUIControl* control : m_controls) {
        // The kind test must come before the cast to KdUIText. A matching name alone does not end
        // the search, as texts under different nodes may share one.
        if (control->GetKind() != KdUIControl::kKindText || std::strcmp(control->GetName(), name) != 0)
            continue;
        auto* text = static_cast<KdUIText*>(control);
        if (node && IsNodeOrAncestor(node, text->GetNode()))
            return text;
    }
    return nullptr;
}

void KdUserInterface::RefreshTexts()
{
    for (KdUIControl* control : m_controls) {
        if (control->GetKind() == KdUIControl::kKindText)
            static_cast<KdUIText*>(control)->RefreshText();
    }
}

void KdUserInterface::ReleaseTextTextures()
{
    for (KdUIControl* control : m_controls) {
        if (control->GetKind() == KdUIControl::kKindText)
            static_cast<KdUIText*>(control)->ReleaseTextTextures(true);
    }
}

void KdUserInterface::AddControl(KdUIControl* control)
{
    // A null control is ignored. Add a control only once: each list entry is deleted on its own.
    if (control)
        m_controls.PushBack(control);
}
