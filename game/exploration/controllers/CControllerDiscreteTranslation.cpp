/*
 * Moves one node along a straight line to a fixed goal, in a graph of two states. SetTargetedNode
 * has to come before SetDestinationNode, which takes both positions and raises m_moveRequested;
 * Idle answers that flag by passing to Moving, Moving steps the node at each update, and leaving
 * Moving clears the flag. m_arrived tells IsIdle that the goal is reached while the end event is
 * still held back. The natives at the end hand script calls to the same methods, without
 * converting units.
 */
#include "game/exploration/controllers/CControllerDiscreteTranslation.h"

#include "app/managers/CManagerNatives.h"
#include "engine/core/scene/PNode.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdString.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

CControllerDiscreteTranslation::CControllerDiscreteTranslation()
{
    m_idle.Init(this, nullptr, &CControllerDiscreteTranslation::OnIdleUpdate, nullptr);
    m_moving.Init(this, &CControllerDiscreteTranslation::OnMovingEnter,
                  &CControllerDiscreteTranslation::OnMovingUpdate,
                  &CControllerDiscreteTranslation::OnMovingExit);
}

void CControllerDiscreteTranslation::Start()
{
    // A move requested before the start is kept, and the first update in Idle takes it up.
    m_started = true;
    SetState(&m_idle);
}

void CControllerDiscreteTranslation::Stop()
{
    // OnMovingExit drops the request too, but that covers leaving Moving; one still waiting in
    // Idle has to be dropped here, or the next Start would run it.
    m_moveRequested = false;
    LeaveState();
    m_started = false;
}

void CControllerDiscreteTranslation::Uninit()
{
    m_targetNode = nullptr;
    m_destinationNode = nullptr;
    m_moveRequested = false;
    CController::Uninit();
}

void CControllerDiscreteTranslation::SetModeActive(bool active)
{
    // Losing the mode alone does not end a move; the owner must want to finish as well.
    if (!active && m_started && m_scene && m_scene->IsOwnerFinishedWanted())
        Stop();
}

void CControllerDiscreteTranslation::Update()
{
    UpdateState();
}

bool CControllerDiscreteTranslation::IsIdle()
{
    if (!m_started)
        return true;
    // Arrived counts as idle although the state is still Moving, so that a held-back end event
    // does not make the controller look busy.
    if (GetState() == &m_moving)
        return m_arrived;
    return !(GetState() == &m_idle && m_moveRequested);
}

bool CControllerDiscreteTranslation::SetTargetedNode(const char* name)
{
    Zaviz::PDatabase* database = m_scene ? m_scene->GetDatabase() : nullptr;
    Zaviz::PNode* node = database && name ? FindNodeByColladaName(database, name) : nullptr;
    if (!node) {
        KdLog::Printf("CControllerDiscreteTranslation::SetTargetedNode: the scene has no node \"%s\"",
                      name ? name : "");
        return false;
    }
    // The start position is not taken here, so the destination has to be named again after the
    // target changes.
    m_targetNode = node;
    return true;
}

bool CControllerDiscreteTranslation::SetDestinationNode(const char* name)
{
    if (!name || name[0] == '\0') {
        m_destinationNode = nullptr;
        return true;
    }
    if (!m_targetNode) {
        KdLog::Printf(
            "CControllerDiscreteTranslation::SetDestinationNode: no targeted node to move to \"%s\"", name);
        return false;
    }
    Zaviz::PDatabase* database = m_scene ? m_scene->GetDatabase() : nullptr;
    Zaviz::PNode* node = database ? FindNodeByColladaName(database, name) : nullptr;
    if (!node) {
        KdLog::Printf("CControllerDiscreteTranslation::SetDestinationNode: the scene has no node \"%s\"",
                      name);
        return false;
    }
    m_destinationNode = node;
    // Called during a move, this redirects the node from where it stands; the state stays Moving,
    // so no second begin event is sent.
    m_startPosition = GetNodeWorldPosition(m_targetNode);
    m_destinationPosition = GetNodeWorldPosition(m_destinationNode);
    m_moveRequested = true;
    m_arrived = false;
    return true;
}

void CControllerDiscreteTranslation::OnIdleUpdate()
{
    if (m_moveRequested)
        SetState(&m_moving);
}

void CControllerDiscreteTranslation::OnMovingEnter()
{
    m_arrived = false;
    ControllerScriptTools::RaiseEvent(
        m_machine, "OnTranslationBegin",
        {GetColladaNodeName(m_targetNode), GetColladaNodeName(m_destinationNode)});
}

void CControllerDiscreteTranslation::OnMovingUpdate()
{
    // A destination dropped by the empty name ends the move here, with the node left where it is.
    bool done = m_destinationNode == nullptr || m_targetNode == nullptr;
    if (!done) {
        const Vector3 current = GetNodeWorldPosition(m_targetNode);
        const Vector3 toGoal = Vector3::sub(m_destinationPosition, current);
        // This also keeps a zero vector, which has no direction, out of normalizeVector3.
        if (lengthSqrVector3(toGoal) == 0.0f) {
            done = true;
        } else {
            const KdClock* clock = KdClock::GetInstance();
            const float seconds = clock ? clock->GetScaledStep() / 1000.0f : 0.0f;
            // m_velocity is read at each step, so a change works in mid-move; at 2 units per
            // second a 16 ms frame moves the node 0.032. At 0, the default, the node stands still
            // and the move stays busy.
            Vector3 next =
                Vector3::add(current, Vector3::scale(normalizeVector3(toGoal), m_velocity * seconds));
            // Measured along the line from the start: a step past the goal lands on it.
            if (lengthSqrVector3(Vector3::sub(m_destinationPosition, m_startPosition)) <
                lengthSqrVector3(Vector3::sub(next, m_startPosition))) {
                // With start 0, goal 10 and the node at 9.99, a step of 0.032 gives 10.022; the
                // squared distances from the start are 100 and about 100.44, so the node is put on
                // the goal itself. The comparison is strict: a step ending right on the goal
                // leaves the end to the zero test of the next update.
                next = m_destinationPosition;
                done = true;
            }
            SetNodeWorldPosition(m_targetNode, next);
        }
    }
    if (!done)
        return;
    // Set before the owner is asked, so that IsIdle already reports idle while the event waits.
    m_arrived = true;
    // A context on its way out hears no more of its controllers; the test
    // is made again next frame.
    if (m_scene && m_scene->IsOwnerFinishedWanted())
        return;
    const char* target = GetColladaNodeName(m_targetNode);
    const char* destination = GetColladaNodeName(m_destinationNode);
    // Idle first: a script answering the end may set a new destination or stop.
    SetState(&m_idle);
    ControllerScriptTools::RaiseEvent(m_machine, "OnTranslationEnd", {target, destination});
}

void CControllerDiscreteTranslation::OnMovingExit()
{
    // Without this, Idle would find the old request at its next update and start the same move
    // again.
    m_moveRequested = false;
    m_arrived = false;
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;
using Translation = CControllerDiscreteTranslation;

void StartNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<Translation>(instance))
        controller->Start();
}

void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (auto* controller = ControllerOf<Translation>(instance))
        controller->Stop();
}

void SetDestinationNodeNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringStatic<128> name;
    // Copied into a local buffer before the arguments are popped, so the name is still there for
    // the call. The result is dropped: a refused name shows in the log, not in the script.
    CManagerNatives::CopyText(stack, 0, name);
    stack->PopArguments();
    if (auto* controller = ControllerOf<Translation>(instance))
        controller->SetDestinationNode(name.GetText());
}

void SetTargetedNodeNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    KdStringStatic<128> name;
    CManagerNatives::CopyText(stack, 0, name);
    stack->PopArguments();
    if (auto* controller = ControllerOf<Translation>(instance))
        controller->SetTargetedNode(name.GetText());
}

void SetVelocityNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const float velocity = stack->PeekFloat(0);
    stack->PopArguments();
    if (auto* controller = ControllerOf<Translation>(instance))
        controller->SetVelocity(velocity);
}

// The two ints are the focus grid's columns and rows, for which this kind has no use.
CController* Create(int, int)
{
    return new CControllerDiscreteTranslation();
}

} // namespace

void ControllerDiscreteTranslationNatives(KdLSVirtualMachineQORV* vm)
{
    // The count passed below is taken from this array, so a new native needs just its row here.
    static const KdLSNativeBinding bindings[] = {
        {"ControllerDiscreteTranslation::Start", StartNative},
        {"ControllerDiscreteTranslation::Stop", StopNative},
        {"ControllerDiscreteTranslation::SetDestinationNode", SetDestinationNodeNative},
        {"ControllerDiscreteTranslation::SetTargetedNode", SetTargetedNodeNative},
        {"ControllerDiscreteTranslation::SetVelocity", SetVelocityNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindDiscreteTranslation, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void CControllerDiscreteTranslation::Install()
{
    ControllerKindTable::SetFactory(ControllerKindDiscreteTranslation, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindDiscreteTranslation,
                                      &ControllerDiscreteTranslationNatives);
}
