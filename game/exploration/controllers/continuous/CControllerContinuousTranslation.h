// The continuous translation controller (kind 6,
// "ControllerContinuousTranslation"): drags one scene node in the plane of
// two of its axes while the player holds a stick or the arrow keys, or moves
// the mouse; keeps it inside a box (sliding along its walls), and tells the
// script when the node comes within reach of one of its colliders or leaves
// it. CControllerContinuousEventManager tracks those collisions.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "game/exploration/controllers/continuous/CControllerContinuous.h"

class IControllerScene;
class KdLSVirtualMachineQORV;
namespace Zaviz {
class PNode;
}

// Two states, Free and Colliding. A collider of radius r is reached when the
// tracked position lies closer than 2 r to its node's world position; the
// first reached collider in table order counts. Leaving one collider for
// another takes two updates: the exit event, then the enter event. Events
// ("OnEnterCollision", "OnExitCollision", with the collider's COLLADA name)
// are script events raised through the machine.
class CControllerContinuousEventManager : public KdStateGraph {
public:
    static constexpr int32_t kMaxColliders = 64;

    struct Collider {
        Zaviz::PNode* node;
        float radius;
    };

    CControllerContinuousEventManager();
    virtual ~CControllerContinuousEventManager() = default;

    // Ends a collision still open (its exit event), then empties the table.
    void Reset();
    void Start(KdLSVirtualMachineQORV* machine);
    // Leaves the current state: a collision still open raises its exit event.
    void Stop();
    // False (logged, nothing added) when the table is full or the scene has
    // no node of that name.
    bool AddCollider(IControllerScene* scene, const char* nodeName, float radius);
    void Update(const Vector3& position);
    // The first collider reached from the tracked position, -1 when none.
    int32_t FindCollision() const;

    int32_t GetColliderCount() const { return m_colliderCount; }
    int32_t GetCollidingIndex() const { return m_collidingIndex; }
    bool IsActive() const { return m_active; }
    bool IsColliding() const { return GetState() == &m_colliding; }

private:
    void OnFreeEnter();
    void OnFreeUpdate();
    void OnCollidingUpdate();
    void OnEnterCollision();
    void OnExitCollision();
    void RaiseCollisionEvent(const char* eventName);

    KdState m_colliding;
    KdState m_free;
    Collider m_colliders[kMaxColliders] = {};
    int32_t m_colliderCount = 0;
    Vector3 m_position = {};
    int32_t m_collidingIndex = -1;
    bool m_active = false;
    KdLSVirtualMachineQORV* m_eventMachine = nullptr;
};

class CControllerContinuousTranslation : public CControllerContinuous {
public:
    int GetIndex() const override { return ControllerKindContinuousTranslation; }
    // Forgets the node and the colliders of the scene that goes away.
    void Uninit() override;
    // A collision still open raises its exit event, then the base Stop.
    void Stop() override;
    void ResetParameters() override;

    // Finds the node, stores the axes (input x drives axis1, input y axis2)
    // and starts the collision tracker and the controller with the position
    // input and output. A missing node or an axis other than "X", "Y", "Z"
    // refuses the start (logged): the controller is left stopped.
    bool StartTranslation(const char* nodeName, const char* axis1, const char* axis2, float speed,
                          int32_t control, KdLSInstance* instance);
    // The position output's limits on the two axes; false when the current
    // output is not the position output.
    bool SetOutputParameters(float minA, float minB, float maxA, float maxB);
    bool AddCollider(const char* nodeName, float radius);
    // The movement box on the two axes; corners both (0, 0, 0) mean no box.
    void SetBoundaries(float minA, float minB, float maxA, float maxB);
    // Strictly inside the box on both axes.
    bool IsInsideBoundaries(const Vector3& v) const;
    bool HasBoundaries() const;
    // The input's x on axis1 and its y on axis2.
    Vector3 GetTranslationInput();
    // Each single-axis part of the move cut, in steps of 0.001 of it, until
    // the start plus the scaled part lies inside the box (about 0 when it
    // never does), so the node slides along a wall instead of stopping.
    Vector3 LimitMoveToBoundaries(const Vector3& start, const Vector3& move) const;

    // The component an axis name selects; 0 for any other name.
    static float GetAxisComponent(const Vector3& v, const char* axis);
    static void SetAxisComponent(Vector3& v, const char* axis, float value);

    Zaviz::PNode* GetNode() const { return m_node; }
    const CControllerContinuousEventManager& GetTracker() const { return m_tracker; }
    const Vector3& GetBoundaryMin() const { return m_boundaryMin; }
    const Vector3& GetBoundaryMax() const { return m_boundaryMax; }

protected:
    void ApplyRelativeInput() override;
    void ApplyAbsoluteInput() override;
    void ApplyOutput() override;
    // Collisions are tracked every frame while started, moving or not.
    void AfterOutputEvent() override;

private:
    char m_axis1[2] = {};
    char m_axis2[2] = {};
    Zaviz::PNode* m_node = nullptr;
    Vector3 m_boundaryMin = {};
    Vector3 m_boundaryMax = {};
    CControllerContinuousEventManager m_tracker;
};
