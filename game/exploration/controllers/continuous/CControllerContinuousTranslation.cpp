/*
 * Drags a scene node along two named axes, inside an optional box, and raises script events as it
 * meets and leaves colliders. The input becomes a move, the move is cut where it would cross the
 * box, the position output takes it, and the result is written to the node's local transform; the
 * node's world position then goes to the tracker. The tracker is a two-state graph whose changes
 * raise the events, so a collision has to be closed while the table, the index and the machine
 * still describe it. StartTranslation resets all of this, so box and colliders are set after it.
 */
#include "game/exploration/controllers/continuous/CControllerContinuousTranslation.h"

#include <cmath>
#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/IControllerScene.h"

namespace {

// The factor of a part of the move drops by this much until the part fits the box.
constexpr float kFactorStep = 0.001f;

// Refuses null as well. A name that passes has one letter and so fits the two bytes of m_axis1 and
// m_axis2.
bool IsAxisName(const char* axis)
{
    return axis &&
           (std::strcmp(axis, "X") == 0 || std::strcmp(axis, "Y") == 0 || std::strcmp(axis, "Z") == 0);
}

} // namespace

// --- Collision tracker ---------------------------------------------------------------------

CControllerContinuousEventManager::CControllerContinuousEventManager()
{
    m_colliding.Init(this, &CControllerContinuousEventManager::OnEnterCollision,
                     &CControllerContinuousEventManager::OnCollidingUpdate,
                     &CControllerContinuousEventManager::OnExitCollision);
    // Free has no exit handler: the enter event comes from entering Colliding.
    m_free.Init(this, &CControllerContinuousEventManager::OnFreeEnter,
                &CControllerContinuousEventManager::OnFreeUpdate, nullptr);
}

void CControllerContinuousEventManager::Reset()
{
    // Closed while the table still names the collider.
    LeaveState();
    for (Collider& collider : m_colliders)
        collider = {nullptr, 0.0f};
    m_colliderCount = 0;
    m_collidingIndex = -1;
    m_active = false;
    m_eventMachine = nullptr;
}

void CControllerContinuousEventManager::Start(KdLSVirtualMachineQORV* machine)
{
    // Begins in Free, so a collider already within reach raises its enter event in a later Update,
    // not here.
    SetState(&m_free);
    m_active = true;
    m_eventMachine = machine;
}

void CControllerContinuousEventManager::Stop()
{
    // The table and the machine stay as they are; Reset is what empties them.
    m_active = false;
    LeaveState();
}

bool CControllerContinuousEventManager::AddCollider(IControllerScene* scene, const char* nodeName,
                                                    float radius)
{
    const char* name = nodeName ? nodeName : "";
    // Tested before the write below, which keeps the index within the table: the last collider
    // goes in at index 63.
    if (m_colliderCount >= kMaxColliders) {
        KdLog::Warning("CControllerContinuousEventManager",
                       "AddCollider: the table holds its %d colliders, "
                       "\"%.127s\" is refused",
                       kMaxColliders, name);
        return false;
    }
    Zaviz::PNode* node = scene ? FindNodeByColladaName(scene->GetDatabase(), name) : nullptr;
    if (!node) {
        KdLog::Warning("CControllerContinuousEventManager", "AddCollider: the scene has no node \"%.127s\"",
                       name);
        return false;
    }
    // A node added twice takes two entries; with equal radii FindCollision returns the first of
    // them.
    m_colliders[m_colliderCount++] = {node, radius};
    return true;
}

void CControllerContinuousEventManager::Update(const Vector3& position)
{
    // Stored in a member because the state handlers, which run the search, take no arguments.
    m_position = position;
    UpdateState();
}

int32_t CControllerContinuousEventManager::FindCollision() const
{
    for (int32_t i = 0; i < m_colliderCount; ++i) {
        const Collider& collider = m_colliders[i];
        if (!collider.node)
            continue;
        const Vector3 offset = Vector3::sub(collider.node->getWorldMatrix().getTranslation(), m_position);
        // The comparison is strict: radius 0.25 is reached at distance 0.4 but not at 0.5, and a
        // radius of 0 or less is never reached.
        if (lengthVector3(offset) < collider.radius + collider.radius)
            return i;
    }
    return -1;
}

void CControllerContinuousEventManager::OnFreeEnter()
{
    // Cleared on entering Free and not earlier, since OnExitCollision needs the index to name the
    // collider.
    m_collidingIndex = -1;
}

void CControllerContinuousEventManager::OnFreeUpdate()
{
    const int32_t found = FindCollision();
    if (found < 0)
        return;
    // Set before the state changes, because OnEnterCollision reads it for the collider's name.
    m_collidingIndex = found;
    SetState(&m_colliding);
}

void CControllerContinuousEventManager::OnCollidingUpdate()
{
    // Also true when an earlier entry comes within reach: while colliding with entry 2, reaching
    // entry 0 ends the collision with 2, and a later update picks up 0.
    if (FindCollision() != m_collidingIndex)
        SetState(&m_free);
}

void CControllerContinuousEventManager::OnEnterCollision()
{
    RaiseCollisionEvent("OnEnterCollision");
}

void CControllerContinuousEventManager::OnExitCollision()
{
    RaiseCollisionEvent("OnExitCollision");
}

void CControllerContinuousEventManager::RaiseCollisionEvent(const char* eventName)
{
    // Without a machine or a valid index the event is dropped, while the state change itself still
    // goes ahead.
    if (!m_eventMachine || m_collidingIndex < 0 || m_collidingIndex >= m_colliderCount)
        return;
    m_eventMachine->SetTriggerParamCount(1);
    m_eventMachine->SetTriggerParamString(0, GetColladaNodeName(m_colliders[m_collidingIndex].node));
    // The parameter is in place by now, as RaiseEvent takes just the name. Nothing of the tracker
    // is read after this, since a script body may stop or restart the controller and so empty the
    // table.
    if (m_eventMachine->RaiseEvent(eventName))
        m_eventMachine->ContinueTrigger(true);
}

// --- Translation controller ----------------------------------------------------------------

void CControllerContinuousTranslation::Uninit()
{
    // Has to run while the scene's nodes still exist: an open collision raises its exit event with
    // the name of the collider's node.
    m_tracker.Reset();
    m_node = nullptr;
    CControllerContinuous::Uninit();
}

void CControllerContinuousTranslation::Stop()
{
    m_tracker.Stop();
    CControllerContinuous::Stop();
}

void CControllerContinuousTranslation::ResetParameters()
{
    m_tracker.Reset();
    m_boundaryMin = m_boundaryMax = Vector3::constructSplat(0.0f);
    m_axis1[0] = m_axis2[0] = '\0';
    m_node = nullptr;
    CControllerContinuous::ResetParameters();
}

bool CControllerContinuousTranslation::StartTranslation(const char* nodeName, const char* axis1,
                                                        const char* axis2, float speed, int32_t control,
                                                        KdLSInstance* instance)
{
    ResetParameters();
    const char* name = nodeName ? nodeName : "";
    // The same axis may be given twice; input y is then written over input x in
    // GetTranslationInput.
    if (!IsAxisName(axis1) || !IsAxisName(axis2)) {
        KdLog::Warning("CControllerContinuousTranslation",
                       "StartTranslation: \"%.31s\" and \"%.31s\" are not "
                       "two axes (X, Y or Z)",
                       axis1 ? axis1 : "", axis2 ? axis2 : "");
        // The tracker was reset above and has no machine, so this stop raises no collision event.
        Stop();
        return false;
    }
    m_node = m_scene ? FindNodeByColladaName(m_scene->GetDatabase(), name) : nullptr;
    if (!m_node) {
        KdLog::Warning("CControllerContinuousTranslation",
                       "StartTranslation: the scene has no node \"%.127s\"", name);
        Stop();
        return false;
    }
    std::strcpy(m_axis1, axis1);
    std::strcpy(m_axis2, axis2);
    m_tracker.Start(m_machine);
    StartWith(speed, ContinuousKindPosition, control, ContinuousKindPosition, instance);
    return true;
}

float CControllerContinuousTranslation::GetAxisComponent(const Vector3& v, const char* axis)
{
    if (std::strcmp(axis, "X") == 0)
        return v.x;
    if (std::strcmp(axis, "Y") == 0)
        return v.y;
    if (std::strcmp(axis, "Z") == 0)
        return v.z;
    return 0.0f;
}

void CControllerContinuousTranslation::SetAxisComponent(Vector3& v, const char* axis, float value)
{
    if (std::strcmp(axis, "X") == 0)
        v.x = value;
    else if (std::strcmp(axis, "Y") == 0)
        v.y = value;
    else if (std::strcmp(axis, "Z") == 0)
        v.z = value;
}

bool CControllerContinuousTranslation::SetOutputParameters(float minA, float minB, float maxA, float maxB)
{
    CControllerContinuousOutputPosition* output = GetPositionOutput();
    if (!output)
        return false;
    // The third axis keeps the limits it has.
    SetAxisComponent(output->GetMin(), m_axis1, minA);
    SetAxisComponent(output->GetMin(), m_axis2, minB);
    SetAxisComponent(output->GetMax(), m_axis1, maxA);
    SetAxisComponent(output->GetMax(), m_axis2, maxB);
    return true;
}

bool CControllerContinuousTranslation::AddCollider(const char* nodeName, float radius)
{
    return m_tracker.AddCollider(m_scene, nodeName, radius);
}

void CControllerContinuousTranslation::SetBoundaries(float minA, float minB, float maxA, float maxB)
{
    // Zeroed first, so the third axis plays no part in HasBoundaries. Before a start has stored
    // the axes, the four values go nowhere and there is no box.
    m_boundaryMin = m_boundaryMax = Vector3::constructSplat(0.0f);
    SetAxisComponent(m_boundaryMin, m_axis1, minA);
    SetAxisComponent(m_boundaryMin, m_axis2, minB);
    SetAxisComponent(m_boundaryMax, m_axis1, maxA);
    SetAxisComponent(m_boundaryMax, m_axis2, maxB);
}

bool CControllerContinuousTranslation::IsInsideBoundaries(const Vector3& v) const
{
    const float a = GetAxisComponent(v, m_axis1);
    const float b = GetAxisComponent(v, m_axis2);
    // A point on a wall is outside: with corners 0 and 2, the value 2 fails. An axis whose corners
    // are equal has no inside, so a box given on the other axis alone contains no point.
    return GetAxisComponent(m_boundaryMin, m_axis1) < a && a < GetAxisComponent(m_boundaryMax, m_axis1) &&
           GetAxisComponent(m_boundaryMin, m_axis2) < b && b < GetAxisComponent(m_boundaryMax, m_axis2);
}

bool CControllerContinuousTranslation::HasBoundaries() const
{
    const Vector3 zero = Vector3::constructSplat(0.0f);
    return !(Vector3Equal(m_boundaryMin, zero) && Vector3Equal(m_boundaryMax, zero));
}

Vector3 CControllerContinuousTranslation::GetTranslationInput()
{
    Vector3 v = Vector3::constructSplat(0.0f);
    if (CControllerContinuousInputPosition* input = GetPositionInput()) {
        SetAxisComponent(v, m_axis1, input->GetValue(0));
        SetAxisComponent(v, m_axis2, input->GetValue(1));
    }
    return v;
}

Vector3 CControllerContinuousTranslation::LimitMoveToBoundaries(const Vector3& start,
                                                                const Vector3& move) const
{
    const Vector3 parts[3] = {Vector3::constructXYZ(move.x, 0.0f, 0.0f),
                              Vector3::constructXYZ(0.0f, move.y, 0.0f),
                              Vector3::constructXYZ(0.0f, 0.0f, move.z)};
    Vector3 limited = Vector3::constructSplat(0.0f);
    for (const Vector3& part : parts) {
        // A zero part moves nothing, so its up to a thousand tests are skipped. The axis that is
        // not dragged ends here.
        if (Vector3Equal(part, Vector3::constructSplat(0.0f)))
            continue;
        float factor = 1.0f;
        // From 1.9 with a wall at 2 and a part that comes to 0.2 after frame scaling, the factor
        // falls from 1 to about 0.5. The test looks at both axes, so a start outside the box on
        // one axis holds back the part along the other completely.
        while (factor > 0.0f &&
               !IsInsideBoundaries(Vector3::add(start, ScaleByFrame(Vector3::scale(part, factor)))))
            factor -= kFactorStep;
        // The steps may end a hair below 0: a part that never fits stays still.
        limited = Vector3::add(limited, Vector3::scale(part, std::fmax(factor, 0.0f)));
    }
    // Not yet scaled by the frame: that scaling was used for the test alone, and
    // ApplyRelativeInput applies it to the result.
    return limited;
}

void CControllerContinuousTranslation::ApplyRelativeInput()
{
    CControllerContinuousOutputPosition* output = GetPositionOutput();
    if (!output || !m_node)
        return;
    // A node moved by other code is followed.
    const Vector3 start = m_node->getLocalTransform().getTranslation();
    output->SetStart(start);
    Vector3 move = GetTranslationInput();
    if (HasBoundaries() && !IsInsideBoundaries(Vector3::add(start, ScaleByFrame(move))))
        move = LimitMoveToBoundaries(start, move);
    output->ApplyDelta(ScaleByFrame(move));
}

void CControllerContinuousTranslation::ApplyAbsoluteInput()
{
    CControllerContinuousOutputPosition* output = GetPositionOutput();
    if (!output)
        return;
    // The input is taken as the place itself, so it is neither scaled by the frame nor added to
    // the node's position.
    Vector3 v = GetTranslationInput();
    if (HasBoundaries()) {
        for (const char* axis : {static_cast<const char*>(m_axis1), static_cast<const char*>(m_axis2)}) {
            const float value = GetAxisComponent(v, axis);
            float placed = value;
            // Clamps onto the wall: with corners -1 and 1, an input of 1.5 becomes 1, which the
            // strict IsInsideBoundaries counts as outside.
            if (value < GetAxisComponent(m_boundaryMin, axis))
                placed = GetAxisComponent(m_boundaryMin, axis);
            if (value > GetAxisComponent(m_boundaryMax, axis))
                placed = GetAxisComponent(m_boundaryMax, axis);
            SetAxisComponent(v, axis, placed);
        }
    }
    output->ApplyAbsolute(v);
}

void CControllerContinuousTranslation::ApplyOutput()
{
    CControllerContinuousOutputPosition* output = GetPositionOutput();
    if (!output || !m_node)
        return;
    output->Commit();
    // Works on a copy of the whole matrix, so the node's rotation and scale survive the new
    // translation.
    Matrix4 local = m_node->getLocalTransform();
    local.setTranslation(output->GetCurrent());
    m_node->setLocalTransform(local);
    // Brings the world matrix up to date for AfterOutputEvent, which compares world positions
    // although the move is made in local space.
    m_node->updateWorldMatrix();
}

void CControllerContinuousTranslation::AfterOutputEvent()
{
    if (m_node)
        m_tracker.Update(GetNodeWorldPosition(m_node));
}
