/*
 * Computes automatic, light and camera shader parameter values from a type code and the scene
 * objects it refers to. The functions keep no state: they test the code, read planes or matrices
 * from the light, camera or node, and return a float or write the result through out. The
 * object-space light and eye functions handle two codes of their own and pass the rest to the
 * world-space versions. Unhandled codes still write zeros, so out never keeps an old value.
 */
#include "engine/render/shader/PShaderParameterMath.h"

#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"

namespace Zaviz {

namespace {

const Vector4 kZeroVector = Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 0.0f);
const Matrix4 kZeroMatrix = Matrix4::constructSplat(0.0f);

// Parameter type codes of the automatic and light classes.
enum : int32_t {
    // These numbers must agree with the name table in PShaderParameterType.cpp, which maps names
    // to the same codes. Codes 30 to 34 are absent here, so transformParameter gives the zero
    // matrix for them.
    kLightColor = 4,
    kLightAttenuation = 5,
    kLightInnerConeAngle = 6,
    kLightOuterConeAngle = 7,
    kLightDirectionOS = 8,
    kLightPositionOS = 9,
    kLightDirectionWS = 10,
    kLightPositionWS = 11,
    kLightDirectionCS = 12,
    kLightPositionCS = 13,
    kEyeDirectionOS = 14,
    kEyePositionOS = 15,
    kEyeDirectionWS = 16,
    kEyePositionWS = 17,
    kModel = 18,
    kModelView = 19,
    kModelViewProj = 20,
    kModelI = 21,
    kModelViewI = 22,
    kModelViewProjI = 23,
    kModelIT = 24,
    kModelViewIT = 25,
    kModelViewProjIT = 26,
    kModelT = 27,
    kModelViewT = 28,
    kModelViewProjT = 29,
    kCameraNear = 35,
    kCameraFar = 36,
    kCameraNearFar = 37,
    kCameraFarMinusNear = 38,
    kCameraFarMinusNearI = 39,
    kBoneCount = 48,
    kCameraPackedData = 52,
};

Vector4 splat(float value)
{
    return Vector4::constructXYZW(value, value, value, value);
}

Matrix4 inverted(const Matrix4& m)
{
    Matrix4 result = Matrix4::defaultConstruct();
    invertMatrix44(&result, m);
    return result;
}

} // namespace

float cameraScalarParameter(int32_t type, const PCameraNode* camera)
{
    // Both planes are read before the code is looked at, so the camera must not be null even for
    // codes that return 0.
    const float nearPlane = camera->getNearPlane();
    const float farPlane = camera->getFarPlane();
    switch (type) {
    case kCameraNear:
        return nearPlane;
    case kCameraFar:
        return farPlane;
    case kCameraNearFar:
        return nearPlane * farPlane;
    case kCameraFarMinusNear:
        return farPlane - nearPlane;
    case kCameraFarMinusNearI:
        // Near 1 and far 101 give 1 / 100 = 0.01. The planes must differ, since equal ones divide
        // by zero.
        return 1.0f / (farPlane - nearPlane);
    default:
        return 0.0f;
    }
}

void cameraPackedDataParameter(int32_t type, const PCameraNode* camera, Vector4* out)
{
    // Other codes leave before the camera is touched. For 52, near 2 and far 10 are packed as (2,
    // 10, 20, 8).
    if (type != kCameraPackedData) {
        *out = kZeroVector;
        return;
    }
    const float nearPlane = camera->getNearPlane();
    const float farPlane = camera->getFarPlane();
    *out = Vector4::constructXYZW(nearPlane, farPlane, nearPlane * farPlane, farPlane - nearPlane);
}

float boneCountParameter(int32_t type, uint32_t matrixCount)
{
    return type == kBoneCount ? static_cast<float>(matrixCount) : 0.0f;
}

void lightParameter(int32_t type, const PLightNode* light, const PCameraNode* camera, Vector4* out)
{
    // The light is read for every code, so it must not be null; the camera is used only for codes
    // 12 and 13.
    const Matrix4& world = light->getWorldMatrix();
    switch (type) {
    case kLightColor:
        *out = light->getColor();
        return;
    case kLightAttenuation:
        *out = Vector4::constructFromVector3(light->getAttenuation());
        return;
    case kLightInnerConeAngle:
        *out = splat(light->getInnerConeAngle());
        return;
    case kLightOuterConeAngle:
        *out = splat(light->getOuterConeAngle());
        return;
    case kLightDirectionWS:
        *out = world.getCol2();
        return;
    case kLightPositionWS:
        *out = world.getCol3();
        return;
    // Column 2 of an affine world matrix has w 0, so the view's translation drops out and the
    // direction is only turned; column 3 in the next case has w 1 and is moved as a point.
    case kLightDirectionCS:
        *out = camera->getView().multiplyVector4(world.getCol2());
        return;
    case kLightPositionCS:
        *out = camera->getView().multiplyVector4(world.getCol3());
        return;
    default:
        *out = kZeroVector;
        return;
    }
}

// The node's inverse world matrix takes the light's world columns into the node's space. The
// result is not normalised, so a scaled node also changes the length of the direction.
void lightObjectSpaceParameter(int32_t type, const PLightNode* light, const PCameraNode* camera,
                               const PVisibleRenderNode* node, Vector4* out)
{
    const Matrix4& world = light->getWorldMatrix();
    switch (type) {
    case kLightDirectionOS:
        *out = node->getInverseWorldMatrix().multiplyVector4(world.getCol2());
        return;
    case kLightPositionOS:
        *out = node->getInverseWorldMatrix().multiplyVector4(world.getCol3());
        return;
    default:
        lightParameter(type, light, camera, out);
        return;
    }
}

void eyeParameter(int32_t type, const PCameraNode* camera, Vector4* out)
{
    switch (type) {
    case kEyeDirectionWS:
        *out = camera->getWorldMatrix().getCol2();
        return;
    case kEyePositionWS:
        *out = camera->getWorldMatrix().getCol3();
        return;
    default:
        *out = kZeroVector;
        return;
    }
}

void eyeObjectSpaceParameter(int32_t type, const PCameraNode* camera, const PVisibleRenderNode* node,
                             Vector4* out)
{
    switch (type) {
    case kEyeDirectionOS:
        *out = node->getInverseWorldMatrix().multiplyVector4(camera->getWorldMatrix().getCol2());
        return;
    case kEyePositionOS:
        *out = node->getInverseWorldMatrix().multiplyVector4(camera->getWorldMatrix().getCol3());
        return;
    default:
        eyeParameter(type, camera, out);
        return;
    }
}

void transformParameter(int32_t type, const PCameraNode* camera, const PVisibleRenderNode* node, Matrix4* out)
{
    // Both node matrices are fetched whatever the code, so the node must not be null. Codes 18,
    // 21, 24 and 27 never touch the camera; the other handled codes need it.
    const Matrix4& world = node->getWorldMatrix();
    const Matrix4& inverseWorld = node->getInverseWorldMatrix();
    switch (type) {
    case kModel:
        *out = world;
        return;
    case kModelView:
        *out = multiplyMatrix4ByAffine(camera->getView(), world);
        return;
    case kModelViewProj:
        *out = multiplyMatrix4ByAffine(camera->getViewProjection(), world);
        return;
    case kModelI:
        *out = inverseWorld;
        return;
    // The inverse of view x world is inverse world x inverse view, and the camera's world matrix
    // serves as the inverse view, so nothing has to be inverted here.
    case kModelViewI:
        *out = multiplyMatrix4ByAffine(inverseWorld, camera->getWorldMatrix());
        return;
    // The product contains a projection, so it is inverted as a whole on each call instead of
    // being built from ready inverses.
    case kModelViewProjI:
        *out = inverted(multiplyMatrix4ByAffine(camera->getViewProjection(), world));
        return;
    // The inverse transpose keeps normals perpendicular to their surface when the node is scaled
    // unevenly.
    case kModelIT:
        *out = transposeMatrix4(inverseWorld);
        return;
    case kModelViewIT:
        *out = transposeMatrix4(multiplyMatrix4ByAffine(inverseWorld, camera->getWorldMatrix()));
        return;
    case kModelViewProjIT:
        *out = transposeMatrix4(inverted(multiplyMatrix4ByAffine(camera->getViewProjection(), world)));
        return;
    case kModelT:
        *out = transposeMatrix4(world);
        return;
    case kModelViewT:
        *out = transposeMatrix4(multiplyMatrix4ByAffine(camera->getView(), world));
        return;
    case kModelViewProjT:
        *out = transposeMatrix4(multiplyMatrix4ByAffine(camera->getViewProjection(), world));
        return;
    default:
        *out = kZeroMatrix;
        return;
    }
}

} // namespace Zaviz
