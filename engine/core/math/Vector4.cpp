/*
 * Takes the square root of lengthSqrVector4, so w counts too.
 */
#include "engine/core/math/Vector4.h"

#include <cmath>

float lengthVector4(const Vector4& v)
{
    return sqrtf(lengthSqrVector4(v));
}
