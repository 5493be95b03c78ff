// Values of the automatic and light shader parameters, computed when a
// shader or render instance is bound: from the light a light value links to,
// the camera drawn with and the node being drawn. Codes a function does not
// handle give the zero vector, the zero matrix or 0.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"

namespace Zaviz {

class PCameraNode;
class PLightNode;
class PVisibleRenderNode;

// 35 near, 36 far, 37 near x far, 38 far - near, 39 1 / (far - near); 0 otherwise.
float cameraScalarParameter(int32_t type, const PCameraNode* camera);
// 52: (near, far, near x far, far - near); the zero vector otherwise.
void cameraPackedDataParameter(int32_t type, const PCameraNode* camera, Vector4* out);
// 48: the number of matrices of the drawn object's matrix array (its skin
// palette), as a float; 0 otherwise.
float boneCountParameter(int32_t type, uint32_t matrixCount);
// 4 colour, 5 attenuation, 6 and 7 cone angles, 10 and 11 the light's world
// direction and position, 12 and 13 the same in camera space; the object-space
// codes 8 and 9 and codes outside 4 to 13 give the zero vector.
void lightParameter(int32_t type, const PLightNode* light, const PCameraNode* camera, Vector4* out);
// 8 and 9 in the node's object space, other light codes as lightParameter.
void lightObjectSpaceParameter(int32_t type, const PLightNode* light, const PCameraNode* camera,
                               const PVisibleRenderNode* node, Vector4* out);
// 16 the camera's world direction (column 2), 17 its position (column 3).
void eyeParameter(int32_t type, const PCameraNode* camera, Vector4* out);
// 14 and 15 in the node's object space, other codes as eyeParameter.
void eyeObjectSpaceParameter(int32_t type, const PCameraNode* camera, const PVisibleRenderNode* node,
                             Vector4* out);
// 18 to 29: the model, model-view and model-view-projection matrices, their
// inverses, inverse transposes and transposes; the zero matrix otherwise.
void transformParameter(int32_t type, const PCameraNode* camera, const PVisibleRenderNode* node,
                        Matrix4* out);

} // namespace Zaviz
