/*
 * Steers a node from four directional inputs, relative to where the camera stands. update turns
 * the inputs into two damped speeds that persist between calls, steps the node along the ground
 * and turns it to face its movement through setFrame, which reset also uses to rebuild the axes.
 */
#include "engine/geometry/PCharacterController.h"

#include "engine/core/scene/PNode.h"

namespace Zaviz {

namespace Extra {

void PCameraRelativeCharacterController::setFrame(const Vector3& position, const Vector3& up,
                                                  const Vector3& forward)
{
    if (!m_node)
        return;
    const Vector3 side = normalizeVector3(crossVector3(up, forward));
    m_node->setLocalTransform(Matrix4::constructFromAffineColumns(
        side, up, forward, Point3::constructXYZ(position.x, position.y, position.z)));
}

void PCameraRelativeCharacterController::reset()
{
    if (!m_node)
        return;
    const Matrix4& local = m_node->getLocalTransform();
    setFrame(local.getTranslation(), local.getCol1().getXYZ(), local.getCol2().getXYZ());
    m_velocity = Vector3::constructSplat(0.0f);
}

PResult PCameraRelativeCharacterController::update(float dt, const Vector3& cameraPosition)
{
    if (!m_node)
        return P_NULL_POINTER;
    // The position is local, so cameraPosition has to be given in the space of the node's parent.
    const Matrix4& local = m_node->getLocalTransform();
    const Vector3 position = local.getTranslation();
    const Vector3 up = local.getCol1().getXYZ();
    // Forward as seen from the camera, along the ground.
    Vector3 ahead = Vector3::sub(position, cameraPosition);
    const float upLengthSqr = lengthSqrVector3(up);
    // Dividing by the squared length allows an up of any length: up (0, 2, 0) and ahead (3, 4, 0)
    // give 8 / 4 = 2 and leave (3, 0, 0).
    if (upLengthSqr > 0.0f)
        ahead = Vector3::sub(ahead, Vector3::scale(up, dotVector3(ahead, up) / upLengthSqr));
    ahead = normalizeVector3(ahead);
    const Vector3 side = normalizeVector3(crossVector3(up, ahead));

    // Input and damping act once per call; dt scales only the step below.
    m_forwardSpeed = (m_forwardSpeed + (m_forward - m_backward) * kForwardAcceleration) * kDamping;
    m_sideSpeed = (m_sideSpeed + (m_right - m_left) * kSideAcceleration) * kDamping;
    m_velocity = Vector3::constructSplat(0.0f);

    const Vector3 move =
        Vector3::add(Vector3::scale(ahead, dt * m_forwardSpeed), Vector3::scale(side, dt * m_sideSpeed));
    // Too short a step gives no reliable facing, so the node keeps its frame and the velocity
    // stays zero.
    if (lengthVector3(move) <= kDeadZone)
        return P_OK;
    const Vector3 target = Vector3::add(position, move);
    setFrame(target, Vector3::unitY(), normalizeVector3(move));
    if (dt != 0.0f)
        m_velocity = Vector3::scale(Vector3::sub(target, position), 1.0f / dt);
    return P_OK;
}

} // namespace Extra

} // namespace Zaviz
