// The player's cursor over the scene of an exploration context: it moves
// with the pad's stick or the mouse, fades in while it is used and out after
// ten seconds without use, finds the interactive entity under it, and lets
// the player hold the magnifier or the ultraviolet lamp as a tool, which
// restricts what can be picked. Five states: Shown, Hidden, Intro (the
// entity's icon appears), Wait and Extro.
//
// The cursor works in -1..1 on both axes (x right, y up), kept within
// -0.99..0.99. Its HUD, the interaction dispatch and the tool sounds are
// not part of it yet: the fade keeps its own alpha, the icon states find no
// icon, Interact restarts the icon only.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CSceneEntity;
class CSceneInteractionArena;

namespace Zaviz {
class PCameraNode;
class PNode;
} // namespace Zaviz

// One frame of the player's input as the selector reads it.
struct CSelectorInput {
    // 0 game pad, 1 mouse and keyboard (the user commands' device type).
    int32_t deviceType = 0;
    // The pad's stick vector (left stick, else the pad's directions at 0.5).
    float stickX = 0.0f;
    float stickY = 0.0f;
    // The mouse normalised for a 1280 x 720 screen, -1..1, y up.
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    // SelectorMagnify and SelectorUV held down.
    bool magnifyDown = false;
    bool uvDown = false;
    // Either of them pressed or released this frame.
    bool toolChanged = false;
};

class CSelector : public KdStateGraph {
public:
    enum Tool : int32_t { kToolOff = 0, kToolNone = 1, kToolMagnify = 2, kToolUV = 3 };
    static constexpr float kCursorLimit = 0.99f;
    static constexpr float kIdleDuration = 10000.0f;
    static constexpr float kFadeInSpeed = 3.0f;
    static constexpr float kFadeOutSpeed = -0.3f;
    // Beyond this the stick counts as used; beyond kStickMove it moves the cursor.
    static constexpr float kStickUsed = 0.04f;
    static constexpr float kStickMove = 0.1f;
    static constexpr float kMouseUsed = 0.05f;
    static constexpr float kNoDistance = 100000000.0f;

    explicit CSelector(CSceneInteractionArena* owner);
    ~CSelector() = default;
    CSelector(const CSelector&) = delete;
    CSelector& operator=(const CSelector&) = delete;

    // The selector HUD shared by every selector, made as the game area loads
    // and deleted as it unloads; only noted in the log until the HUD exists.
    static void Load();
    static void Unload();

    // The frame step with the player's input read from the devices.
    void Update(bool canInteract);
    // The frame step with the given input: the state, the fade, the idle
    // timer, and with canInteract the tool choice, the cursor and (but in
    // Hidden) the pick. Nothing unless enabled, allowed and shown.
    void Step(bool canInteract, const CSelectorInput& input);
    // The HUD screens, once they exist; nothing yet.
    void Render() {}
    void RenderUV() {}

    void Show();
    void Hide();
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetAllowed(bool allowed) { m_allowed = allowed; }
    void SetForceUsage(bool force) { m_forceUsage = force; }
    void ResetCursor()
    {
        m_cursorX = 0.0f;
        m_cursorY = 0.0f;
    }
    int32_t GetTool() const { return m_tool; }
    void SetTool(int32_t tool) { m_tool = tool; }
    // The scene's lamp availability is taken once; the tool is None.
    void OnSceneLoaded();
    // Between scenes the tool is off and nothing is hovered.
    void OnSceneUnloaded();
    // Restarts the icon when the hovered entity is another one.
    void Interact();

    // The line test from the cursor through the camera over the root's
    // subtree: the hit node and its distance; null when nothing is hit or
    // the camera cannot unproject the cursor.
    Zaviz::PNode* PickNode(Zaviz::PNode* root, Zaviz::PCameraNode* camera, float& distance);
    // The hovered entity of the owner's scene under the cursor (line picking
    // in a mini-game scene, the nearest eligible entity in a world scene);
    // nothing without a scene or a camera.
    void PickItem();

    // Whether an entity may be picked: kinds 1 to 3 always; kind 0 when its
    // row's view is empty or the current one and its required tool fits.
    static bool IsEligible(int32_t kind, const char* pickView, int32_t requiredTool, const char* currentView,
                           int32_t tool);
    // The row's tool (0 "None", 1 "Magnify", 2 "UV") against the held tool.
    static bool ToolFits(int32_t requiredTool, int32_t tool);

    bool IsEnabled() const { return m_enabled; }
    bool IsAllowed() const { return m_allowed; }
    bool IsShown() const { return m_shown; }
    bool IsActive() const { return m_active; }
    bool IsUVLampAvailable() const { return m_uvLampAvailable; }
    // Taken from the owner as a scene loads.
    void SetUVLampAvailable(bool available) { m_uvLampAvailable = available; }
    float GetCursorX() const { return m_cursorX; }
    float GetCursorY() const { return m_cursorY; }
    float GetAlpha() const { return m_alpha; }
    float GetAlphaTarget() const { return m_alphaTarget; }
    CSceneEntity* GetHovered() const { return m_hovered; }
    Zaviz::PNode* GetHitNode() const { return m_hitNode; }
    const KdTimer& GetIdleTimer() const { return m_idleTimer; }
    bool IsIn(const KdState& state) const { return KdStateGraph::GetState() == &state; }

    KdState m_shownState;
    KdState m_hiddenState;
    KdState m_introState;
    KdState m_waitState;
    KdState m_extroState;

private:
    void ShownEnter();
    void ShownUpdate();
    void HiddenEnter();
    void HiddenUpdate();
    void IntroEnter();
    void IntroUpdate();
    void WaitEnter();
    void WaitUpdate();
    void ExtroEnter();
    void ExtroUpdate();
    void Nothing() {}

    void FadeTo(float target, float speed)
    {
        m_alphaTarget = target;
        m_alphaSpeed = speed;
    }
    void StepFade(float seconds);
    void ChooseTool(const CSelectorInput& input);
    void MoveCursor(const CSelectorInput& input);
    bool IsEntityEligible(CSceneEntity* entity) const;

    CSceneInteractionArena* m_owner;
    bool m_enabled = false;
    bool m_uvLampAvailable = false;
    bool m_allowed = true;
    bool m_canInteract = false;
    bool m_active = false;
    bool m_forceUsage = false;
    int32_t m_tool = kToolNone;
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    float m_alphaTarget = 0.0f;
    float m_alphaSpeed = 0.0f;
    // The cursor's "fAlpha", which its HUD shows once it is there.
    float m_alpha = 0.0f;
    bool m_shown = false;
    // Counts up to the idle duration while the cursor is left alone.
    KdTimer m_idleTimer;
    CSceneEntity* m_hovered = nullptr;
    CSceneEntity* m_iconEntity = nullptr;
    Zaviz::PNode* m_hitNode = nullptr;
};
