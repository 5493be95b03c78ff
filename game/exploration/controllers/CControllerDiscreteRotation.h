// The discrete rotation controller (kind 2, "ControllerDiscreteRotation"):
// turns a scene node about one of its local axes by queued angle increments,
// each at a fixed speed in the sign of the increment, and tells the scripts
// when the turning begins and when the last increment is reached.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"
#include "game/common/controllers/CController.h"

namespace Zaviz {
class PNode;
}

class CControllerDiscreteRotation : public CController, public KdStateGraph {
public:
    static constexpr int32_t kQueueSize = 10;
    // An increment is reached within this angle (radians).
    static constexpr float kDoneAngle = 0.005f;

    CControllerDiscreteRotation();

    // Empties the queue, takes the node of that COLLADA name, the axis ("X",
    // "Y" or "Z") and the speed (radians per second), and starts in Idle.
    // A node the scene does not hold or another axis refuses the start (a
    // log line, nothing changed).
    bool StartRotation(const char* nodeName, const char* axis, float speed);
    // Appends an increment (radians); ignored when ten are queued. Its
    // destination is fixed when it becomes the head of the queue.
    void IncrementDestinationAngle(float angle);
    // The node's local angle about the axis, in [0, 2 pi); 0 without node.
    float GetNodeAngle() const;
    void ClearQueue();
    // The head's destination from the node's angle now, and its direction.
    void ComputeDestination();
    // Drops the head; the next one, if any, gets its destination.
    void PopIncrement();

    void Uninit() override;
    void Stop() override;
    void SetModeActive(bool active) override;
    void Update() override;
    // Busy only while started with increments queued, so that a finished
    // turn held back by a context that wants to finish keeps nothing waiting.
    bool IsIdle() override;
    int GetIndex() const override { return ControllerKindDiscreteRotation; }

    int32_t GetQueueCount() const { return m_queueCount; }
    float GetDestination() const { return m_destination; }
    int32_t GetDirection() const { return m_direction; }
    Zaviz::PNode* GetNode() const { return m_node; }
    bool IsRotating() const { return GetState() == &m_rotating; }

    // Fills the kind table's slot: the factory and "ControllerDiscreteRotation"'s natives.
    static void Install();

private:
    void OnIdleUpdate();
    void OnRotatingEnter();
    void OnRotatingUpdate();
    void RaiseNodeEvent(const char* eventName);

    KdState m_idle;
    KdState m_rotating;
    KdStringStatic<4> m_axis;
    Zaviz::PNode* m_node = nullptr;
    float m_speed = 0.0f;
    float m_queue[kQueueSize] = {};
    int32_t m_queueCount = 0;
    float m_destination = 0.0f;
    int32_t m_direction = 0;
};

// Registers the natives of "ControllerDiscreteRotation".
void ControllerDiscreteRotationNatives(KdLSVirtualMachineQORV* vm);
