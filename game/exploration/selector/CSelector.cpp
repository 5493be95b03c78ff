/*
 * Drives the exploration cursor: its input, its tool (magnifier or UV lamp), the entity under it
 * and the icon shown for that entity. Update gathers device input and Step does the frame: state
 * machine, fade, idle timer, then tool, cursor and picking, and last the placing of the HUD nodes.
 * The states go from hidden to shown, then through the icon's intro, wait and extro back to shown,
 * steered by m_active, m_hovered and m_tool. Those are written after the states have run, so a
 * state reacts to the previous step's values. HUD objects are shared through CSelectorHud and may
 * be missing.
 */
#include "game/exploration/selector/CSelector.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PCameraTools.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/selector/CSelectorHud.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/exploration/selector/PTraversalIntersectLineSelector.h"
#include "game/scene/entities/CSceneEntity.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"

namespace {

// Half of a 1280 by 720 screen. The cursor is kept as an offset from the centre in half-screens,
// so 0.5 across is pixel 0.5 * 640 + 640 = 960.
constexpr float kScreenHalfWidth = 640.0f;
constexpr float kScreenHalfHeight = 360.0f;
// The pad's directions stand for a half deflection of the stick.
constexpr float kDirectionDeflection = 0.5f;
// A stick below this on both axes counts as at rest.
constexpr float kStickReadsFrom = 0.05f;

// Switches the node and its descendants; nothing for a missing node.
void SetNodeEnabled(Zaviz::PNode* node, bool enabled)
{
    if (node)
        SetNodeEnabledRecursive(node, enabled);
}

// A data value's first word; an object holding a texture, a light or a
// custom source (a damaged scene) is left alone, its link intact.
void SetOffset(Zaviz::PShaderParameterObject* object, float value)
{
    if (object && Zaviz::PShaderParameterType::isData(object->getValue().type))
        object->getValue().payload.f[0] = value;
}

float Clamp(float value)
{
    if (std::fabs(value) > CSelector::kCursorLimit)
        return value < 0.0f ? -CSelector::kCursorLimit : CSelector::kCursorLimit;
    return value;
}

// The last scene root of the database; null when it has none.
Zaviz::PNode* LastSceneRoot(CScene* scene)
{
    // Null entries are skipped, so a trailing empty one does not hide the last real root.
    Zaviz::PDatabase* database = scene ? scene->GetDatabase() : nullptr;
    if (!database)
        return nullptr;
    Zaviz::PNode* last = nullptr;
    for (Zaviz::PListIterator it(database->getRootNodes()); it.isValid(); it.next()) {
        if (it.get())
            last = static_cast<Zaviz::PNode*>(it.get());
    }
    return last;
}

} // namespace

CSelector::CSelector(CSceneInteractionArena* owner) : m_owner(owner)
{
    m_shownState.Init(this, &CSelector::ShownEnter, &CSelector::ShownUpdate, &CSelector::Nothing);
    m_hiddenState.Init(this, &CSelector::HiddenEnter, &CSelector::HiddenUpdate, &CSelector::Nothing);
    m_introState.Init(this, &CSelector::IntroEnter, &CSelector::IntroUpdate, &CSelector::Nothing);
    m_waitState.Init(this, &CSelector::WaitEnter, &CSelector::WaitUpdate, &CSelector::Nothing);
    // Only the extro has work to do on leaving; the other states share an empty exit handler.
    m_extroState.Init(this, &CSelector::ExtroEnter, &CSelector::ExtroUpdate, &CSelector::ExtroExit);
    m_idleTimer.SetCountDown(false);
    m_idleTimer.SetDuration(kIdleDuration);
    SetState(&m_hiddenState);
}

void CSelector::Load()
{
    CSelectorHud::Create();
}

void CSelector::Unload()
{
    CSelectorHud::Destroy();
}

// ---- the frame step ----------------------------------------------------------------------

void CSelector::Update(bool canInteract)
{
    // Input is collected into a plain struct so that Step depends on values alone. A missing
    // manager leaves the struct's defaults in place.
    CSelectorInput input;
    if (KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance()) {
        input.deviceType = commands->GetDeviceType();
        input.magnifyDown = commands->IsCommandDown(KdUserCommandManagerQORV::kSelectorMagnify);
        input.uvDown = commands->IsCommandDown(KdUserCommandManagerQORV::kSelectorUV);
        // Pressing or releasing a tool button counts as use of the cursor, even when the cursor
        // itself is still.
        input.toolChanged = commands->IsCommandPressed(KdUserCommandManagerQORV::kSelectorMagnify) ||
                            commands->IsCommandReleased(KdUserCommandManagerQORV::kSelectorMagnify) ||
                            commands->IsCommandPressed(KdUserCommandManagerQORV::kSelectorUV) ||
                            commands->IsCommandReleased(KdUserCommandManagerQORV::kSelectorUV);
    }
    if (KdInputManager* devices = KdInputManager::GetInstance()) {
        devices->GetStick(0, input.stickX, input.stickY);
        // The pad directions replace the stick only when both axes rest: 0.04 and 0.02 are
        // overridden, while 0.1 and 0 are kept as read. Opposite directions held together resolve
        // to right and to up.
        if (std::fabs(input.stickX) < kStickReadsFrom && std::fabs(input.stickY) < kStickReadsFrom) {
            // Directions: 0 up, 1 right, 2 down, 3 left.
            input.stickX = devices->IsPadDirectionDown(1)   ? kDirectionDeflection
                           : devices->IsPadDirectionDown(3) ? -kDirectionDeflection
                                                            : 0.0f;
            input.stickY = devices->IsPadDirectionDown(0)   ? kDirectionDeflection
                           : devices->IsPadDirectionDown(2) ? -kDirectionDeflection
                                                            : 0.0f;
        }
        // The position must come back in the cursor's own units, since MoveCursor stores it
        // without converting.
        devices->GetMousePosition(input.mouseX, input.mouseY, 2.0f * kScreenHalfWidth,
                                  2.0f * kScreenHalfHeight);
    }
    Step(canInteract, input);
}

void CSelector::Step(bool canInteract, const CSelectorInput& input)
{
    m_canInteract = canInteract;
    // All three switches must be on. With any of them off the whole step stands still, including
    // the fade, the idle timer and the icon animations.
    if (!m_enabled || !m_allowed || !m_shown)
        return;
    // Runs before input and picking, so a newly hovered entity starts its intro in the next step.
    UpdateState();
    StepFade(KdAnimatedObject::GetLastFrameDuration());
    CSelectorHud* hud = CSelectorHud::Get();
    if (hud) {
        if (hud->selectorScreen)
            hud->selectorScreen->UpdateAnimations(true);
        if (hud->uvScreen)
            hud->uvScreen->UpdateAnimations(true);
    }
    m_idleTimer.Update();
    // Without interaction the tool, cursor and hovered entity keep their last values, while
    // states, fade and animations go on.
    if (m_canInteract) {
        ChooseTool(input);
        MoveCursor(input);
        // A hidden cursor picks nothing, so m_hovered stays null from HiddenEnter until the cursor
        // is shown again.
        if (!IsIn(m_hiddenState))
            PickItem();
    }
    if (hud) {
        for (Zaviz::PNode* node :
             {static_cast<Zaviz::PNode*>(hud->normalNode), static_cast<Zaviz::PNode*>(hud->magnifyZone),
              static_cast<Zaviz::PNode*>(hud->magnifyNode), hud->iconRoot,
              static_cast<Zaviz::PNode*>(hud->uvLampNode), hud->uvLampHandle}) {
            // Placed after MoveCursor, so the HUD shows this frame's position and not the last
            // one.
            if (node)
                KdUIManager::SetNodeScreenPosition(node, m_cursorX, m_cursorY);
        }
    }
    UpdateMagnifyCamera();
    m_mode.Update();
}

void CSelector::StepFade(float seconds)
{
    if (m_alpha == m_alphaTarget)
        return;
    // The speed's sign gives the direction, and the result is held at the target. With alpha 0.9,
    // target 1, speed 4 and a frame of 0.05 seconds, next is 1.1 and becomes 1.
    float next = m_alpha + seconds * m_alphaSpeed;
    if (m_alphaSpeed > 0.0f)
        next = std::fmin(next, m_alphaTarget);
    else
        next = std::fmax(next, m_alphaTarget);
    m_alpha = next;
    if (CSelectorHud* hud = CSelectorHud::Get()) {
        for (Zaviz::PShaderInstance* shader :
             {hud->normalShader, hud->magnifyNodeShader, hud->magnifyZoneShader}) {
            // A missing shader and one without the parameter both give -1 and are skipped.
            const int32_t index = shader ? shader->findParameter("fAlpha", 0) : -1;
            if (index >= 0)
                shader->setFloatParameterAt(uint32_t(index), next);
        }
    }
}

void CSelector::ChooseTool(const CSelectorInput& input)
{
    // Tools last only while their button is held: with neither down the choice falls back to none.
    // The magnifier wins when both are held, and the lamp also needs to be available in this
    // scene.
    int32_t wanted = kToolNone;
    if (input.magnifyDown)
        wanted = kToolMagnify;
    else if (input.uvDown && m_uvLampAvailable)
        wanted = kToolUV;
    // SetTool is called on a change only, not on each frame the button stays down.
    if (wanted != m_tool)
        SetTool(wanted);
}

void CSelector::MoveCursor(const CSelectorInput& input)
{
    bool moved = false;
    if (input.deviceType == KdUserCommandManagerQORV::kDeviceTypeMouse) {
        // Compared with the stored cursor before it is overwritten. The cursor follows even a tiny
        // mouse movement, but only one above the threshold counts as use.
        moved = std::fabs(m_cursorX - input.mouseX) > kMouseUsed ||
                std::fabs(m_cursorY - input.mouseY) > kMouseUsed;
        m_cursorX = input.mouseX;
        m_cursorY = input.mouseY;
    } else {
        const float x = input.stickX;
        const float y = input.stickY;
        // Two separate thresholds: one decides whether the stick wakes the cursor, the other
        // whether it moves it.
        moved = std::fabs(x) > kStickUsed || std::fabs(y) > kStickUsed;
        if (std::fabs(x) > kStickMove || std::fabs(y) > kStickMove) {
            const KdClock* clock = KdClock::GetInstance();
            const float stepMs = clock ? clock->GetScaledStep() : 0.0f;
            // Gives 0.02 half-screens per sixtieth of a second at full deflection. A step of 20 ms
            // gives 0.02 * 60 * 0.02 = 0.024, so the speed is 1.2 half-screens per second at any
            // frame rate. Without a clock the step is 0 and the cursor stays put.
            const float step = stepMs / 1000.0f * 60.0f * 0.02f;
            m_cursorX += step * x;
            m_cursorY += step * y;
        }
    }
    m_cursorX = Clamp(m_cursorX);
    m_cursorY = Clamp(m_cursorY);
    // The lamp's mask follows the cursor.
    if (m_tool == kToolUV) {
        // Halved and negated: a cursor at 0.5 gives an offset of -0.25, and the centre gives 0.
        SetOffset(m_uvOffsetU, -m_cursorX / 2.0f);
        SetOffset(m_uvOffsetV, -m_cursorY / 2.0f);
    }

    // Returning here skips the idle handling below, so a forced cursor stays active for as long as
    // the flag is set.
    if (m_forceUsage) {
        m_active = true;
        return;
    }
    if (moved || input.toolChanged) {
        m_active = true;
        // Any use stops the timer, so the idle time is counted afresh from the next quiet frame.
        if (m_idleTimer.IsRunning())
            m_idleTimer.Stop();
    } else if (m_active) {
        if (!m_idleTimer.IsRunning()) {
            // The first quiet frame starts the timer and later ones wait for it to finish. Then
            // m_active drops, and ShownUpdate hides the cursor unless a tool is held or something
            // is hovered.
            m_idleTimer.Start();
        } else if (m_idleTimer.IsFinished()) {
            m_active = false;
            m_idleTimer.Stop();
        }
    }
}

// ---- the states -----------------------------------------------------------------------

void CSelector::ShownEnter()
{
    FadeTo(1.0f, kFadeInSpeed);
}

void CSelector::ShownUpdate()
{
    // Hovering is tested before hiding. A held tool also keeps the cursor shown, since a button
    // held still brings no new input and m_active would run out.
    if (m_hovered)
        SetState(&m_introState);
    else if (!m_active && m_tool != kToolMagnify && m_tool != kToolUV)
        SetState(&m_hiddenState);
}

void CSelector::HiddenEnter()
{
    // Has to be cleared because picking stops while hidden; an old entity would otherwise start an
    // intro as soon as the cursor came back.
    m_hovered = nullptr;
    m_tool = kToolNone;
    FadeTo(0.0f, kFadeOutSpeed);
}

void CSelector::HiddenUpdate()
{
    if (m_active)
        SetState(&m_shownState);
}

void CSelector::IntroEnter()
{
    CSelectorHud* hud = CSelectorHud::Get();
    // Clears the icon group first, so the previous entity's icon is not left beside the new one.
    if (hud)
        SetNodeEnabled(hud->iconRoot, false);
    m_icon = FindIcon(m_hovered);
    if (m_icon) {
        SetNodeEnabled(m_icon->GetRootNode(), true);
        // An icon is found only for a non-null entity, so m_hovered can be used here without a
        // test.
        const bool locked = m_hovered->IsInteractiveLock();
        for (Zaviz::PNode* child = m_icon->GetRootNode() ? m_icon->GetRootNode()->getFirstChild() : nullptr;
             child; child = child->getNextSibling()) {
            // Only direct children of the icon's root are searched for the node named "Lock",
            // which is shown just for a locked entity.
            if (std::strcmp(GetColladaNodeName(child), "Lock") == 0)
                child->setEnabled(locked);
        }
        PlayIcon("Intro", false);
    }
    m_iconEntity = m_hovered;
    FadeTo(1.0f, kFadeInSpeed);
}

void CSelector::IntroUpdate()
{
    // With no icon there is no clip to wait for and the state passes straight on. Interaction is
    // already possible during the intro; losing the hover does not cut the intro short, as
    // WaitUpdate deals with that.
    if (!m_icon || m_icon->IsAnimationFinished())
        SetState(&m_waitState);
    else if (m_hovered)
        Interact();
}

void CSelector::WaitEnter()
{
    PlayIcon("Wait", true);
    FadeTo(1.0f, kFadeInSpeed);
}

void CSelector::WaitUpdate()
{
    if (m_hovered)
        Interact();
    else
        SetState(&m_extroState);
}

void CSelector::ExtroEnter()
{
    PlayIcon("Extro", false);
    FadeTo(1.0f, kFadeInSpeed);
}

void CSelector::ExtroUpdate()
{
    // An entity hovered during the extro waits until the clip ends; ShownUpdate then starts its
    // intro.
    if (!m_icon || m_icon->IsAnimationFinished())
        SetState(&m_shownState);
}

void CSelector::ExtroExit()
{
    // Done on leaving rather than at the end of the update, so the icons also go when the extro is
    // left by another way.
    if (CSelectorHud* hud = CSelectorHud::Get())
        SetNodeEnabled(hud->iconRoot, false);
}

KdAnimatedObject* CSelector::FindIcon(CSceneEntity* entity) const
{
    CSelectorHud* hud = CSelectorHud::Get();
    if (!entity || !hud || !hud->selectorScreen)
        return nullptr;
    // The entity's interaction type name doubles as the name of its animated object on the
    // selector screen. An empty name or no such object gives null, and the states then run without
    // an icon.
    const char* name = entity->GetInteractionTypeName();
    // An exit into a mini-game shows the mechanism.
    if (entity->GetKind() == CSceneEntity::kKindItem) {
        const CItemManager* items = CItemManager::GetInstance();
        const ItemReference& item = static_cast<CSceneItem*>(entity)->GetItemReference();
        const int32_t type = items ? items->GetInteractionType(item) : 0;
        // Both exit types are treated alike, and only their target decides: an exit whose target
        // is a mini-game gets the "Mechanism" icon, any other keeps its own.
        if ((type == kTypeExit || type == kTypeExitBK) && items->GetTargetKind(item) == kTargetKindMiniGame)
            name = "Mechanism";
    }
    return name && *name ? hud->selectorScreen->FindAnimatedObject(name) : nullptr;
}

void CSelector::PlayIcon(const char* clip, bool loop)
{
    if (!m_icon)
        return;
    // A clip the icon lacks is passed over, leaving its current animation as it is.
    if (Zaviz::PAnimation* animation = m_icon->FindAnimation(clip))
        m_icon->PlayAnimation(animation, loop, false);
}

// ---- showing and scenes ------------------------------------------------------------------

void CSelector::Show()
{
    m_hitNode = nullptr;
    m_shown = true;
    m_alpha = 0.0f;
    m_hovered = nullptr;
    if (CSelectorHud* hud = CSelectorHud::Get()) {
        if (hud->selectorScreen) {
            // Plays each icon's "Hide" clip where it has one, so none shows up when the screen
            // appears.
            for (uint32_t i = 0; i < hud->selectorScreen->GetAnimatedObjectCount(); ++i) {
                KdAnimatedObject* object = hud->selectorScreen->GetAnimatedObject(i);
                Zaviz::PAnimation* hide = object ? object->FindAnimation("Hide") : nullptr;
                if (hide)
                    object->PlayAnimation(hide, false, false);
            }
        }
        for (Zaviz::PShaderInstance* shader :
             {hud->normalShader, hud->magnifyNodeShader, hud->magnifyZoneShader}) {
            // Written to the shaders directly because StepFade does nothing when alpha already
            // equals its target, as when the start is in the hidden state with a target of 0.
            const int32_t index = shader ? shader->findParameter("fAlpha", 0) : -1;
            if (index >= 0)
                shader->setFloatParameterAt(uint32_t(index), 0.0f);
        }
        SetNodeEnabled(hud->normalNode, true);
        SetNodeEnabled(hud->magnifyZone, false);
        SetNodeEnabled(hud->magnifyNode, false);
        SetNodeEnabled(hud->uvLampNode, false);
        for (KdUserInterface* screen : {static_cast<KdUserInterface*>(hud->selectorScreen),
                                        static_cast<KdUserInterface*>(hud->uvScreen)}) {
            if (screen)
                screen->Appear();
        }
    }
    // A forced cursor starts hidden: the first step that allows interaction sets m_active, and the
    // next one moves to shown. Otherwise the fade-in begins at once.
    SetState(m_forceUsage ? &m_hiddenState : &m_shownState);
    m_mode.Start(this);
}

void CSelector::Hide()
{
    m_shown = false;
    m_mode.Stop();
    // Dropped before the state is left, so no later handler plays a clip on it.
    m_icon = nullptr;
    if (CSelectorHud* hud = CSelectorHud::Get()) {
        SetNodeEnabled(hud->iconRoot, false);
        SetNodeEnabled(hud->normalNode, false);
        SetNodeEnabled(hud->magnifyZone, false);
        SetNodeEnabled(hud->magnifyNode, false);
        SetNodeEnabled(hud->uvLampNode, false);
    }
    SetTool(kToolNone);
    if (CSelectorHud* hud = CSelectorHud::Get()) {
        for (KdUserInterface* screen : {static_cast<KdUserInterface*>(hud->selectorScreen),
                                        static_cast<KdUserInterface*>(hud->uvScreen)}) {
            if (screen)
                screen->Disappear();
        }
    }
    // Comes last and leaves the machine with no state; Show sets a new one.
    LeaveState();
}

void CSelector::OnSceneLoaded()
{
    // Read once per scene load, so a change of the owner's answer during a scene goes unnoticed.
    // Without an owner there is no lamp.
    m_uvLampAvailable = m_owner && m_owner->IsUVLampAvailable();
    SetTool(kToolNone);
}

void CSelector::OnSceneUnloaded()
{
    // These point into the scene being unloaded and would dangle. They are cleared even if the
    // selector was never hidden.
    m_hovered = nullptr;
    m_iconEntity = nullptr;
    m_icon = nullptr;
    m_hitNode = nullptr;
    if (CSelectorHud* hud = CSelectorHud::Get()) {
        // The shader belongs to the HUD and outlives the scene, so its texture is unbound here.
        if (hud->magnifyZoneShader && hud->magnifyZoneShader->findParameter("texBase", 0) >= 0)
            hud->magnifyZoneShader->setTextureParameter("texBase", nullptr, 0, nullptr);
    }
    SetTool(kToolOff);
    // The lamp's offsets are let go with the scene. SetOffset ignores a null object, so moving the
    // cursor before they are set again does no harm.
    m_uvOffsetU = nullptr;
    m_uvOffsetV = nullptr;
}

// ---- picking -------------------------------------------------------------------------

bool CSelector::ToolFits(int32_t requiredTool, int32_t tool)
{
    // 1 asks for the magnifier and 2 for the lamp. Any other value accepts everything but the
    // lamp, so an item with 0 can be picked with the bare cursor or under the magnifier.
    switch (requiredTool) {
    case 1:
        return tool == kToolMagnify;
    case 2:
        return tool == kToolUV;
    default:
        return tool != kToolUV;
    }
}

bool CSelector::IsEligible(int32_t kind, const char* pickView, int32_t requiredTool, const char* currentView,
                           int32_t tool)
{
    // Entities that are not items are judged by their kind alone; view and tool do not matter to
    // them. The test relies on the order of the kind constants, so a kind inserted between the two
    // bounds becomes eligible too.
    if (kind != CSceneEntity::kKindItem)
        return kind >= CSceneEntity::kKindItemAnimStates && kind <= CSceneEntity::kKindActorAnimStates;
    // An item without a pick view fits every view; otherwise the names must match exactly. A null
    // current view counts as an empty name.
    const bool viewFits =
        !pickView || !*pickView || std::strcmp(pickView, currentView ? currentView : "") == 0;
    return viewFits && ToolFits(requiredTool, tool);
}

bool CSelector::IsEntityEligible(CSceneEntity* entity) const
{
    // These defaults stand when there is no item manager: the item then fits any view and any tool
    // but the lamp.
    const char* pickView = "";
    int32_t requiredTool = 0;
    if (entity->GetKind() == CSceneEntity::kKindItem) {
        const CItemManager* items = CItemManager::GetInstance();
        const ItemReference& item = static_cast<CSceneItem*>(entity)->GetItemReference();
        if (items) {
            pickView = items->GetPickView(item);
            requiredTool = items->GetSelectorTool(item);
        }
    }
    return IsEligible(entity->GetKind(), pickView, requiredTool, m_owner ? m_owner->GetViewName() : "",
                      m_tool);
}

Zaviz::PNode* CSelector::PickNode(Zaviz::PNode* root, Zaviz::PCameraNode* camera, float& distance)
{
    if (!root || !camera)
        return nullptr;
    // Brought up to date before unprojecting, or the ray would follow the camera's earlier
    // position.
    camera->updateWorldMatrix();
    camera->updateViewProjection();
    // Converts from half-screens to pixels: -1 gives 0, 0 gives the centre and 1 gives the far
    // edge.
    const float x = m_cursorX * kScreenHalfWidth + kScreenHalfWidth;
    const float y = m_cursorY * kScreenHalfHeight + kScreenHalfHeight;
    const Zaviz::PViewport viewport{0, 0, int32_t(2.0f * kScreenHalfWidth),
                                    int32_t(2.0f * kScreenHalfHeight)};
    // From the near plane: a start behind the camera would find what lies behind it.
    Vector3 start;
    // Depth 0 is the near plane and depth 1 the far plane; the line between these two points is
    // the ray under the cursor.
    Vector3 far;
    if (!Zaviz::unprojectScreenPoint(x, y, 0.0f, camera->getView(), camera->getProjection(), &viewport,
                                     &start) ||
        !Zaviz::unprojectScreenPoint(x, y, 1.0f, camera->getView(), camera->getProjection(), &viewport, &far))
        return nullptr;
    PTraversalIntersectLineSelector traversal(m_owner ? m_owner->GetScene() : nullptr, start,
                                              normalizeVector3(Vector3::sub(far, start)));
    traversal.traverse(root);
    // Meaningful only when a node is returned. The early returns above leave the caller's value
    // untouched.
    distance = traversal.nearestDistance;
    return traversal.nearestNode;
}

void CSelector::PickItem()
{
    CScene* scene = m_owner ? m_owner->GetScene() : nullptr;
    KdMultiAnimObject* animated = scene ? scene->GetAnimatedObject() : nullptr;
    Zaviz::PCameraNode* camera = animated ? animated->GetCamera() : nullptr;
    // Cleared before any return, so whichever way the method ends early, nothing is hovered.
    m_hovered = nullptr;
    if (!scene || !camera)
        return;
    float distance = 0.0f;
    if (scene->GetKind() == CScene::kKindMiniGame) {
        // In a mini-game one ray goes through the whole last scene root and only the nearest node
        // counts. Geometry that belongs to no entity therefore blocks what lies behind it.
        m_hitNode = PickNode(LastSceneRoot(scene), camera, distance);
        if (!m_hitNode)
            return;
        const int32_t index = scene->FindEntityByInteractiveNode(m_hitNode);
        CSceneEntity* entity = index >= 0 ? scene->GetEntity(index) : nullptr;
        if (entity && entity->IsInteractive() && IsEntityEligible(entity))
            m_hovered = entity;
        return;
    }
    if (scene->GetKind() != CScene::kKindWorld)
        return;
    // In the world each entity is tested against its own interactive node only, so other geometry
    // does not block it. The nearest hit wins: with hits at 5, 3 and 4 the second entity is kept.
    float best = kNoDistance;
    m_hitNode = nullptr;
    for (int32_t i = 0; i < scene->GetUsedSlots(); ++i) {
        CSceneEntity* entity = scene->GetEntity(i);
        // Empty slots and entities without an interactive node are passed over, and the cheap
        // checks come before the ray test.
        if (!entity || !entity->GetInteractiveNode() || !entity->IsInteractive() || !IsEntityEligible(entity))
            continue;
        Zaviz::PNode* hit = PickNode(entity->GetInteractiveNode(), camera, distance);
        // Strictly nearer: on equal distances the earlier entity stays.
        if (hit && distance < best) {
            m_hitNode = hit;
            m_hovered = entity;
            best = distance;
        }
    }
}
