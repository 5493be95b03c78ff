// Character controllers of the engine's convenience layer: a node walked on
// the ground as seen from a camera. The four input amounts (forward,
// backward, right, left; 0 to 1) are set by whatever drives the controller
// each frame; update turns them into speeds with acceleration and damping
// and moves the node, facing where it goes.
#pragma once

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/math/Vector3.h"

namespace Zaviz {

class PNode;

namespace Extra {

class PCharacterController {
public:
    PCharacterController() = default;
    virtual ~PCharacterController() = default;
    PCharacterController(const PCharacterController&) = delete;
    PCharacterController& operator=(const PCharacterController&) = delete;

    // Places the controlled object at the position, with the up and forward
    // directions.
    virtual void setFrame(const Vector3& position, const Vector3& up, const Vector3& forward) = 0;

    void setInputs(float forward, float backward, float right, float left)
    {
        m_forward = forward;
        m_backward = backward;
        m_right = right;
        m_left = left;
    }
    float getForward() const { return m_forward; }
    float getBackward() const { return m_backward; }
    float getRight() const { return m_right; }
    float getLeft() const { return m_left; }

protected:
    float m_forward = 0.0f;
    float m_backward = 0.0f;
    float m_right = 0.0f;
    float m_left = 0.0f;
};

// Forward is away from the camera along the ground (the node's up axis
// removed), right is up x forward.
class PCameraRelativeCharacterController : public PCharacterController {
public:
    // Speed gained per frame by a full input, and the share kept each frame.
    static constexpr float kForwardAcceleration = 7.0f;
    static constexpr float kSideAcceleration = 5.0f;
    static constexpr float kDamping = 0.8f;
    // Moves this short or shorter are not made.
    static constexpr float kDeadZone = 0.01f;

    explicit PCameraRelativeCharacterController(PNode* node) : m_node(node) {}

    // The node's local matrix columns become (unit up x forward), up,
    // forward and the position.
    void setFrame(const Vector3& position, const Vector3& up, const Vector3& forward) override;
    // setFrame with the node's own position and Y and Z axes; no velocity.
    void reset();
    // One frame of dt seconds with the camera at cameraPosition: 0, or 1
    // without a node.
    PResult update(float dt, const Vector3& cameraPosition);

    PNode* getNode() const { return m_node; }
    const Vector3& getVelocity() const { return m_velocity; }
    float getForwardSpeed() const { return m_forwardSpeed; }
    float getSideSpeed() const { return m_sideSpeed; }

private:
    PNode* m_node;
    Vector3 m_velocity = Vector3::constructSplat(0.0f);
    float m_forwardSpeed = 0.0f;
    float m_sideSpeed = 0.0f;
};

} // namespace Extra

} // namespace Zaviz
