#include "engine/core/math/Vector3.h"

#include <cmath>

float Vector3::minComponent() const
{
    float least = x < y ? x : y;
    return least < z ? least : z;
}

float Vector3::maxComponent() const
{
    float most = x > y ? x : y;
    return most > z ? most : z;
}

Vector3 minPerElement(const Vector3& a, const Vector3& b)
{
    return Vector3::constructXYZ(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}

Vector3 maxPerElement(const Vector3& a, const Vector3& b)
{
    return Vector3::constructXYZ(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

float lengthVector3(const Vector3& v)
{
    return sqrtf(lengthSqrVector3(v));
}

Vector3 normalizeVector3(const Vector3& v)
{
    // A zero vector has no direction: scaling it by 1/0 would spread NaN
    // through every transform built from it.
    const float length = lengthVector3(v);
    if (length == 0.0f)
        return Vector3::constructSplat(0.0f);
    return Vector3::scale(v, 1.0f / length);
}
