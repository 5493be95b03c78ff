// The camera of a world: a world is a scene with several views, each a
// camera node of the scene named (by its COLLADA name) after the view's id.
// The camera moves the player from the current view to the next one: it
// raises "OnExitView", plays the transition clip "<current>To<next>" on the
// view's animated object (and on "Root" when the view's object has the clip
// too), binds the next view's camera node to the scene and raises
// "OnEnterView". Scripts and the selector only set the next view id; the
// camera notices the difference and performs the change.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"

class KdAnimatedObject;
class KdLSVirtualMachineQORV;
class KdMultiAnimObject;

namespace Zaviz {
class PAnimation;
} // namespace Zaviz

class CWorldCamera : public KdStateGraph {
public:
    // Ids hold at most 127 characters; a longer one is cut.
    static constexpr int32_t kViewIdSize = 128;

    // What the camera needs of the world that owns it.
    class Host {
    public:
        virtual ~Host() = default;
        // The world scene's resource (its database, animated objects and
        // camera); null while no scene is loaded.
        virtual KdMultiAnimObject* GetWorldResource() = 0;
        virtual const char* GetWorldId() = 0;
        // Whether the world is the top of its parent's active stack.
        virtual bool IsWorldOnTop() = 0;
        // The machine the view events are raised on; null raises nothing.
        virtual KdLSVirtualMachineQORV* GetWorldMachine() = 0;
    };

    explicit CWorldCamera(Host* host);
    virtual ~CWorldCamera();

    // Bounded, terminated copy; null is "".
    void SetNextViewId(const char* viewId);
    virtual const char* GetCurrentViewId() const { return m_currentViewId.GetText(); }
    const char* GetNextViewId() const { return m_nextViewId.GetText(); }

    // Enters EnterView: the next view becomes current and "OnEnterView" is raised.
    void Start();
    void Update() { UpdateState(); }
    // Leaves the current state.
    void Stop() { LeaveState(); }
    // The scene camera named nextViewId becomes the scene's camera, then
    // the next view is current. A view with no camera node keeps the scene's
    // camera (logged).
    void BindNextView();
    // Only during a transition: freezes or resumes the clip on the view's
    // object and on "Root".
    void SetPaused(bool paused);
    bool IsInView() const { return GetState() == &m_inViewState; }

    bool IsInEnterView() const { return GetState() == &m_enterViewState; }
    bool IsInExitView() const { return GetState() == &m_exitViewState; }
    bool IsInTransition() const { return GetState() == &m_transitionState; }
    KdAnimatedObject* GetViewObject() const { return m_viewObject; }
    KdAnimatedObject* GetRootObject() const { return m_rootObject; }
    Zaviz::PAnimation* GetTransitionClip() const { return m_transitionClip; }

private:
    void EnterViewEnter();
    void EnterViewUpdate();
    void InViewUpdate();
    void ExitViewEnter();
    void ExitViewUpdate();
    void TransitionEnter();
    void TransitionUpdate();
    void TransitionExit();
    // The event with the world id and currentViewId, continued through the
    // scenario when a trigger took it.
    void RaiseViewEvent(const char* eventName);

    Host* m_host;
    KdState m_enterViewState;
    KdState m_inViewState;
    KdState m_exitViewState;
    KdState m_transitionState;
    KdAnimatedObject* m_viewObject = nullptr;
    KdAnimatedObject* m_rootObject = nullptr;
    Zaviz::PAnimation* m_transitionClip = nullptr;
    KdStringStatic<kViewIdSize> m_currentViewId;
    KdStringStatic<kViewIdSize> m_nextViewId;
};
