/*
 * Lets scripts turn, move and reparent the nodes of a scene and change the camera of a render
 * texture, through free functions that a script machine calls with its value stack. A native first
 * turns its stack arguments into nodes, axes, radians or vectors with the helpers at the top,
 * which log what is wrong and answer null, -1 or false. It then ends the call with PopArguments or
 * one of the Return functions, and changes nodes only when the arguments it needs were good. No
 * state is kept here between calls: the scene is taken from the script object's native data every
 * time. Register ties the functions to their script names, and InstallRegistrar enters Register in
 * the registrar table.
 */
#include "game/scene/natives/CSceneNatives.h"

#include <cmath>
#include <cstring>

#include "app/managers/CManagerNatives.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/grid/CGrid.h"
#include "game/scene/scene/CScene.h"

namespace CSceneNatives {
namespace {

using CManagerNatives::CopyText;
using CManagerNatives::ReturnString;
using Zaviz::PNode;

// Kept in double so that RadiansArgument rounds only once, when the product is narrowed: 90
// degrees becomes 1.5707963 as a float.
constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;

// The loaded scene bound to the object; null (logged) when there is none,
// or when the scene it was bound to has been unloaded since.
CScene* SceneOf(KdLSInstance* instance, const char* native)
{
    // The native data is a bare pointer that can outlast the scene's load, so it goes through
    // IsLiveScene before anything is read through it. An instance that is null takes the same path
    // as an unbound one.
    auto* scene = instance ? static_cast<CScene*>(instance->GetNativeData()) : nullptr;
    if (!CScene::IsLiveScene(scene)) {
        KdLSLog("%s: no loaded scene is bound to \"Scene\"", native);
        return nullptr;
    }
    return scene;
}

// The scene's node of the COLLADA name; null (logged) when it has none.
PNode* NodeOf(CScene* scene, const char* name, const char* native)
{
    // An empty name is not looked up at all and counts as not found.
    PNode* node = scene && *name ? scene->FindNode(name) : nullptr;
    // With a null scene nothing is logged here, since SceneOf has already written its line. The
    // name comes from a script and may have any length, so the log takes at most 63 characters of
    // it.
    if (!node && scene)
        KdLSLog("%s: \"%s\" has no node \"%.63s\"", native, scene->GetName(), name);
    return node;
}

// The node named by the text argument at the depth.
PNode* NodeArgument(KdLSInstance* instance, KdLSValueStack* stack, int32_t depth, const char* native)
{
    // The text is copied off the stack before the scene is looked up, so the node search works on
    // the copy and not on the stack's own text.
    KdStringCopy name;
    CopyText(stack, depth, name);
    CScene* scene = SceneOf(instance, native);
    return scene ? NodeOf(scene, name.GetText(), native) : nullptr;
}

// Column 0, 1 or 2 for "X", "Y" or "Z"; -1 (logged) for another text.
int32_t AxisArgument(KdLSValueStack* stack, int32_t depth, const char* native)
{
    // The answer serves two tables with the same order: AddAngle uses it as a column of the world
    // matrix and SetAngle as an index into its unit axes. Reordering kAxes would therefore change
    // both natives.
    KdStringCopy axis;
    CopyText(stack, depth, axis);
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    // The comparison is exact and case-sensitive: "Z" gives 2, while "z", "XY" and the empty text
    // end in the log line and -1.
    for (int32_t i = 0; i < 3; ++i) {
        if (std::strcmp(axis.GetText(), kAxes[i]) == 0)
            return i;
    }
    KdLSLog("%s: \"%.15s\" is no axis (\"X\", \"Y\" or \"Z\"); ignored", native, axis.GetText());
    return -1;
}

// The degrees argument in radians; false (logged) for no finite number.
bool RadiansArgument(KdLSValueStack* stack, int32_t depth, const char* native, float& radians)
{
    // Infinity and NaN are stopped here, because a rotation built from them would spread NaN
    // through the node's matrix and on to its children. A huge but finite angle passes: 1e30
    // degrees becomes about 1.7e28 radians, still well inside the float range.
    const float degrees = stack->PeekFloat(depth);
    if (!std::isfinite(degrees)) {
        KdLSLog("%s: the angle is no finite number; ignored", native);
        return false;
    }
    radians = float(double(degrees) * kDegreesToRadians);
    return true;
}

// The three cells of the "Grid" argument; false (logged) for an argument
// that holds no grid of at least 3 x 1 cells or no finite values.
bool VectorArgument(KdLSValueStack* stack, int32_t depth, const char* native, Vector3& out)
{
    // The order of the tests matters. The cast of the native data means something only for an
    // object of class "Grid", so the class name is compared first, then the pointer is checked
    // against the grid pools, and only then are the sizes read. A grid larger than needed, such as
    // 4 x 2, is accepted.
    KdLSInstance* object = stack->PeekObject(depth);
    const char* className = object ? object->GetClassName() : nullptr;
    auto* grid = object ? static_cast<CGrid*>(object->GetNativeData()) : nullptr;
    if (!className || std::strcmp(className, "Grid") != 0 || !CGridPools::IsInUse(grid) ||
        grid->GetSizeX() < 3 || grid->GetSizeY() < 1) {
        KdLSLog("%s: the translation is no grid of 3 x 1 cells; ignored", native);
        return false;
    }
    // The output is written before the numbers are tested, so after a false answer it may hold NaN
    // or infinity. Callers must use it only when the answer is true.
    out = grid->GetVector();
    if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) {
        KdLSLog("%s: the translation holds no finite numbers; ignored", native);
        return false;
    }
    return true;
}

// Ends the native with a new 3 x 1 "Grid" of the vector (no object when no
// grid can be had).
void ReturnVector(KdLSValueStack* stack, KdLSVirtualMachine* vm, const Vector3& vector)
{
    // CreateInstance gives a value that GetInstance resolves to the object, and either step may
    // leave nothing. The vector is stored only if the new object has a grid from the pools, and
    // ReturnObject is called in every case, so the script's call gets its result and the stack
    // stays balanced.
    KdLSInstance* made = vm->GetInstance(vm->CreateInstance("Grid"));
    auto* grid = made ? static_cast<CGrid*>(made->GetNativeData()) : nullptr;
    if (CGridPools::IsInUse(grid))
        grid->SetFromVector(vector);
    stack->ReturnObject(made);
}

// False (logged) when the parent is the node or one of its descendants.
bool CanParent(PNode* node, PNode* parent, const char* native)
{
    // The node is looked for on the path from the new parent up to the root. With Base over Arm
    // over Hand, putting Base under Hand is refused, because Base is an ancestor of Hand, while
    // putting Hand directly under Base is allowed. Without this test the parent links could form a
    // ring, and a walk towards the root would not end.
    if (!IsNodeOrAncestor(node, parent))
        return true;
    KdLSLog("%s: \"%.63s\" cannot become a child of itself or of its descendant \"%.63s\"; refused", native,
            GetColladaNodeName(node), GetColladaNodeName(parent));
    return false;
}

// The texture of the scene named by the text argument: its object name
// first (as the "RTTexture" template names it), then its COLLADA name.
Zaviz::PTexture* TextureArgument(KdLSInstance* instance, KdLSValueStack* stack, int32_t depth,
                                 const char* native)
{
    // The name is needed for two searches and for the log line, so it is copied once and kept for
    // the whole function.
    KdStringCopy name;
    CopyText(stack, depth, name);
    CScene* scene = SceneOf(instance, native);
    Zaviz::PDatabase* database = scene ? scene->GetDatabase() : nullptr;
    if (!database)
        return nullptr;
    // Object names are not limited to textures, so the type is tested before the cast. An object
    // of that name but of another type does not end the search: the COLLADA name is still tried.
    Zaviz::PObject* object = *name.GetText() ? database->findObject(name.GetText()) : nullptr;
    Zaviz::PTexture* texture = object && object->isA(Zaviz::PTexture::classDescriptor())
                                   ? static_cast<Zaviz::PTexture*>(object)
                                   : FindTextureByColladaName(database, name.GetText());
    if (!texture)
        KdLSLog("%s: \"%s\" has no texture \"%.63s\"", native, scene->GetName(), name.GetText());
    return texture;
}

// ---- the natives -------------------------------------------------------------------------

void Constructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The object's scene comes from CScene::SetScriptObject.
    stack->ReturnAddress(nullptr);
}

// Turns the node about its own axis (the world matrix's column) through
// its own position: world' = T(t) R(axis, angle) T(-t) world.
void AddAngle(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Depth 0 is the first argument of the script call. All three arguments are read, and each bad
    // one logged, before PopArguments; the early returns come after it, so the arguments leave the
    // stack on every path.
    const char* native = "Scene::AddAngle";
    PNode* node = NodeArgument(instance, stack, 0, native);
    const int32_t axis = AxisArgument(stack, 1, native);
    float radians = 0.0f;
    const bool angle = RadiansArgument(stack, 2, native, radians);
    stack->PopArguments();
    if (!node || axis < 0 || !angle)
        return;
    // The world matrix may lag behind changes made to the node or its parents, so it is refreshed
    // before its columns are used as the axis and the pivot.
    node->updateWorldMatrix();
    const Matrix4 world = node->getWorldMatrix();
    // The column carries the node's scale as well as its direction, which is why it is normalised
    // for the rotation. Written as "not greater than 0", the test also catches a NaN length, which
    // a comparison with "equal to 0" would let through.
    const Vector3 direction = world.getCol(axis).getXYZ();
    if (!(lengthVector3(direction) > 0.0f)) {
        KdLSLog("%s: \"%.63s\" has no %c axis (a flat transform); ignored", native, GetColladaNodeName(node),
                "XYZ"[axis]);
        return;
    }
    // The two translations make the node's position the fixed point of the turn. A position of (5,
    // 0, 0) is moved to the origin, left there by the rotation, and moved back to (5, 0, 0), so
    // only the orientation changes.
    const Vector3 position = world.getTranslation();
    Matrix4 to = Matrix4::constructIdentity();
    to.setTranslation(position);
    Matrix4 back = Matrix4::constructIdentity();
    back.setTranslation(Vector3::negate(position));
    const Matrix4 rotation = Matrix4::constructRotation(radians, normalizeVector3(direction));
    // The matrix product applies its rightmost factor first: the node's present world matrix, then
    // the shift to the origin, the rotation and the shift back.
    SetNodeWorldMatrix(
        node,
        Matrix4::multiplyAffine(Matrix4::multiplyAffine(Matrix4::multiplyAffine(to, rotation), back), world));
}

// The local rotation becomes the rotation about the parent's unit axis.
void SetAngle(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The angle here is absolute, unlike in AddAngle: two calls with 90 leave the node at 90
    // degrees, where two calls of AddAngle turn it by 180.
    const char* native = "Scene::SetAngle";
    PNode* node = NodeArgument(instance, stack, 0, native);
    const int32_t axis = AxisArgument(stack, 1, native);
    float radians = 0.0f;
    const bool angle = RadiansArgument(stack, 2, native, radians);
    stack->PopArguments();
    if (!node || axis < 0 || !angle)
        return;
    static const Vector3 kUnitAxes[3] = {Vector3::unitX(), Vector3::unitY(), Vector3::unitZ()};
    SetNodeRotation(node, kUnitAxes[axis], radians);
}

void ResetControlledNode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    PNode* node = NodeArgument(instance, stack, 0, "Scene::ResetControlledNode");
    stack->PopArguments();
    // A node can be found only through a live scene bound to the instance, so the second lookup is
    // used without a null test. Anything added between the two lookups must not unload the scene.
    if (node)
        SceneOf(instance, "Scene::ResetControlledNode")->ResetControlledNode(node);
}

void SetPositionOnNode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetPositionOnNode";
    PNode* node = NodeArgument(instance, stack, 0, native);
    // The target is looked up only once the node is known, so a call with two bad names writes one
    // log line and not two.
    PNode* target = node ? NodeArgument(instance, stack, 1, native) : nullptr;
    stack->PopArguments();
    if (node && target)
        SetNodeWorldPosition(node, GetNodeWorldPosition(target));
}

void SetTransformOnNode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetTransformOnNode";
    PNode* node = NodeArgument(instance, stack, 0, native);
    PNode* target = node ? NodeArgument(instance, stack, 1, native) : nullptr;
    stack->PopArguments();
    if (!node || !target)
        return;
    // The target's matrix is copied by value before the node is touched. The target may be a
    // descendant of the node, and its own world matrix then changes as soon as the node moves.
    target->updateWorldMatrix();
    const Matrix4 world = target->getWorldMatrix();
    // The parent's world matrix is brought up to date before it is inverted.
    node->updateWorldMatrix();
    SetNodeWorldMatrix(node, world);
}

// The target's local transform, or identity for the empty text (and for a
// target that is not found, logged).
void SetLocalTransformOnNode(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetLocalTransformOnNode";
    PNode* node = NodeArgument(instance, stack, 0, native);
    // The second argument does not go through NodeArgument, because an empty text is a valid
    // request here and would be logged there as a missing node.
    KdStringCopy targetName;
    CopyText(stack, 1, targetName);
    PNode* target = node && *targetName.GetText()
                        ? NodeOf(SceneOf(instance, native), targetName.GetText(), native)
                        : nullptr;
    stack->PopArguments();
    if (!node)
        return;
    // The matrix is copied as it stands, relative to each node's own parent. The two nodes
    // therefore coincide in the world only if their parents do.
    node->setLocalTransform(target ? target->getLocalTransform() : Matrix4::constructIdentity());
    node->updateWorldMatrix();
}

void SetParent(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetParent";
    PNode* node = NodeArgument(instance, stack, 0, native);
    PNode* parent = node ? NodeArgument(instance, stack, 1, native) : nullptr;
    // The flag is read whether or not the nodes were found, since it is out of reach after
    // PopArguments.
    const bool keepWorld = stack->PeekBool(2);
    stack->PopArguments();
    if (!node || !parent || !CanParent(node, parent, native))
        return;
    // The world matrix has to be saved before addChild: afterwards the same local transform is
    // measured from the new parent, and the old place in the world could no longer be read from
    // the node.
    node->updateWorldMatrix();
    const Matrix4 world = node->getWorldMatrix();
    if (parent->addChild(node) != Zaviz::P_OK) {
        KdLSLog("%s: \"%.63s\" cannot be put under \"%.63s\"", native, GetColladaNodeName(node),
                GetColladaNodeName(parent));
        return;
    }
    // Take unrotated, unscaled nodes, the child at world x = 5 under the root and the new parent
    // at x = 2. Keeping the world place makes the local x 3 and leaves the child at 5. Without the
    // flag the local x stays 5 and the child jumps to 7.
    if (keepWorld) {
        parent->updateWorldMatrix();
        SetNodeWorldMatrix(node, world);
    } else {
        node->updateWorldMatrix();
    }
}

void SetParentAndAlign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetParentAndAlign";
    PNode* node = NodeArgument(instance, stack, 0, native);
    PNode* parent = node ? NodeArgument(instance, stack, 1, native) : nullptr;
    stack->PopArguments();
    if (!node || !parent || !CanParent(node, parent, native))
        return;
    if (parent->addChild(node) != Zaviz::P_OK) {
        KdLSLog("%s: \"%.63s\" cannot be put under \"%.63s\"", native, GetColladaNodeName(node),
                GetColladaNodeName(parent));
        return;
    }
    // An identity local transform puts the node exactly on its new parent, with the same position,
    // rotation and scale, so its former world matrix need not be saved as in SetParent.
    node->setLocalTransform(Matrix4::constructIdentity());
    node->updateWorldMatrix();
}

void GetParent(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    PNode* node = NodeArgument(instance, stack, 0, "Scene::GetParent");
    PNode* parent = node ? node->getParent() : nullptr;
    // A node without a parent and a node that is not found both answer the empty text; only the
    // second is logged. There is no PopArguments, as ReturnString ends the call.
    ReturnString(stack, parent ? GetColladaNodeName(parent) : "");
}

// The texture's first camera goes; the camera node, unless the text is
// empty, comes in its place.
void SetRTTCamera(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetRTTCamera";
    Zaviz::PTexture* texture = TextureArgument(instance, stack, 0, native);
    KdStringCopy cameraName;
    CopyText(stack, 1, cameraName);
    stack->PopArguments();
    if (!texture)
        return;
    PNode* camera = nullptr;
    if (*cameraName.GetText()) {
        // The new camera is found and its type checked before the texture is touched. A wrong name
        // or a node that is no camera thus leaves the present camera in place, and only an empty
        // text removes it without a successor.
        camera = NodeOf(SceneOf(instance, native), cameraName.GetText(), native);
        if (!camera)
            return;
        if (!camera->isA(Zaviz::PCameraNode::classDescriptor())) {
            KdLSLog("%s: \"%.63s\" is no camera; the texture keeps its own", native, cameraName.GetText());
            return;
        }
    }
    // The camera is attached to the texture as user data and found again by its type, so the old
    // one is taken off first; otherwise the search could still come upon it.
    if (Zaviz::PObject* old = texture->findUserDataOfType(Zaviz::PCameraNode::classDescriptor()))
        texture->removeUserData(old);
    if (camera && texture->addUserData(camera, nullptr) != Zaviz::P_OK)
        KdLSLog("%s: \"%.63s\" cannot be given the camera \"%.63s\"", native, texture->getName(),
                cameraName.GetText());
}

void GetRTTCamera(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Zaviz::PTexture* texture = TextureArgument(instance, stack, 0, "Scene::GetRTTCamera");
    // A texture that is not found and a texture without a camera give the same empty text.
    Zaviz::PObject* camera =
        texture ? texture->findUserDataOfType(Zaviz::PCameraNode::classDescriptor()) : nullptr;
    ReturnString(stack, camera ? GetColladaNodeName(camera) : "");
}

void SetWorldTranslation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetWorldTranslation";
    PNode* node = NodeArgument(instance, stack, 0, native);
    Vector3 position;
    // The vector is read only when the node exists, so one bad call gives one log line. The
    // position has no defined value unless this is true.
    const bool valid = node && VectorArgument(stack, 1, native, position);
    stack->PopArguments();
    if (valid)
        SetNodeWorldPosition(node, position);
}

void GetWorldTranslation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    PNode* node = NodeArgument(instance, stack, 0, "Scene::GetWorldTranslation");
    ReturnVector(stack, vm, node ? GetNodeWorldPosition(node) : Vector3::constructSplat(0.0f));
}

void SetLocalTranslation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const char* native = "Scene::SetLocalTranslation";
    PNode* node = NodeArgument(instance, stack, 0, native);
    Vector3 position;
    const bool valid = node && VectorArgument(stack, 1, native, position);
    stack->PopArguments();
    if (!valid)
        return;
    // Only the translation of the local matrix is replaced, so the node's rotation and scale stay
    // as they are. The world matrix is refreshed at once for code that reads it next.
    Matrix4 local = node->getLocalTransform();
    local.setTranslation(position);
    node->setLocalTransform(local);
    node->updateWorldMatrix();
}

void GetLocalTranslation(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine* vm)
{
    PNode* node = NodeArgument(instance, stack, 0, "Scene::GetLocalTranslation");
    if (node)
        node->updateWorldMatrix();
    ReturnVector(stack, vm,
                 node ? node->getLocalTransform().getTranslation() : Vector3::constructSplat(0.0f));
}

} // namespace

void Register(KdLSVirtualMachineQORV* vm)
{
    // Scripts find a native by these exact texts, so renaming one here breaks the scripts that
    // call it. The number of entries is worked out from the array, and a new native needs only its
    // own row.
    static const KdLSNativeBinding Bindings[] = {
        {"Scene::AddAngle", AddAngle},
        {"Scene::SetAngle", SetAngle},
        {"Scene::ResetControlledNode", ResetControlledNode},
        {"Scene::SetPositionOnNode", SetPositionOnNode},
        {"Scene::SetTransformOnNode", SetTransformOnNode},
        {"Scene::SetLocalTransformOnNode", SetLocalTransformOnNode},
        {"Scene::SetParent", SetParent},
        {"Scene::SetParentAndAlign", SetParentAndAlign},
        {"Scene::GetParent", GetParent},
        {"Scene::SetRTTCamera", SetRTTCamera},
        {"Scene::GetRTTCamera", GetRTTCamera},
        {"Scene::SetWorldTranslation", SetWorldTranslation},
        {"Scene::GetWorldTranslation", GetWorldTranslation},
        {"Scene::SetLocalTranslation", SetLocalTranslation},
        {"Scene::GetLocalTranslation", GetLocalTranslation},
        {"Scene::constructor", Constructor},
        {"Scene::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
    };
    vm->GetDefinitions().BindNatives(Bindings, int32_t(sizeof(Bindings) / sizeof(Bindings[0])));
}

void InstallRegistrar()
{
    // Only the address of Register is stored. The natives are bound when Register is called with a
    // machine.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Scene, &Register);
}

} // namespace CSceneNatives
