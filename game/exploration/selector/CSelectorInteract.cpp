// The selector's validation dispatch, its tools (the HUD's nodes, the lamp's
// mask) and the magnifier's camera and off-screen pass.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PCameraTools.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/selector/CSelectorHud.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/scene/entities/CSceneEntity.h"
#include "game/scene/items/CItemManager.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"

namespace {

// The virtual screen in pixels. UpdateMagnifyCamera maps the cursor's -1 to 1 range onto it and
// uses it as the viewport for unprojecting.
constexpr float kScreenWidth = 1280.0f;
constexpr float kScreenHeight = 720.0f;
constexpr float kRadiansToDegrees = 57.29577951f;
constexpr float kDegreesToRadians = 0.01745329252f;
constexpr char kMagnifyPass[] = "Selector::UpdateMagnifyCamera";
// Holds "Selector_" plus a cursor name or target part; ChooseValidationSound cuts a longer name to
// 95 characters without logging.
constexpr int32_t kSoundSize = 96;
// The target kinds FollowTarget switches on. CSelector::kTargetKindMiniGame is a case of the same
// switch, so its value must stay different from these four.
constexpr int32_t kTargetKindWorld = 0;
constexpr int32_t kTargetKindView = 1;
constexpr int32_t kTargetKindHQTool = 3;
constexpr int32_t kTargetKindConclusion = 4;

// Accepts null because the HUD leaves a node null when its scene lacks it.
void SetNodeEnabled(Zaviz::PNode* node, bool enabled)
{
    if (node)
        SetNodeEnabledRecursive(node, enabled);
}

// A bounded, terminated copy of at most length characters of the text; a
// longer text is cut and logged.
void CopyCut(char* out, int32_t capacity, const char* text, size_t length, const char* what)
{
    // The test is >= because the terminator needs a byte too: with a capacity of 128, a text of
    // 127 characters fits whole and one of 128 is cut to 127. The capacity must be at least 1.
    if (length >= size_t(capacity)) {
        KdLog::Printf("CSelector: the %s \"%.32s...\" is cut to %d characters", what, text, capacity - 1);
        length = size_t(capacity - 1);
    }
    // The text may be a slice of a longer string, as in GetTargetPart, so the length bounds the
    // copy and the terminator is added by hand.
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The parameter object of that name in the database, or null.
Zaviz::PShaderParameterObject* FindParameterObject(Zaviz::PDatabase* database, const char* name)
{
    Zaviz::PObject* object = database->findObject(name);
    // The lookup goes by name alone and may return an object of another class, so the class is
    // checked before the static cast.
    return object && object->isA(Zaviz::PShaderParameterObject::classDescriptor())
               ? static_cast<Zaviz::PShaderParameterObject*>(object)
               : nullptr;
}

// The object's value becomes the texture (none for null), its link kept.
void SetObjectTexture(Zaviz::PShaderParameterObject* object, Zaviz::PTexture* texture)
{
    // The new value takes over the old one's format, so that only the type and the texture change.
    Zaviz::PShaderParameterValue value;
    value.type = Zaviz::PShaderParameterType::kTexture;
    value.format = object->getValue().format;
    value.payload.texture = texture;
    value.copyInto(object->getValue(), object, nullptr);
}

Vector3 Column(const Matrix4& matrix, int32_t index)
{
    // Any index other than 0, 1 or 2 reads column 3, the translation. The w component is dropped.
    const Vector4 column = index == 0   ? matrix.getCol0()
                           : index == 1 ? matrix.getCol1()
                           : index == 2 ? matrix.getCol2()
                                        : matrix.getCol3();
    return Vector3::constructXYZ(column.x, column.y, column.z);
}

} // namespace

// ---- the tools --------------------------------------------------------------------------

void CSelector::SetTool(int32_t tool)
{
    CSelectorHud* hud = CSelectorHud::Get();
    // Switching the tool off leaves the HUD's nodes as they were; only the mask and m_tool change.
    // Without a HUD those two are still set.
    if (tool != kToolOff && hud) {
        SetNodeEnabled(hud->normalNode, tool == kToolNone);
        SetNodeEnabled(hud->uvLampNode, tool == kToolUV);
        SetNodeEnabled(hud->uvLampHandle, tool == kToolUV);
        SetNodeEnabled(hud->magnifyZone, tool == kToolMagnify);
        SetNodeEnabled(hud->magnifyNode, tool == kToolMagnify);
    }
    // The lamp's own mask goes with the lamp alone. The other tools get the blank mask, and off
    // removes the texture.
    SetUVLampMask(tool == kToolOff ? kMaskNone : tool == kToolUV ? kMaskLamp : kMaskBlank);
    m_tool = tool;
}

// Finds the scene's two lamp offset objects and its mask object, then gives the mask the texture
// for the mode. The objects' names are built on the "GSI" node's getName(), while the node itself
// is found by its Collada name.
void CSelector::SetUVLampMask(int32_t maskMode)
{
    CScene* scene = m_owner ? m_owner->GetScene() : nullptr;
    Zaviz::PDatabase* database = scene ? scene->GetDatabase() : nullptr;
    if (!m_uvLampAvailable || !database)
        return;
    // Cleared before the lookups, so that a scene without the node or the objects leaves null here
    // rather than pointers from an earlier call.
    m_uvOffsetU = nullptr;
    m_uvOffsetV = nullptr;
    Zaviz::PNode* gsi = FindNodeByColladaName(database, "GSI");
    if (!gsi || !gsi->getName())
        return;
    // For a node whose getName() is "X" the first lookup is "X_fUVLampUOffset". Names are cut at
    // 159 characters.
    char name[160];
    std::snprintf(name, sizeof name, "%s_fUVLampUOffset", gsi->getName());
    m_uvOffsetU = FindParameterObject(database, name);
    std::snprintf(name, sizeof name, "%s_fUVLampVOffset", gsi->getName());
    m_uvOffsetV = FindParameterObject(database, name);
    std::snprintf(name, sizeof name, "%s_texUVLampMask_ObjectName", gsi->getName());
    Zaviz::PShaderParameterObject* mask = FindParameterObject(database, name);
    // The offsets found above stay set even when the mask object is missing.
    if (!mask)
        return;
    CSelectorHud* hud = CSelectorHud::Get();
    // Stays null for kMaskNone and when there is no HUD; the mask object then holds no texture.
    Zaviz::PTexture* texture = nullptr;
    if (maskMode == kMaskBlank)
        texture = hud ? hud->blankMask : nullptr;
    else if (maskMode == kMaskLamp)
        texture = hud ? hud->uvLampMask : nullptr;
    SetObjectTexture(mask, texture);
}

void CSelector::Render()
{
    CSelectorHud* hud = CSelectorHud::Get();
    if (hud && hud->selectorScreen && m_enabled && m_allowed && m_shown)
        hud->selectorScreen->Render();
}

void CSelector::RenderUV()
{
    CSelectorHud* hud = CSelectorHud::Get();
    if (hud && hud->uvScreen && m_enabled && m_allowed && m_shown)
        hud->uvScreen->Render();
}

// Takes and returns degrees. The scale applies to the tangent of half the scene's angle rather
// than to the angle, because the extent of the view goes with that tangent.
float CSelector::MagnifyFov(float sceneFov)
{
    return std::atan(std::tan(sceneFov * kDegreesToRadians / 2.0f) * kMagnifyFovScale) * kRadiansToDegrees;
}

// Places the magnifier's camera on the scene camera, narrows its view and turns it to the cursor,
// whichever tool is held. Only with the magnifier in hand does it go on to draw the scene a second
// time, into the HUD's colour target.
void CSelector::UpdateMagnifyCamera()
{
    CSelectorHud* hud = CSelectorHud::Get();
    Zaviz::PCameraNode* magnify = hud ? hud->magnifyCamera : nullptr;
    CScene* scene = m_owner ? m_owner->GetScene() : nullptr;
    KdMultiAnimObject* animated = scene ? scene->GetAnimatedObject() : nullptr;
    Zaviz::PCameraNode* sceneCamera = animated ? animated->GetCamera() : nullptr;
    // A scene camera is found only through a scene and its animated object, so past this test both
    // can be used without another check.
    if (!magnify || !sceneCamera)
        return;
    const Zaviz::PNode* parent = sceneCamera->getParent();
    const Matrix4 world = parent
                              ? Matrix4::multiply(parent->getWorldMatrix(), sceneCamera->getLocalTransform())
                              : sceneCamera->getLocalTransform();
    // The scene camera's world matrix becomes the magnifier's local transform, because the two
    // cameras sit in different scenes and share no parent.
    magnify->setLocalTransform(world);
    magnify->setAspect(1.0f);
    magnify->setFarPlane(sceneCamera->getFarPlane());
    magnify->setNearPlane(sceneCamera->getNearPlane());
    magnify->setFOV(MagnifyFov(sceneCamera->getFOV()));
    magnify->updateWorldMatrix();
    magnify->updateViewProjection();

    // Aimed at the cursor's point on the scene camera's far plane.
    sceneCamera->updateWorldMatrix();
    // Unprojecting below reads this camera's view and projection, so they are refreshed first.
    sceneCamera->updateViewProjection();
    const Zaviz::PViewport viewport{0, 0, int32_t(kScreenWidth), int32_t(kScreenHeight)};
    Vector3 target;
    // A cursor of -1 gives 0, 0 gives the middle (640 across, 360 down the axis) and 1 gives the
    // full 1280 or 720.
    const float x = (m_cursorX + 1.0f) * kScreenWidth / 2.0f;
    const float y = (m_cursorY + 1.0f) * kScreenHeight / 2.0f;
    // If this fails, the magnifier's camera keeps the scene camera's direction.
    if (Zaviz::unprojectScreenPoint(x, y, 1.0f, sceneCamera->getView(), sceneCamera->getProjection(),
                                    &viewport, &target)) {
        const Vector3 position = Column(magnify->getWorldMatrix(), 3);
        const Vector3 toTarget = Vector3::sub(target, position);
        const Vector3 up = Column(sceneCamera->getWorldMatrix(), 1);
        const Vector3 right = crossVector3(toTarget, up);
        // A target on the camera or straight above it leaves no direction.
        if (dotVector3(toTarget, toTarget) > 0.0f && dotVector3(right, right) > 0.0f) {
            const Vector3 forward = normalizeVector3(toTarget);
            // Crossing twice makes the three axes perpendicular even when the target is off the
            // camera's level. With forward (0, 0, -1) and up (0, 1, 0), side is (1, 0, 0) and
            // upward comes back as (0, 1, 0).
            const Vector3 side = normalizeVector3(crossVector3(forward, normalizeVector3(up)));
            const Vector3 upward = normalizeVector3(crossVector3(side, forward));
            Matrix4 aimed = magnify->getWorldMatrix();
            aimed.setCol0(Vector4::constructXYZW(side.x, side.y, side.z, 0.0f));
            aimed.setCol1(Vector4::constructXYZW(upward.x, upward.y, upward.z, 0.0f));
            // The camera looks down its negative z axis, so the third column is the reverse of
            // forward; in the example above it is (0, 0, 1).
            aimed.setCol2(Vector4::constructXYZW(-forward.x, -forward.y, -forward.z, 0.0f));
            aimed.setCol3(Vector4::constructXYZW(position.x, position.y, position.z, 1.0f));
            magnify->setWorldMatrix(aimed);
        }
    }
    if (m_tool != kToolMagnify)
        return;

    // The view follows the aimed world matrix (the local transform is the
    // unaimed one, so the world matrix is not made again from it).
    magnify->updateViewProjection();
    if (hud->magnifyZoneShader && hud->magnifyZoneShader->findParameter("texBase", 0) >= 0)
        hud->magnifyZoneShader->setTextureParameter("texBase", hud->colourTarget, 0, nullptr);
    KdUIManager* manager = KdUIManager::GetInstance();
    Zaviz::PRenderInterface* renderInterface = manager ? manager->GetRenderInterface() : nullptr;
    // Without its target the pass would draw the magnified scene over the screen.
    if (!renderInterface || !hud->colourTarget)
        return;
    // The early returns all come before this call, so each beginScene meets its endScene. The
    // inner block makes the pass scope end before endScene is called.
    renderInterface->beginScene(0);
    {
        Zaviz::PRenderPassScope pass(renderInterface, Zaviz::PRenderPassScope::kCopyColourTargets,
                                     kMagnifyPass, hud->depthTarget, hud->colourTarget, nullptr, nullptr,
                                     nullptr, true);
        renderInterface->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        renderInterface->setClearStencil(0);
        // Both targets are bound before the clear, which acts on whatever is bound at that moment.
        renderInterface->setDepthTarget(hud->depthTarget, 0, 0, 0);
        renderInterface->setColorTarget(0, hud->colourTarget, 0, 0, 0);
        renderInterface->clear(Zaviz::PRenderInterface::kClearColour | Zaviz::PRenderInterface::kClearDepth);
        // The scene draws through its animated object's camera, so the magnifier's is lent to it
        // for this one draw. It must be put back below: otherwise the screen would be drawn
        // magnified, and the next call would take the magnifier's camera for the scene's.
        animated->SetCamera(magnify);
        // The earlier setting is saved and put back, rather than set to true, so that a scene
        // which had post rendering off keeps it off.
        const bool allowed = scene->IsPostRenderAllowed();
        scene->SetPostRenderAllowed(false);
        scene->Render(false);
        scene->SetPostRenderAllowed(allowed);
        animated->SetCamera(sceneCamera);
    }
    renderInterface->endScene();
    // Unbinds the targets, so that the colour target is no longer an output when the magnifier's
    // zone samples it as a texture.
    renderInterface->setColorTarget(0, nullptr, 0, 0, 0);
    renderInterface->setDepthTarget(nullptr, 0, 0, 0);
}

// ---- the validation ---------------------------------------------------------------------

void CSelector::Interact()
{
    // Comes before the m_canInteract test, so the state changes even when nothing can be
    // validated.
    if (m_hovered != m_iconEntity)
        SetState(&m_introState);
    if (!m_canInteract)
        return;
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (!commands)
        return;
    const bool primary = commands->IsSpecialCommandPressed(0);
    // The first command wins: with both pressed, secondary is passed as false.
    Validate(m_hovered, primary, !primary && commands->IsSpecialCommandPressed(1));
}

// Copies the part numbered which, from 0, of a comma-separated list. Empty parts are not counted:
// in "A,,B" part 0 is "A" and part 1 is "B". Spaces are kept, and a part that does not exist gives
// an empty string.
void CSelector::GetTargetPart(const char* targets, int32_t which, char* out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return;
    out[0] = '\0';
    const char* cursor = targets ? targets : "";
    int32_t index = 0;
    while (*cursor) {
        const size_t length = std::strcspn(cursor, ",");
        if (length > 0) {
            if (index == which) {
                CopyCut(out, capacity, cursor, length, "target part");
                return;
            }
            ++index;
        }
        // Moves at least one character each round: when the length is 0, the cursor stands on a
        // comma and steps over it.
        cursor += length;
        if (*cursor == ',')
            ++cursor;
    }
}

void CSelector::ChooseValidationSound(int32_t kind, int32_t type, const char* cursor, const char* targetPart,
                                      char* out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return;
    // The choices run in order: an item's cursor name, then a MachineAT item's target part, then
    // the take sound. A cursor name "Door" gives "Selector_Door" even for an item that is taken.
    // Everything else, including entities that are not items, gets "Selector_Validate".
    const bool item = kind == CSceneEntity::kKindItem || kind == CSceneEntity::kKindItemAnimStates;
    if (item && cursor && *cursor)
        std::snprintf(out, size_t(capacity), "Selector_%s", cursor);
    else if (item && type == kTypeMachineAT && targetPart && *targetPart)
        std::snprintf(out, size_t(capacity), "Selector_%s", targetPart);
    else if (item && type == kTypeTake)
        std::snprintf(out, size_t(capacity), "Selector_Take");
    else
        std::snprintf(out, size_t(capacity), "Selector_Validate");
}

// Plays the validation sound, then offers the interaction to the scripts as "OnInteract". Only
// when no script takes it does a plain item's own target get followed.
void CSelector::Validate(CSceneEntity* entity, bool primary, bool secondary)
{
    if (!entity)
        return;
    const int32_t kind = entity->GetKind();
    const bool item = kind == CSceneEntity::kKindItem || kind == CSceneEntity::kKindItemAnimStates;
    const CItemManager* items = CItemManager::GetInstance();
    // The cast holds only for the two item kinds. A row also implies that items is not null, which
    // the later uses of items rely on.
    const ItemReference* row =
        item && items ? &static_cast<CSceneItem*>(entity)->GetItemReference() : nullptr;
    // Items with animation states keep type 0 here, so they get neither a second command nor a
    // joined id.
    const int32_t type = kind == CSceneEntity::kKindItem && row ? items->GetInteractionType(*row) : 0;
    if (!primary && !(secondary && type == kTypeMachineAT))
        return;

    char part[kTargetPartSize];
    // The first command takes part 0 and the second part 1: with targets "Up,Down" the second
    // command yields "Down".
    GetTargetPart(row ? items->GetTargets(*row) : "", secondary ? 1 : 0, part, kTargetPartSize);
    // A MachineAT row with one part has no second target.
    if (secondary && !*part)
        return;

    char id[kIdSize];
    const char* name = entity->GetNode() ? GetColladaNodeName(entity->GetNode()) : "";
    if (type == kTypeMachineAT) {
        // The part tells the script which of the two commands was used: a node "Lever" with part
        // "Up" gives "Lever_Up". Without a node the name is empty and the id is "_Up".
        std::string joined = std::string(name) + "_" + part;
        CopyCut(id, kIdSize, joined.c_str(), joined.size(), "interaction id");
    } else {
        CopyCut(id, kIdSize, name, std::strlen(name), "interaction id");
    }

    // Copies the whole array, so m_lastInteractionId must hold at least kIdSize bytes.
    std::memcpy(m_lastInteractionId, id, sizeof id);

    char sound[kSoundSize];
    ChooseValidationSound(kind, type, row ? items->GetCursorName(*row) : "", part, sound, kSoundSize);
    CSelectorSounds::Get().Play(sound, false);

    if (KdLSVirtualMachineQORV* machine = m_owner ? m_owner->GetScriptMachine() : nullptr) {
        // The parameter has to be in place before the event is raised, since the script reads the
        // id from it.
        machine->SetTriggerParamCount(1);
        machine->SetTriggerParamString(0, id);
        if (machine->RaiseEvent("OnInteract")) {
            machine->ContinueTrigger(false);
            return;
        }
    }
    if (kind != CSceneEntity::kKindItem || !row)
        return;
    const int32_t targetKind = items->GetTargetKind(*row);
    // A negative kind means that the row leads nowhere.
    if (targetKind >= 0)
        FollowTarget(targetKind, part);
}

// Hands the target to the handler registered for its kind. A missing handler or a refused target
// is logged and gives false; an unknown kind gives false without a log line.
bool CSelector::FollowTarget(int32_t targetKind, const char* target)
{
    const CSelectorTargets& targets = CSelectorTargets::Get();
    target = target ? target : "";
    switch (targetKind) {
    case kTargetKindWorld: {
        // The first "_" splits the target, so a view id may hold more of them: "A_B_2" gives world
        // "A" and view "B_2".
        const char* split = std::strchr(target, '_');
        if (!split) {
            KdLog::Printf("CSelector: the World target \"%s\" holds no \"_\" between world and view; refused",
                          target);
            return false;
        }
        if (!targets.world) {
            KdLog::Printf("CSelector: no one takes the World target \"%s\"; ignored", target);
            return false;
        }
        char world[kIdSize];
        char view[kIdSize];
        CopyCut(world, kIdSize, target, size_t(split - target), "world id");
        CopyCut(view, kIdSize, split + 1, std::strlen(split + 1), "view id");
        targets.world(world, view);
        return true;
    }
    case kTargetKindView: {
        if (!targets.view) {
            KdLog::Printf("CSelector: no one takes the View target \"%s\"; ignored", target);
            return false;
        }
        char view[kIdSize];
        CopyCut(view, kIdSize, target, std::strlen(target), "view id");
        targets.view(view);
        return true;
    }
    case CSelector::kTargetKindMiniGame:
        return true;
    case kTargetKindHQTool:
        if (!targets.hqTool) {
            KdLog::Printf("CSelector: no one takes the HQTool target \"%s\"; ignored", target);
            return false;
        }
        // Of the four handlers only this one can refuse, so its answer decides the result.
        if (!targets.hqTool(target)) {
            KdLog::Printf("CSelector: the HQTool target \"%s\" names no tool; refused", target);
            return false;
        }
        return true;
    case kTargetKindConclusion:
        if (!targets.conclusion) {
            KdLog::Printf("CSelector: no one takes the Conclusion target; ignored");
            return false;
        }
        targets.conclusion();
        return true;
    default:
        return false;
    }
}
