// A user-interface screen: a scene database drawn through its own
// orthographic camera "UICamera" over the 1280 by 720 virtual screen, the
// controls bound to its scene objects, and a life of three states (Appear,
// Idle, Disappear). Derived screens give the database and override the
// hooks; the base operations call the hooks at fixed points.
#pragma once

#include <cstdint>
#include <string>

#include "framework/core/KdList.h"
#include "framework/core/KdStateGraph.h"

class KdUIControl;
class KdUIText;

namespace Zaviz {
class PCameraNode;
class PDatabase;
class PNode;
} // namespace Zaviz

class KdUserInterface : public KdStateGraph {
public:
    // The UI camera: x -640..640, the scene's z -360..360, seen from y -250.
    static constexpr float kCameraLeft = -640.0f;
    static constexpr float kCameraRight = 640.0f;
    static constexpr float kCameraBottom = -360.0f;
    static constexpr float kCameraTop = 360.0f;
    static constexpr float kCameraNear = 0.1f;
    static constexpr float kCameraFar = 260.0f;
    static constexpr float kCameraDistance = 250.0f;
    // The render interface's clear flag for the depth buffer.
    static constexpr uint32_t kClearDepth = 2;

    KdUserInterface(const char* name, int32_t orderValue, int32_t renderWidth, int32_t renderHeight);
    virtual ~KdUserInterface();
    KdUserInterface(const KdUserInterface&) = delete;
    KdUserInterface& operator=(const KdUserInterface&) = delete;

    // The camera under the database's first scene root, then OnInit. False
    // (and nothing made) without a database or scene root.
    virtual bool Init();
    // OnRelease, then every control deleted.
    virtual void Release();
    // The first control of that name, any kind; null when none.
    virtual KdUIControl* FindControl(const char* name);
    // Drops the scene's device data; nothing for a screen of its own making.
    virtual void ReleaseRenderData() {}
    virtual void Appear();
    virtual void Disappear();
    // Only while visible: clears the depth on the UI manager's render
    // interface, then draws the database through the UI camera.
    virtual void Render();
    virtual void Update();
    virtual void SetVisible(bool visible);
    virtual void SetEnabled(bool enabled);

    // State callbacks: Appear refreshes the texts and shows the screen;
    // leaving Disappear hides it, gives the text textures back and, unless
    // turned off, drops the device data.
    virtual void AppearEnter();
    virtual void AppearUpdate() { OnAppearUpdate(); }
    virtual void AppearExit() { OnAppearExit(); }
    virtual void IdleEnter() { OnIdleEnter(); }
    virtual void IdleUpdate() { OnIdleUpdate(); }
    virtual void IdleExit() { OnIdleExit(); }
    virtual void DisappearEnter() { OnDisappearEnter(); }
    virtual void DisappearUpdate() { OnDisappearUpdate(); }
    virtual void DisappearExit();

    // Hooks for derived screens.
    virtual void OnInit() {}
    virtual void OnRelease() {}
    virtual void OnAppear() {}
    virtual void OnDisappear() {}
    virtual void OnAppearEnter() {}
    virtual void OnIdleEnter() {}
    virtual void OnDisappearEnter() {}
    virtual void OnAppearUpdate() {}
    virtual void OnIdleUpdate() {}
    virtual void OnDisappearUpdate() {}
    virtual void OnAppearExit() {}
    virtual void OnIdleExit() {}
    virtual void OnDisappearExit() {}
    virtual void OnUpdate() {}

    virtual Zaviz::PDatabase* GetDatabase() = 0;
    virtual uint32_t GetDatabaseKey() = 0;

    // The first text control of that name whose node is the given node or
    // lies below it; null when none.
    KdUIText* FindTextControl(Zaviz::PNode* node, const char* name);
    void RefreshTexts();
    void ReleaseTextTextures();
    // Takes ownership; the control keeps its place in the list order.
    void AddControl(KdUIControl* control);
    KdList<KdUIControl*>& GetControls() { return m_controls; }

    void SetDisappearHookEnabled(bool enabled) { m_releaseOnHide = enabled; }
    bool IsReleaseRenderDataOnHide() const { return m_releaseOnHide; }

    const char* GetName() const { return m_name.c_str(); }
    int32_t GetOrderValue() const { return m_orderValue; }
    Zaviz::PCameraNode* GetCamera() const { return m_camera; }
    bool IsVisible() const { return m_visible; }
    bool IsEnabled() const { return m_enabled; }
    bool IsInAppear() const { return GetState() == &m_appear; }
    bool IsInIdle() const { return GetState() == &m_idle; }
    bool IsInDisappear() const { return GetState() == &m_disappear; }

protected:
    void SetAppearState() { SetState(&m_appear); }
    void SetIdleState() { SetState(&m_idle); }
    void SetDisappearState() { SetState(&m_disappear); }

private:
    void CallAppearEnter() { AppearEnter(); }
    void CallAppearUpdate() { AppearUpdate(); }
    void CallAppearExit() { AppearExit(); }
    void CallIdleEnter() { IdleEnter(); }
    void CallIdleUpdate() { IdleUpdate(); }
    void CallIdleExit() { IdleExit(); }
    void CallDisappearEnter() { DisappearEnter(); }
    void CallDisappearUpdate() { DisappearUpdate(); }
    void CallDisappearExit() { DisappearExit(); }

    KdState m_appear;
    KdState m_idle;
    KdState m_disappear;
    std::string m_name;
    int32_t m_orderValue;
    Zaviz::PCameraNode* m_camera = nullptr;
    int32_t m_renderWidth;
    int32_t m_renderHeight;
    KdList<KdUIControl*> m_controls;
    bool m_visible = false;
    // Nothing reads it before the first SetEnabled; it starts set so that a
    // control made visible before then is not taken for a disabled one.
    bool m_enabled = true;
    bool m_releaseOnHide = true;
};
