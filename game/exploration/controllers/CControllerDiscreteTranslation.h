// The discrete translation controller (kind 1,
// "ControllerDiscreteTranslation"): slides a scene node in a straight line
// to the position another node had when it was named, at a fixed velocity,
// and tells the scripts when the move begins and ends.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/core/KdStateGraph.h"
#include "game/common/controllers/CController.h"

namespace Zaviz {
class PNode;
}

class CControllerDiscreteTranslation : public CController, public KdStateGraph {
public:
    CControllerDiscreteTranslation();

    // Started in Idle; nothing else is reset.
    void Start() override;
    // The request is dropped and the state left.
    void Stop() override;
    // The nodes go with the scene.
    void Uninit() override;
    void SetModeActive(bool active) override;
    void Update() override;
    // Busy while started in Idle with a move requested, or moving towards a
    // destination not reached yet.
    bool IsIdle() override;
    int GetIndex() const override { return ControllerKindDiscreteTranslation; }

    // The node that moves. A name the scene does not hold is refused (a log
    // line, the targeted node kept).
    bool SetTargetedNode(const char* name);
    // A non-empty name: the node whose world position (taken now, with the
    // targeted node's) is the goal, and a move is requested; refused (a log
    // line, nothing changed) without a targeted node or when the scene has
    // no such node. The empty name drops the destination: a running move
    // then ends at its next update.
    bool SetDestinationNode(const char* name);
    // Scene units per second.
    void SetVelocity(float velocity) { m_velocity = velocity; }

    Zaviz::PNode* GetTargetedNode() const { return m_targetNode; }
    Zaviz::PNode* GetDestinationNode() const { return m_destinationNode; }
    bool IsMoving() const { return GetState() == &m_moving; }

    // Fills the kind table's slot: the factory and "ControllerDiscreteTranslation"'s natives.
    static void Install();

private:
    void OnIdleUpdate();
    void OnMovingEnter();
    void OnMovingUpdate();
    void OnMovingExit();

    KdState m_idle;
    KdState m_moving;
    Zaviz::PNode* m_targetNode = nullptr;
    Zaviz::PNode* m_destinationNode = nullptr;
    float m_velocity = 0.0f;
    Vector3 m_startPosition = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    Vector3 m_destinationPosition = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    bool m_moveRequested = false;
    // The goal is reached and only the end event waits (for a context that
    // no longer wants to finish).
    bool m_arrived = false;
};

// Registers the natives of "ControllerDiscreteTranslation".
void ControllerDiscreteTranslationNatives(KdLSVirtualMachineQORV* vm);
