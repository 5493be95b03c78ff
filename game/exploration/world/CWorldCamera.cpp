/*
 * Moves a world from view to view in a cycle: enter a view, rest in it until the wanted id differs
 * from the current one, announce the exit, then play a clip and enter again. The wanted id may
 * change at any time, but the current id changes in BindNextView, so the exit and the transition
 * still work with the view being left. Entering and exiting hold until the host reports the world
 * on top. The animated objects and the clip are borrowed from the world resource for the length of
 * a transition.
 */
#include "game/exploration/world/CWorldCamera.h"

#include <cstdio>
#include <cstring>

#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

constexpr const char* kRootObjectName = "Root";

} // namespace

CWorldCamera::CWorldCamera(Host* host) : m_host(host)
{
    // Init takes the enter, update and exit callbacks in that order; null marks a step without
    // work.
    m_enterViewState.Init(this, &CWorldCamera::EnterViewEnter, &CWorldCamera::EnterViewUpdate, nullptr);
    m_inViewState.Init(this, nullptr, &CWorldCamera::InViewUpdate, nullptr);
    m_exitViewState.Init(this, &CWorldCamera::ExitViewEnter, &CWorldCamera::ExitViewUpdate, nullptr);
    m_transitionState.Init(this, &CWorldCamera::TransitionEnter, &CWorldCamera::TransitionUpdate,
                           &CWorldCamera::TransitionExit);
}

CWorldCamera::~CWorldCamera() = default;

void CWorldCamera::SetNextViewId(const char* viewId)
{
    const char* text = viewId ? viewId : "";
    // The terminator takes one place: 127 characters fit, 128 are reported.
    if (std::strlen(text) >= size_t(kViewIdSize))
        KdLog::Printf("CWorldCamera: a view id of more than %d characters is cut\n", kViewIdSize - 1);
    m_nextViewId.Assign(text);
}

void CWorldCamera::Start()
{
    SetState(&m_enterViewState);
}

void CWorldCamera::BindNextView()
{
    KdMultiAnimObject* resource = m_host->GetWorldResource();
    Zaviz::PCameraNode* camera = resource ? resource->FindCamera(m_nextViewId.GetText()) : nullptr;
    if (camera)
        resource->SetCamera(camera);
    else
        KdLog::Printf("CWorldCamera: \"%s\": no camera node of the world scene names the view; the scene "
                      "keeps its camera\n",
                      m_nextViewId.GetText());
    // Copied even when no camera was found; otherwise InViewUpdate would see two different ids and
    // leave the view again and again.
    m_currentViewId.Assign(m_nextViewId);
}

void CWorldCamera::SetPaused(bool paused)
{
    if (!IsInTransition())
        return;
    if (m_viewObject)
        m_viewObject->SetPaused(paused);
    if (m_rootObject)
        m_rootObject->SetPaused(paused);
}

void CWorldCamera::RaiseViewEvent(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = m_host->GetWorldMachine();
    if (!machine)
        return;
    const char* worldId = m_host->GetWorldId();
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, worldId ? worldId : "");
    machine->SetTriggerParamString(1, m_currentViewId.GetText());
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(false);
}

void CWorldCamera::EnterViewEnter()
{
    // Binding comes first so that the event carries the id of the view just entered.
    BindNextView();
    RaiseViewEvent("OnEnterView");
}

void CWorldCamera::EnterViewUpdate()
{
    if (m_host->IsWorldOnTop())
        SetState(&m_inViewState);
}

void CWorldCamera::InViewUpdate()
{
    if (std::strcmp(m_currentViewId.GetText(), m_nextViewId.GetText()) != 0)
        SetState(&m_exitViewState);
}

void CWorldCamera::ExitViewEnter()
{
    RaiseViewEvent("OnExitView");
}

void CWorldCamera::ExitViewUpdate()
{
    if (m_host->IsWorldOnTop())
        SetState(&m_transitionState);
}

void CWorldCamera::TransitionEnter()
{
    m_transitionClip = nullptr;
    KdMultiAnimObject* resource = m_host->GetWorldResource();
    m_viewObject = resource ? resource->FindAnimatedObject(m_currentViewId.GetText()) : nullptr;
    m_rootObject = resource ? resource->FindAnimatedObject(kRootObjectName) : nullptr;
    if (!m_viewObject) {
        // The next update enters the next view without a clip.
        KdLog::Printf("CWorldCamera: \"%s\": no animated object of the world scene is named after the "
                      "view; the next view is entered without a transition\n",
                      m_currentViewId.GetText());
        m_rootObject = nullptr;
        return;
    }
    // Two ids of 127 characters, "To" and the terminator need 257 of the 260 bytes. From "hall" to
    // "attic" the clip is "hallToattic".
    char clipName[2 * kViewIdSize + 4];
    std::snprintf(clipName, sizeof clipName, "%sTo%s", m_currentViewId.GetText(), m_nextViewId.GetText());
    m_transitionClip = m_viewObject->FindAnimation(clipName);
    // The view object stays set here, yet the null clip ends the transition at the next update.
    if (!m_transitionClip)
        return;
    m_viewObject->PlayAnimation(m_transitionClip, false, false);
    if (m_rootObject) {
        // The root's clip is optional and runs alongside; TransitionUpdate judges the end on the
        // view's object alone.
        if (Zaviz::PAnimation* rootClip = m_rootObject->FindAnimation(clipName))
            m_rootObject->PlayAnimation(rootClip, false, false);
    }
}

void CWorldCamera::TransitionUpdate()
{
    if (!m_transitionClip || !m_viewObject || m_viewObject->IsAnimationFinished())
        SetState(&m_enterViewState);
}

void CWorldCamera::TransitionExit()
{
    if (m_viewObject)
        m_viewObject->RewindCurrent();
    m_viewObject = nullptr;
    m_rootObject = nullptr;
    m_transitionClip = nullptr;
}
