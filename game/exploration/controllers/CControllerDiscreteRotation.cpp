/*
 * Turns a scene node through a first-in, first-out queue of angle increments, run by a graph of
 * two states. StartRotation fixes node, axis and speed and enters Idle; IncrementDestinationAngle
 * fills the queue; Update then lets Idle pass to Rotating, which steps the node until the queue
 * has run dry. The current angle is kept nowhere but in the node's own transform, so destinations
 * are computed from what is read back there. Angles are radians inside; the natives at the end
 * take degrees from scripts and convert them.
 */
#include "game/exploration/controllers/CControllerDiscreteRotation.h"

#include <cstring>

#include "app/managers/CManagerNatives.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// Beyond this rest the exact-rest rule is not applied: a step that seems to
// pass a destination that far away crossed the opposite side of the circle.
constexpr float kExactRestLimit = 3.0f;

bool IsAxisName(const char* axis)
{
    return axis &&
           (std::strcmp(axis, "X") == 0 || std::strcmp(axis, "Y") == 0 || std::strcmp(axis, "Z") == 0);
}

// Z is the fallback, so the name has to have passed IsAxisName first; a null would go straight
// into strcmp.
Vector3 AxisVector(const char* axis)
{
    if (std::strcmp(axis, "X") == 0)
        return Vector3::unitX();
    if (std::strcmp(axis, "Y") == 0)
        return Vector3::unitY();
    return Vector3::unitZ();
}

// The frame clock's scaled step in seconds: the same time every game timer
// runs on, so that a run with a fixed step turns the same every time.
float FrameSeconds()
{
    const KdClock* clock = KdClock::GetInstance();
    // The step comes in milliseconds: 16 becomes 0.016 s. Without a clock the time is zero and the
    // node holds still.
    return clock ? clock->GetScaledStep() / 1000.0f : 0.0f;
}

} // namespace

CControllerDiscreteRotation::CControllerDiscreteRotation()
{
    m_idle.Init(this, nullptr, &CControllerDiscreteRotation::OnIdleUpdate, nullptr);
    m_rotating.Init(this, &CControllerDiscreteRotation::OnRotatingEnter,
                    &CControllerDiscreteRotation::OnRotatingUpdate, nullptr);
}

// Both checks run before a member is written, which lets a refused call leave a turn in progress
// as it was.
bool CControllerDiscreteRotation::StartRotation(const char* nodeName, const char* axis, float speed)
{
    Zaviz::PDatabase* database = m_scene ? m_scene->GetDatabase() : nullptr;
    Zaviz::PNode* node = database && nodeName ? FindNodeByColladaName(database, nodeName) : nullptr;
    if (!node) {
        KdLog::Printf("CControllerDiscreteRotation::StartRotation: the scene has no node \"%s\"",
                      nodeName ? nodeName : "");
        return false;
    }
    if (!IsAxisName(axis)) {
        KdLog::Printf("CControllerDiscreteRotation::StartRotation: \"%.16s\" is no axis (X, Y or Z)",
                      axis ? axis : "");
        return false;
    }
    ClearQueue();
    m_node = node;
    m_speed = speed;
    m_axis.Assign(axis);
    // Has to follow the clearing and the assignments of node and axis: it reads both, and with the
    // queue empty it makes the present angle the destination.
    ComputeDestination();
    SetState(&m_idle);
    m_started = true;
    return true;
}

void CControllerDiscreteRotation::IncrementDestinationAngle(float angle)
{
    if (m_queueCount >= kQueueSize)
        return;
    m_queue[m_queueCount++] = angle;
    // Only a new head gets its destination now; the ones behind it get theirs
    // from the angle the head reaches.
    if (m_queueCount == 1)
        ComputeDestination();
}

float CControllerDiscreteRotation::GetNodeAngle() const
{
    if (!m_node)
        return 0.0f;
    return WrapAngleTo2Pi(GetRotationAngle(m_node->getLocalTransform(), m_axis.GetText()));
}

void CControllerDiscreteRotation::ClearQueue()
{
    m_queueCount = 0;
    for (float& increment : m_queue)
        increment = 0.0f;
    m_destination = 0.0f;
    m_direction = 0;
}

void CControllerDiscreteRotation::ComputeDestination()
{
    const float angle = GetNodeAngle();
    if (m_queueCount > 0) {
        // With the node at 6.0 and an increment of 1.0, 7.0 wraps to about 0.717. The wrapped
        // value no longer shows which way to turn, so the sign is kept apart in m_direction; zero
        // counts as forward.
        m_destination = WrapAngleTo2Pi(angle + m_queue[0]);
        m_direction = m_queue[0] >= 0.0f ? 1 : -1;
    } else {
        m_destination = WrapAngleTo2Pi(angle);
        m_direction = 1;
    }
}

void CControllerDiscreteRotation::PopIncrement()
{
    if (m_queueCount <= 0)
        return;
    // Shifts the rest down one place, {a, b, c} becoming {b, c, 0}, because ComputeDestination
    // looks for the head at index 0.
    for (int32_t i = 1; i < m_queueCount; ++i)
        m_queue[i - 1] = m_queue[i];
    m_queue[--m_queueCount] = 0.0f;
    ComputeDestination();
}

void CControllerDiscreteRotation::Uninit()
{
    // The node goes with the scene.
    m_node = nullptr;
    ClearQueue();
    CController::Uninit();
}

void CControllerDiscreteRotation::Stop()
{
    // Queued increments stay in place; with m_started false IsIdle reports idle all the same, and
    // the next accepted StartRotation empties the queue.
    LeaveState();
    m_started = false;
}

void CControllerDiscreteRotation::SetModeActive(bool active)
{
    // A mode switched off while its owner goes on leaves the rotation as it is.
    if (!active && m_started && m_scene && m_scene->IsOwnerFinishedWanted())
        Stop();
}

void CControllerDiscreteRotation::Update()
{
    UpdateState();
}

bool CControllerDiscreteRotation::IsIdle()
{
    return !m_started || m_queueCount == 0;
}

void CControllerDiscreteRotation::OnIdleUpdate()
{
    if (m_queueCount > 0)
        SetState(&m_rotating);
}

void CControllerDiscreteRotation::OnRotatingEnter()
{
    // Sent once per run of the queue: PopIncrement moves on to the next increment without leaving
    // Rotating, so three queued increments give one begin event, not three.
    RaiseNodeEvent("OnRotationBegin");
}

void CControllerDiscreteRotation::OnRotatingUpdate()
{
    // The queue can be empty here when the last increment is done but its end event was held back;
    // the state stays Rotating, and an increment added then turns the node without a new begin
    // event.
    if (m_queueCount == 0 || !m_node)
        return;
    const float current = GetNodeAngle();
    int32_t toDestination = 0;
    const float remaining = ShortestAngleBetween(current, m_destination, &toDestination);
    if (remaining < kDoneAngle) {
        PopIncrement();
        if (m_queueCount > 0)
            return;
        // A context on its way out hears no more of its controllers.
        if (m_scene && m_scene->IsOwnerFinishedWanted())
            return;
        // Idle first: a script answering the end may queue, stop or restart.
        SetState(&m_idle);
        RaiseNodeEvent("OnRotationEnd");
        return;
    }
    float step = float(m_direction) * m_speed * FrameSeconds();
    const float next = WrapAngleTo2Pi(current + step);
    int32_t fromNext = 0;
    ShortestAngleBetween(next, m_destination, &fromNext);
    // A change of side near the destination means the step would go past it. From 0.99 towards
    // 1.00 a step of 0.025 gives 1.015, so the remaining 0.01 is taken instead, and the next
    // update finds the increment done.
    if (fromNext != toDestination && remaining < kExactRestLimit)
        step = float(m_direction) * AngleDistanceInDirection(current, m_destination, m_direction);
    RotateNodeAboutOwnPosition(m_node, AxisVector(m_axis.GetText()), step);
}

void CControllerDiscreteRotation::RaiseNodeEvent(const char* eventName)
{
    ControllerScriptTools::RaiseEvent(m_machine, eventName, {GetColladaNodeName(m_node)});
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;

void IncrementDestinationAngleNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t,
                                     KdLSVirtualMachine*)
{
    // Read before PopArguments, which runs even when the instance has no controller, so that the
    // stack is left level either way.
    const float degrees = stack->PeekFloat(0);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerDiscreteRotation>(instance))
        controller->IncrementDestinationAngle(degrees * kDegreesToRadians);
}

void StartNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringStatic<128> node;
    KdStringStatic<4> axis;
    // The names are copied into local buffers and so outlast the pop. The speed arrives in degrees
    // per second: 90 becomes about 1.5708.
    CManagerNatives::CopyText(stack, 0, node);
    CManagerNatives::CopyText(stack, 1, axis);
    const float speed = stack->PeekFloat(2);
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerDiscreteRotation>(instance))
        controller->StartRotation(node.GetText(), axis.GetText(), speed * kDegreesToRadians);
}

void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<CControllerDiscreteRotation>(instance))
        controller->Stop();
}

CController* Create(int, int)
{
    return new CControllerDiscreteRotation();
}

} // namespace

void ControllerDiscreteRotationNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerDiscreteRotation::IncrementDestinationAngle", IncrementDestinationAngleNative},
        {"ControllerDiscreteRotation::Start", StartNative},
        {"ControllerDiscreteRotation::Stop", StopNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindDiscreteRotation, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void CControllerDiscreteRotation::Install()
{
    ControllerKindTable::SetFactory(ControllerKindDiscreteRotation, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindDiscreteRotation, &ControllerDiscreteRotationNatives);
}
