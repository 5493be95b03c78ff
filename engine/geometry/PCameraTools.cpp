/*
 * Moves nodes by composing a new world matrix and handing it to storeWorldMatrix, which writes
 * both the local and the world matrix, so that the next move starts from the result of the last.
 * Turns are multiplied onto the left of the current matrix, about axes read from its columns
 * before the turn. SetNodeLookAt instead writes the local transform and has the world matrix
 * recomputed. The unprojection functions touch no node and all end in unprojectPoint4. frameBox is
 * built from the moves: it places the camera, dollies it, measures the projected corners and
 * dollies again.
 */
#include "engine/geometry/PCameraTools.h"

#include <cmath>

#include "engine/core/database/PDatabase.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PCameraNode.h"

namespace Zaviz {

namespace {

constexpr float kFloatMax = 3.4028235e38f;

Matrix4 translation(const Vector3& offset)
{
    Matrix4 matrix = Matrix4::constructIdentity();
    matrix.setTranslation(offset);
    return matrix;
}

// Stores the new world matrix: the local matrix becomes the parent's
// affine inverse times it (the matrix itself for a root).
void storeWorldMatrix(PNode* node, const Matrix4& world)
{
    // The parent's world matrix is read as it stands, so it must be current before a move;
    // otherwise the local matrix is made relative to an old place.
    const PNode* parent = node->getParent();
    node->setLocalTransform(parent ? Matrix4::multiplyAffine(affineInverse(parent->getWorldMatrix()), world)
                                   : world);
    // Written directly, so that the position can be read back without an updateWorldMatrix in
    // between, as frameBox does after each step.
    node->setWorldMatrix(world);
}

// The eight corners of the box.
void boxCorners(const Vector3& minimum, const Vector3& maximum, Vector3 corners[8])
{
    // Bits 0, 1 and 2 of the index choose the maximum on x, y and z: corner 5 (binary 101) is
    // (maximum.x, minimum.y, maximum.z).
    for (uint32_t i = 0; i < 8; ++i)
        corners[i] = Vector3::constructXYZ((i & 1) ? maximum.x : minimum.x, (i & 2) ? maximum.y : minimum.y,
                                           (i & 4) ? maximum.z : minimum.z);
}

} // namespace

bool unprojectPoint4(const Vector4& point, const Matrix4& a, const Matrix4& b, Vector3* out)
{
    Matrix4 inverse = Matrix4::constructIdentity();
    if (!invertMatrix44(&inverse, multiplyMatrix4ByAffine(b, a)))
        return false;
    const Vector4 result = inverse.multiplyVector4(point);
    // A result with w = 0 is a direction without a finite position, so there is nothing to divide
    // by.
    if (result.w == 0.0f)
        return false;
    // A null out is accepted: the caller then learns only whether the point can be unprojected.
    if (out) {
        const float reciprocal = 1.0f / result.w;
        *out = Vector3::constructXYZ(result.x * reciprocal, result.y * reciprocal, result.z * reciprocal);
    }
    return true;
}

bool unprojectPoint3(const Vector3& point, const Matrix4& a, const Matrix4& b, Vector3* out)
{
    return unprojectPoint4(Vector4::constructFromVector3W(point, 1.0f), a, b, out);
}

bool unprojectScreenPoint(float x, float y, float depth, const Matrix4& a, const Matrix4& b,
                          const PViewport* viewport, Vector3* out)
{
    if (!viewport || viewport->width <= 0 || viewport->height <= 0)
        return false;
    // Maps the viewport's span to -1..1: with x = 0 and width = 800, a position of 200 gives 2 *
    // 200 / 800 - 1 = -0.5. The y below is not flipped, so viewport->y itself lands at -1.
    const float nx = 2.0f * (x - float(viewport->x)) / float(viewport->width) - 1.0f;
    const float ny = 2.0f * (y - float(viewport->y)) / float(viewport->height) - 1.0f;
    const float nz = 2.0f * depth - 1.0f;
    return unprojectPoint4(Vector4::constructXYZW(nx, ny, nz, 1.0f), a, b, out);
}

bool SetNodeLookAt(PNode* node, const Vector3& eye, const Vector3& target, const Vector3& up)
{
    if (!node)
        return false;
    // Points from the target to the eye, because the node looks along -Z and this becomes its +Z
    // column.
    const Vector3 back = normalizeVector3(Vector3::sub(eye, target));
    const Vector3 side = normalizeVector3(crossVector3(up, back));
    // Written as a negated "greater than" so that NaN lengths are refused along with zero ones,
    // before the node is touched.
    if (!(lengthSqrVector3(back) > 0.0f) || !(lengthSqrVector3(side) > 0.0f))
        return false;
    // Already of unit length, since back and side are perpendicular unit vectors. Eye (0, 0, 5),
    // target at the origin and up (0, 1, 0) give back (0, 0, 1), side (1, 0, 0) and upright (0, 1,
    // 0).
    const Vector3 upright = crossVector3(back, side);
    // Goes in as the local transform without a parent inverse, so eye, target and up are read in
    // the parent's space.
    node->setLocalTransform(
        Matrix4::constructFromAffineColumns(side, upright, back, Point3::constructXYZ(eye.x, eye.y, eye.z)));
    node->updateWorldMatrix();
    return true;
}

namespace Extra {

PResult rotateCamera(PNode* node, float a, float b)
{
    if (!node)
        return P_NULL_POINTER;
    const Matrix4& world = node->getWorldMatrix();
    Matrix4 rotation = world;
    // Without its translation the matrix turns in place; the position is put back as the leftmost
    // factor below.
    rotation.setCol3(Vector4::unitW());
    const Matrix4 position = translation(world.getTranslation());
    const Vector3 up = node->getDatabase() ? node->getDatabase()->getUp() : Vector3::unitY();
    const Matrix4 aboutUp = Matrix4::constructRotation(a, normalizeVector3(up));
    const Matrix4 aboutX = Matrix4::constructRotation(b, normalizeVector3(world.getCol0().getXYZ()));
    // Read from the right: the old orientation is tilted about its current X axis, then turned
    // about up. In this order the tilted X axis is carried round by the turn and gains no roll
    // against up.
    const Matrix4 turned = Matrix4::multiplyAffine(
        Matrix4::multiplyAffine(Matrix4::multiplyAffine(position, aboutUp), aboutX), rotation);
    storeWorldMatrix(node, turned);
    return P_OK;
}

PResult orbitCamera(PNode* node, const Vector3& centre, const Vector3& axis, float a, float b)
{
    if (!node)
        return P_NULL_POINTER;
    const Matrix4& world = node->getWorldMatrix();
    const Matrix4 aboutAxis = Matrix4::constructRotation(a, normalizeVector3(axis));
    const Matrix4 aboutX = Matrix4::constructRotation(b, normalizeVector3(world.getCol0().getXYZ()));
    // The rightmost factor, added last, brings the centre to the origin; both turns happen there
    // and this translation moves everything back, so the centre itself stays fixed.
    Matrix4 orbit = Matrix4::multiplyAffine(translation(centre), aboutAxis);
    orbit = Matrix4::multiplyAffine(orbit, aboutX);
    orbit = Matrix4::multiplyAffine(orbit, translation(Vector3::negate(centre)));
    storeWorldMatrix(node, Matrix4::multiplyAffine(orbit, world));
    return P_OK;
}

PResult orbitCameraAboutUp(PNode* node, const Vector3& centre, float a, float b)
{
    if (!node)
        return P_NULL_POINTER;
    return orbitCamera(node, centre, node->getWorldMatrix().getCol1().getXYZ(), a, b);
}

PResult dollyCamera(PNode* node, float distance)
{
    if (!node)
        return P_NULL_POINTER;
    Matrix4 world = node->getWorldMatrix();
    // A positive distance moves a camera backwards, away from what it looks at. The step is
    // measured in lengths of column 2, so a scaled node moves further or less far.
    world.setTranslation(
        Vector3::add(world.getTranslation(), Vector3::scale(world.getCol2().getXYZ(), distance)));
    storeWorldMatrix(node, world);
    return P_OK;
}

PResult panCamera(PNode* node, float x, float y)
{
    if (!node)
        return P_NULL_POINTER;
    Matrix4 world = node->getWorldMatrix();
    const Vector3 offset = Vector3::add(Vector3::scale(world.getCol0().getXYZ(), x),
                                        Vector3::scale(world.getCol1().getXYZ(), y));
    world.setTranslation(Vector3::add(world.getTranslation(), offset));
    storeWorldMatrix(node, world);
    return P_OK;
}

PResult rotateCameraEntry(PNode* node, float a, float b)
{
    return rotateCamera(node, a, b);
}

PResult orbitCameraEntry(PNode* node, const Vector3& centre, float a, float b)
{
    return orbitCameraAboutUp(node, centre, a, b);
}

PResult dollyCameraEntry(PNode* node, float distance)
{
    return dollyCamera(node, distance);
}

PResult panCameraEntry(PNode* node, float x, float y)
{
    return panCamera(node, x, y);
}

PResult zoomOrthographicCamera(PCameraNode* camera, float factor)
{
    if (!camera)
        return P_NULL_POINTER;
    if (camera->isPerspective())
        return P_INVALID_ARGUMENT;
    float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
    camera->getOrthographicExtents(&left, &right, &bottom, &top);
    const float cx = (left + right) * 0.5f;
    const float cy = (bottom + top) * 0.5f;
    // With left = 0, right = 4 and factor 0.5 the centre is 2 and the new extents are -1 and 5. A
    // factor of -1 collapses both sides onto the centre.
    return camera->setOrthographicExtents(left - (cx - left) * factor, right + (right - cx) * factor,
                                          bottom - (cy - bottom) * factor, top + (top - cy) * factor);
}

PResult frameBox(PCameraNode* camera, const Vector3& minimum, const Vector3& maximum)
{
    if (!camera)
        return P_NULL_POINTER;
    if (!camera->isPerspective())
        return P_INVALID_ARGUMENT;
    // Cameras look along their -Z axis: distances in front of the camera
    // are measured along forward = -column 2, and a dolly by d moves the
    // camera d backwards.
    camera->updateWorldMatrix();
    const Vector3 centre = Vector3::scale(Vector3::add(minimum, maximum), 0.5f);
    // Serves as a length that covers the box from any direction. Distances along forward are true
    // lengths only while column 2 has unit length.
    const float diagonal = lengthVector3(Vector3::sub(maximum, minimum));
    const Vector3 forward = Vector3::negate(camera->getWorldMatrix().getCol2().getXYZ());
    Matrix4 world = camera->getWorldMatrix();
    world.setTranslation(Vector3::sub(centre, Vector3::scale(forward, diagonal)));
    storeWorldMatrix(camera, world);
    Vector3 position = camera->getWorldMatrix().getTranslation();

    // The nearest corner is put one diagonal beyond the near plane.
    Vector3 corners[8];
    boxCorners(minimum, maximum, corners);
    // Starts above any finite distance, so the first corner measured replaces it.
    float nearest = kFloatMax;
    for (const Vector3& corner : corners) {
        const float ahead = dotVector3(Vector3::sub(corner, position), forward);
        if (ahead < nearest)
            nearest = ahead;
    }
    const float nearPlane = camera->getNearPlane();
    // For a box from -1 to 1 on each axis, seen along -Z with a near plane of 0.1, the diagonal is
    // about 3.46 and the nearest corner is 2.46 ahead. The dolly is then +1.1, backwards, which
    // leaves that corner 3.56 ahead.
    dollyCameraEntry(camera, -(nearest - (diagonal + nearPlane)));
    // The corners below are projected with this matrix, so it has to follow the dolly first.
    camera->updateViewProjection();
    position = camera->getWorldMatrix().getTranslation();

    // The corner that lands farthest from the screen's centre, and its
    // distance beyond the near plane: the camera moves forward by the share
    // of that distance the corner leaves unused on screen (back when the
    // corner lies outside).
    float extent = 0.0f;
    float distance = 0.0f;
    for (const Vector3& corner : corners) {
        Vector4 projected =
            camera->getViewProjection().multiplyVector4(Vector4::constructFromVector3W(corner, 1.0f));
        if (std::fabs(projected.w) > 1.1920929e-7f)
            projected = Vector4::constructXYZW(projected.x / projected.w, projected.y / projected.w,
                                               projected.z / projected.w, 1.0f);
        const float h = std::fmax(std::fabs(projected.x), std::fabs(projected.y));
        if (h > extent) {
            distance = dotVector3(Vector3::sub(corner, position), forward) - nearPlane;
            extent = h;
        }
    }
    // An extent of 0.5 at distance 4 moves the camera 2 forward; 1.5 moves it 2 back. The measured
    // corner keeps extent * distance beyond the near plane, so it does not cross it. An extent of
    // 0, as for a box that is one point on the view axis, needs no move.
    if (extent > 0.0f)
        dollyCameraEntry(camera, -(1.0f - extent) * distance);
    camera->updateViewProjection();
    return P_OK;
}

} // namespace Extra

} // namespace Zaviz
