// The player's cursor over the scene of an exploration context: it moves
// with the pad's stick or the mouse, fades in while it is used and out after
// ten seconds without use, finds the interactive entity under it, and lets
// the player hold the magnifier or the ultraviolet lamp as a tool, which
// restricts what can be picked. Five states: Shown, Hidden, Intro (the
// entity's icon appears), Wait and Extro.
//
// The cursor works in -1..1 on both axes (x right, y up), kept within
// -0.99..0.99. On the validation command it raises "OnInteract" with the
// hovered entity's interaction id and, when no script takes it, follows the
// item's target through CSelectorTargets. Its HUD (CSelectorHud) is shared
// by every selector; the tool switches its nodes, the lamp's mask in the
// scene's shaders and the magnifier's off-screen pass; the hovered
// entity's action icon plays its Intro, Wait and Extro.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "game/exploration/selector/CSelectorMode.h"

class CSceneEntity;
class CSceneInteractionArena;
class KdAnimatedObject;

namespace Zaviz {
class PCameraNode;
class PNode;
class PShaderParameterObject;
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
    // The item row's interaction type whose target column holds two parts.
    static constexpr int32_t kTypeTake = 4;
    static constexpr int32_t kTypeExit = 5;
    static constexpr int32_t kTypeExitBK = 6;
    static constexpr int32_t kTargetKindMiniGame = 2;
    static constexpr int32_t kTypeMachineAT = 11;
    // Target parts, and the world and view ids of a World target, hold at
    // most this many characters.
    static constexpr int32_t kTargetPartSize = 64;
    static constexpr int32_t kIdSize = 128;
    // The magnifier's field of view: tan(F / 2) x 128 / 720.
    static constexpr float kMagnifyFovScale = 0.17777778f;
    // The lamp's mask in the scene's shaders: none, blank, the lamp's.
    enum MaskMode : int32_t { kMaskNone = 0, kMaskBlank = 1, kMaskLamp = 2 };

    explicit CSelector(CSceneInteractionArena* owner);
    ~CSelector() = default;
    CSelector(const CSelector&) = delete;
    CSelector& operator=(const CSelector&) = delete;

    // The selector HUD shared by every selector, made as the game area loads
    // and released as it unloads (CSelectorHud).
    static void Load();
    static void Unload();

    // The frame step with the player's input read from the devices.
    void Update(bool canInteract);
    // The frame step with the given input: the state, the fade, the idle
    // timer, and with canInteract the tool choice, the cursor and (but in
    // Hidden) the pick. Nothing unless enabled, allowed and shown.
    void Step(bool canInteract, const CSelectorInput& input);
    // The cursor's screen "HSelector", when enabled, allowed and shown.
    void Render();
    // The lamp's handle screen "HSelectorUV", on the same condition (between
    // the lamp's two passes).
    void RenderUV();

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
    // Switches the HUD's nodes (with their descendants) and the lamp's mask
    // for the tool; tool 0 leaves both as they are. Then the tool is kept.
    void SetTool(int32_t tool);
    // The scene's "<GSI>_texUVLampMask_ObjectName" parameter object shows no
    // texture, the blank mask or the lamp's mask; the two offset objects are
    // taken again. Only with the lamp available and a scene; a scene without
    // a "GSI" node or the objects keeps its shaders as they are.
    void SetUVLampMask(int32_t maskMode);
    // Aims the magnifier's camera along the scene camera at the cursor, every
    // frame; with the magnifier as the tool, renders the scene through it
    // into target 7 in the pass "Selector::UpdateMagnifyCamera".
    void UpdateMagnifyCamera();
    // The magnifier's field of view for a scene camera's, in degrees.
    static float MagnifyFov(float sceneFov);
    // The scene's lamp availability is taken once; the tool is None.
    void OnSceneLoaded();
    // Between scenes the tool is off and nothing is hovered.
    void OnSceneUnloaded();
    // Restarts the icon when the hovered entity is another one; else, with
    // canInteract, validates on it with the frame's validation commands.
    void Interact();
    // The validation on an entity (the hovered one), primary or secondary
    // (the second target of a MachineAT item): the sound, "OnInteract" with
    // the interaction id, and when no script takes it the item's target.
    void Validate(CSceneEntity* entity, bool primary, bool secondary);
    // The validation sound of an entity: column 12 as "Selector_%s" for
    // kinds 0 and 1, else the MachineAT target part as "Selector_%s", else
    // by interaction type; "Selector_Validate" for characters and actors.
    static void ChooseValidationSound(int32_t kind, int32_t type, const char* cursor, const char* targetPart,
                                      char* out, int32_t capacity);
    // The part of column 9 (split at ",", empty parts skipped), at most 63
    // characters; "" when there is no such part.
    static void GetTargetPart(const char* targets, int32_t which, char* out, int32_t capacity);
    // Follows a target of the kind (0 World, 1 View, 2 MiniGame, 3 HQTool,
    // 4 Conclusion) through CSelectorTargets; false when it was refused or
    // no one fills that target.
    static bool FollowTarget(int32_t targetKind, const char* target);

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
    CSelectorMode& GetMode() { return m_mode; }
    // The interaction id of the last validation that raised "OnInteract".
    const char* GetLastInteractionId() const { return m_lastInteractionId; }
    Zaviz::PShaderParameterObject* GetUVOffsetU() const { return m_uvOffsetU; }
    Zaviz::PShaderParameterObject* GetUVOffsetV() const { return m_uvOffsetV; }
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
    void ExtroExit();
    void Nothing() {}
    // The HUD's action icon of the entity: the animated object named after
    // its interaction ("Look", "Take" ... "Speak"), "Mechanism" for an exit
    // into a mini-game; null without one.
    KdAnimatedObject* FindIcon(CSceneEntity* entity) const;
    void PlayIcon(const char* clip, bool loop);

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
    KdAnimatedObject* m_icon = nullptr;
    Zaviz::PNode* m_hitNode = nullptr;
    Zaviz::PShaderParameterObject* m_uvOffsetU = nullptr;
    Zaviz::PShaderParameterObject* m_uvOffsetV = nullptr;
    CSelectorMode m_mode;
    char m_lastInteractionId[kIdSize] = {};
};
