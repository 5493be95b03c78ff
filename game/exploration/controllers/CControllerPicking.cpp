/*
 * Finds the scene nodes that lie behind a picker node as seen from the camera. A pick projects the
 * picker to the screen, takes the far point under that pixel and walks the nodes below a root with
 * the segment between the two. For each node the traversal tests the bounds, then the mesh's
 * triangle tree, and records the nearest crossing. The hits are then sorted and stay readable by
 * index until the next pick resets them. Init prepares the meshes of the "PickableNode" templates,
 * and after a start Update repeats the pick with the same two nodes.
 */
#include "game/exploration/controllers/CControllerPicking.h"

#include <algorithm>

#include "app/managers/CManagerNatives.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PCameraTools.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PTraversalIntersectLine.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/common/grid/CGrid.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

namespace {

// The fourth column of the matrix holds its translation, which for a world matrix is the node's
// position.
Vector3 TranslationOf(const Matrix4& matrix)
{
    const Vector4& column = matrix.getCol3();
    return Vector3::constructXYZ(column.x, column.y, column.z);
}

// Goes through Point3 so that the translation takes part; directions use transformVector, which
// leaves it out.
Vector3 TransformPoint(const Matrix4& matrix, const Vector3& point)
{
    return matrix.transformPoint(Point3::constructXYZ(point.x, point.y, point.z));
}

// Valid records first, nearest first.
bool NearerHit(const CPickHit& a, const CPickHit& b)
{
    // Validity is compared before distance because unused slots keep the distances of earlier
    // picks. Two invalid records count as equal, which gives the sort the strict order it needs.
    if (a.valid != b.valid)
        return a.valid;
    return a.valid && a.distance < b.distance;
}

} // namespace

// ---- the traversal ----------------------------------------------------------------------

void CTriangleIntersectLineTraversal::SetRay(const Vector3& origin, const Vector3& direction,
                                             const Vector3& end)
{
    m_origin = origin;
    m_direction = direction;
    m_end = end;
}

// Lowers only the count and the flags. The old nodes and distances stay in the slots, so a record
// may be read only when it is marked valid.
void CTriangleIntersectLineTraversal::ResetHits()
{
    m_hitCount = 0;
    for (CPickHit& hit : m_hits)
        hit.valid = false;
}

void CTriangleIntersectLineTraversal::SortHits()
{
    // Sorts all slots, not just the used ones; since valid records come first, the hits end up in
    // indices 0 to m_hitCount - 1. Records at equal distance keep their order.
    std::stable_sort(m_hits, m_hits + kMaxHits, NearerHit);
}

// The pointer leads into the traversal's own array, so the next pick overwrites what it shows.
// Index 0 is the nearest hit only once SortHits has run.
const CPickHit* CTriangleIntersectLineTraversal::GetHit(int32_t index) const
{
    return index >= 0 && index < m_hitCount ? &m_hits[index] : nullptr;
}

// Keeps the nearest hits when more are found than there are slots, whatever order the nodes are
// visited in. If the slots are full and the farthest lies at 12, a hit at 9 replaces it, while one
// at 12 or 15 is dropped.
void CTriangleIntersectLineTraversal::Record(const CPickHit& hit)
{
    if (m_hitCount < kMaxHits) {
        m_hits[m_hitCount++] = hit;
        return;
    }
    CPickHit* farthest =
        std::max_element(m_hits, m_hits + kMaxHits,
                         [](const CPickHit& a, const CPickHit& b) { return a.distance < b.distance; });
    if (hit.distance < farthest->distance)
        *farthest = hit;
}

// Tests one node, cheapest question first, and adds at most one record for it. Each way out
// returns kContinue, so a node that is hidden, missed or without a mesh does not keep its children
// from being tested.
int32_t CTriangleIntersectLineTraversal::visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext*)
{
    if (!node->isVisibleRenderNode())
        return kContinue;
    // Brought up to date before the bounds test and the matrix read below, which would otherwise
    // work with an old placement.
    node->updateWorldMatrix();
    float boxDistance = 0.0f;
    // Only the yes or no matters here; the box distance is not used, as the recorded distance
    // comes from the triangle.
    if (!Zaviz::intersectNodeBounds(m_origin, m_end, node, &boxDistance))
        return kContinue;
    // The tree hangs on the mesh and the mesh on the node, each found by its class. A node whose
    // mesh has no triangle tree cannot be picked.
    Zaviz::PObject* mesh = node->findUserDataOfType(Zaviz::PMesh::classDescriptor());
    Zaviz::PObject* tree =
        mesh ? mesh->findUserDataOfType(Zaviz::PABTriangleTree::classDescriptor()) : nullptr;
    if (!tree)
        return kContinue;
    const Matrix4& world = node->getWorldMatrix();
    // The segment is carried into the node's space once, which spares transforming the mesh's
    // triangles to world space.
    const Matrix4 inverse = affineInverse(world);
    const Vector3 start = TransformPoint(inverse, m_origin);
    const Vector3 end = TransformPoint(inverse, m_end);
    // Turned as a vector, without translation, and not normalized again, so under a scaled node
    // its length is no longer 1.
    const Vector3 direction = inverse.transformVector(m_direction);
    uint32_t triangle = 0;
    float fraction = 0.0f;
    if (static_cast<Zaviz::PABTriangleTree*>(tree)->findNearestHit(&triangle, &fraction, start, direction,
                                                                   end, 0, nullptr))
        return kContinue; // no triangle crossed
    // The hit's place on the segment, carried back to world space: a scaled
    // node keeps its distances right.
    const Vector3 local = Vector3::add(start, Vector3::scale(Vector3::sub(end, start), fraction));
    CPickHit hit;
    hit.node = node;
    hit.position = TransformPoint(world, local);
    // Measured in world space so that hits on differently scaled nodes can be compared. On a node
    // scaled by 2, a world segment from 0 to 10 runs from 0 to 5 locally; a fraction of 0.4 gives
    // 2 there, which goes back to 4 in the world, and 4 is stored.
    hit.distance = lengthVector3(Vector3::sub(hit.position, m_origin));
    hit.triangle = triangle;
    hit.valid = true;
    Record(hit);
    return kContinue;
}

// ---- the controller ----------------------------------------------------------------------

void CControllerPicking::Init(IControllerScene* scene, KdLSVirtualMachineQORV* machine)
{
    // The base goes first because PreparePickableMeshes reads m_scene.
    CController::Init(scene, machine);
    PreparePickableMeshes();
}

void CControllerPicking::Update()
{
    if (m_started)
        Pick(m_root, m_picker);
}

// Only notes the two nodes; the first pick follows at the next Update, and until then the hits of
// the last one remain.
void CControllerPicking::StartPicking(Zaviz::PNode* root, Zaviz::PNode* picker)
{
    m_root = root;
    m_picker = picker;
    m_started = true;
}

// Walks the templates once and attaches a picking mesh to each node that qualifies. A node that is
// not visible during this walk is skipped and gets no mesh from it, even if it is shown later.
void CControllerPicking::PreparePickableMeshes()
{
    Zaviz::PDatabase* database = m_scene ? m_scene->GetDatabase() : nullptr;
    if (!database)
        return;
    KdLLETemplateWalk walk;
    walk.Begin(database, "PickableNode", true);
    while (walk.Next()) {
        Zaviz::PObject* object = walk.GetObject();
        auto* node = object && object->isA(Zaviz::PNode::classDescriptor())
                         ? static_cast<Zaviz::PNode*>(object)
                         : nullptr;
        // This test also covers the cast to PRenderNode below, which must be reached only by
        // visible render nodes.
        if (!node || !node->isVisibleRenderNode()) {
            KdLog::Printf("CControllerPicking::PreparePickableMeshes: a \"PickableNode\" template names no "
                          "visible render node (\"%s\"); skipped",
                          object && object->getName() ? object->getName() : "");
            continue;
        }
        if (!AttachPickingMesh(static_cast<Zaviz::PRenderNode*>(node)))
            KdLog::Printf("CControllerPicking::PreparePickableMeshes: \"%s\" has no mesh to pick",
                          node->getName() ? node->getName() : "");
    }
}

// The result says whether a ray could be cast, not whether it met anything: a walk without hits
// still gives true, with a count of 0.
bool CControllerPicking::Pick(Zaviz::PNode* root, Zaviz::PNode* picker)
{
    // Reset before any test, so a pick that fails leaves no hits of the previous one for the
    // scripts to read.
    m_traversal.ResetHits();
    Zaviz::PCameraNode* camera = m_scene ? m_scene->GetCamera() : nullptr;
    if (!root || !picker || !camera) {
        KdLog::Printf("CControllerPicking::Pick: no %s to pick with", !root     ? "root"
                                                                      : !picker ? "picker"
                                                                                : "camera");
        return false;
    }
    picker->updateWorldMatrix();
    // The camera's world matrix is updated before its view and projection, since the view depends
    // on where the camera stands.
    camera->updateWorldMatrix();
    camera->updateViewProjection();
    const Matrix4& pickerWorld = picker->getWorldMatrix();
    const Vector3 origin = TranslationOf(pickerWorld);
    const Vector4 screen = ProjectToScreen(pickerWorld, camera->getView(), camera->getProjection());
    // The projected place is taken as a fraction of the screen counted from its centre: 0 falls in
    // the middle, 0.25 three quarters of the way across. The cast then cuts it to a whole pixel,
    // 400.7 becoming 400.
    const float pixelX = float(int32_t(screen.x * float(kScreenWidth) + float(kScreenWidth / 2)));
    const float pixelY = float(int32_t(screen.y * float(kScreenHeight) + float(kScreenHeight / 2)));
    const Zaviz::PViewport viewport{0, 0, kScreenWidth, kScreenHeight};
    Vector3 end = origin;
    // A depth of 1 asks for the far point under the pixel. The ray thus starts at the picker and
    // leads away from the camera, and what stands between camera and picker is not hit.
    if (!Zaviz::unprojectScreenPoint(pixelX, pixelY, 1.0f, camera->getView(), camera->getProjection(),
                                     &viewport, &end)) {
        KdLog::Printf("CControllerPicking::Pick: the camera sees no far point under the picker");
        return false;
    }
    m_traversal.SetRay(origin, normalizeVector3(Vector3::sub(end, origin)), end);
    m_traversal.traverse(root);
    m_traversal.SortHits();
    return true;
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;

// The node of that COLLADA name in the controller's scene; null when none.
Zaviz::PNode* SceneNode(const CControllerPicking* controller, const KdString& name, const char* native)
{
    Zaviz::PDatabase* database = controller->GetScene() ? controller->GetScene()->GetDatabase() : nullptr;
    Zaviz::PNode* node = database ? FindNodeByColladaName(database, name.GetText()) : nullptr;
    if (!node)
        KdLog::Printf("ControllerPicking::%s: no node \"%s\" in the scene", native, name.GetText());
    return node;
}

// Start and Pick: (root name, picker name). A missing node leaves the
// controller as it was.
template <bool kStart>
void RootAndPickerNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringStatic<128> rootName;
    KdStringStatic<128> pickerName;
    CManagerNatives::CopyText(stack, 0, rootName);
    CManagerNatives::CopyText(stack, 1, pickerName);
    stack->PopArguments();
    auto* controller = ControllerOf<CControllerPicking>(instance);
    if (!controller)
        return;
    const char* native = kStart ? "Start" : "Pick";
    // Both names are looked up before either result is tested, so that two missing nodes give two
    // log lines.
    Zaviz::PNode* root = SceneNode(controller, rootName, native);
    Zaviz::PNode* picker = SceneNode(controller, pickerName, native);
    if (!root || !picker)
        return;
    if (kStart)
        controller->StartPicking(root, picker);
    else
        controller->Pick(root, picker);
}

void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerPicking>(instance))
        controller->Stop();
}

// The hit of the index argument; null (logged) outside the last pick's hits.
const CPickHit* HitArgument(KdLSInstance* instance, KdLSValueStack* stack, const char* native)
{
    // Read before the pop, which has to come before the caller puts its result on the stack.
    const int32_t index = stack->PeekInt(0);
    stack->PopArguments();
    auto* controller = ControllerOf<CControllerPicking>(instance);
    const CPickHit* hit = controller ? controller->GetTraversal().GetHit(index) : nullptr;
    // Logged only when there is a controller. After a pick with 3 hits, indices 0 to 2 are good
    // and 3 gives null with this line.
    if (controller && !hit)
        KdLog::Printf("ControllerPicking::%s: no hit %d (the last pick has %d)", native, int(index),
                      int(controller->GetTraversal().GetHitCount()));
    return hit;
}

void GetPickedNodeCountNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    auto* controller = ControllerOf<CControllerPicking>(instance);
    stack->ReturnInt(controller ? controller->GetTraversal().GetHitCount() : 0);
}

void GetPickedNodeNameNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CPickHit* hit = HitArgument(instance, stack, "GetPickedNodeName");
    CManagerNatives::ReturnString(stack, hit ? GetColladaNodeName(hit->node) : "");
}

// The distance runs from the picker, not from the camera. A missing hit gives 0, so scripts should
// go by the hit count to tell the two apart.
void GetPickedNodeDistanceNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const CPickHit* hit = HitArgument(instance, stack, "GetPickedNodeDistance");
    stack->ReturnFloat(hit ? hit->distance : 0.0f);
}

void GetPickedNodePositionNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                 KdLSVirtualMachine* vm)
{
    const CPickHit* hit = HitArgument(instance, stack, "GetPickedNodePosition");
    // The grid is made whether or not there is a hit; without one it is set to zeros, so the
    // script still has an object to read.
    KdLSInstance* made = vm->GetInstance(vm->CreateInstance("Grid"));
    CGrid* grid = made ? static_cast<CGrid*>(made->GetNativeData()) : nullptr;
    // The native data is written only while the pool reports this grid as in use.
    if (CGridPools::IsInUse(grid))
        grid->SetFromVector(hit ? hit->position : Vector3::constructSplat(0.0f));
    stack->ReturnObject(made);
}

CController* Create(int, int)
{
    return new CControllerPicking();
}

} // namespace

void ControllerPickingNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerPicking::Start", RootAndPickerNative<true>},
        {"ControllerPicking::Stop", StopNative},
        {"ControllerPicking::Pick", RootAndPickerNative<false>},
        {"ControllerPicking::GetPickedNodeCount", GetPickedNodeCountNative},
        {"ControllerPicking::GetPickedNodeName", GetPickedNodeNameNative},
        {"ControllerPicking::GetPickedNodeDistance", GetPickedNodeDistanceNative},
        {"ControllerPicking::GetPickedNodePosition", GetPickedNodePositionNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindPicking, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

// Factory and registrar go under the same kind, so the natives registered for it are the ones that
// expect a controller made by Create.
void CControllerPicking::Install()
{
    ControllerKindTable::SetFactory(ControllerKindPicking, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindPicking, &ControllerPickingNatives);
}
