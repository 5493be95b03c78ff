// Camera tools of the engine: moving a camera node (or any node) by turns
// about its own axes, orbits about a point, dollies and pans; turning a
// screen position and depth back into world space; zooming an orthographic
// camera and framing a box with a perspective one. A move computes the new
// world matrix and stores it, the local matrix made relative to the parent.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/math/Matrix4.h"

namespace Zaviz {

class PCameraNode;
class PNode;

// A viewport in pixels.
struct PViewport {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The world point under a screen position: clip x and y through the
// viewport's origin and size, clip depth 2 * depth - 1 (0 the near plane, 1
// the far plane), then back through the inverse of B x A (A the view, taken
// as affine; B the projection). False, and nothing written, without a
// viewport, for a viewport without area, a singular B x A, or a point that
// lands at w = 0.
bool unprojectScreenPoint(float x, float y, float depth, const Matrix4& a, const Matrix4& b,
                          const PViewport* viewport, Vector3* out);
// (inverse of B x A) applied to the point, divided by its w: false, and
// nothing written, for a singular B x A or w = 0.
bool unprojectPoint4(const Vector4& point, const Matrix4& a, const Matrix4& b, Vector3* out);
// The same for the point (x, y, z, 1).
bool unprojectPoint3(const Vector3& point, const Matrix4& a, const Matrix4& b, Vector3* out);

// Sets the node's local transform so that it stands at the eye, looks at
// the target along its -Z axis (as cameras look) and has its Y axis towards
// up, then brings its world matrix up to date: false, the node unchanged,
// for a null node, an eye at the target or an up along the view.
bool SetNodeLookAt(PNode* node, const Vector3& eye, const Vector3& target, const Vector3& up);

namespace Extra {

// Each move answers 0, or 1 for a null node.
// Turns the node about the database's up vector by a and about its own X
// axis by b (radians), its position kept.
PResult rotateCamera(PNode* node, float a, float b);
// Turns the node about the centre: by a about the axis, then by b about the
// node's own X axis.
PResult orbitCamera(PNode* node, const Vector3& centre, const Vector3& axis, float a, float b);
// orbitCamera about the node's own Y axis.
PResult orbitCameraAboutUp(PNode* node, const Vector3& centre, float a, float b);
// Moves the node along its own Z axis.
PResult dollyCamera(PNode* node, float distance);
// Moves the node along its own X axis by x and its own Y axis by y.
PResult panCamera(PNode* node, float x, float y);

// The entries the engine framework's interactive camera control calls.
PResult rotateCameraEntry(PNode* node, float a, float b);
PResult orbitCameraEntry(PNode* node, const Vector3& centre, float a, float b);
PResult dollyCameraEntry(PNode* node, float distance);
PResult panCameraEntry(PNode* node, float x, float y);

// Grows (factor > 0) or shrinks the orthographic extents about their centre
// by factor times each side's distance from it: 1 null camera, 5 for a
// perspective camera, or the camera's refusal of the new extents.
PResult zoomOrthographicCamera(PCameraNode* camera, float factor);
// Moves a perspective camera along its own Z axis so that the box fills
// the view: 1 null camera, 5 for an orthographic camera.
PResult frameBox(PCameraNode* camera, const Vector3& minimum, const Vector3& maximum);

} // namespace Extra

} // namespace Zaviz
