// Four-component single-precision vectors, also used for RGBA colours.
#pragma once

#include "engine/core/math/Vector3.h"

// The members must stay in the order x, y, z, w: elementPointer and getElem reach a component by
// counting floats from x.
struct alignas(16) Vector4 {
    float x;
    float y;
    float z;
    float w;

    static Vector4 constructXYZW(float x, float y, float z, float w) { return Vector4{x, y, z, w}; }
    static Vector4 unitX() { return Vector4{1.0f, 0.0f, 0.0f, 0.0f}; }
    static Vector4 unitY() { return Vector4{0.0f, 1.0f, 0.0f, 0.0f}; }
    static Vector4 unitZ() { return Vector4{0.0f, 0.0f, 1.0f, 0.0f}; }
    static Vector4 unitW() { return Vector4{0.0f, 0.0f, 0.0f, 1.0f}; }
    // (v, 0): a direction.
    static Vector4 constructFromVector3(const Vector3& v) { return Vector4{v.x, v.y, v.z, 0.0f}; }
    // (p, 1): a position.
    static Vector4 constructFromPoint3(const Point3& p) { return Vector4{p.x, p.y, p.z, 1.0f}; }
    static Vector4 constructFromVector3W(const Vector3& v, float w) { return Vector4{v.x, v.y, v.z, w}; }

    // Drops w without dividing by it, so a vector with w other than 0 or 1 isn't projected.
    Vector3 getXYZ() const { return Vector3::constructXYZ(x, y, z); }
    // Sets x, y and z; w is kept.
    void setXYZ(const Vector3& v)
    {
        x = v.x;
        y = v.y;
        z = v.z;
    }
    void setW(float value) { w = value; }
    // Address of component 0..3.
    float* elementPointer(int index) { return &x + index; }
    // The index isn't checked: it must be 0..3, with 3 giving w.
    float getElem(int index) const { return (&x)[index]; }
    Vector4& assign(const Vector4& other)
    {
        *this = other;
        return *this;
    }

    // w changes sign too, so a position (w = 1) comes out with w = -1.
    static Vector4 negate(const Vector4& v) { return Vector4{-v.x, -v.y, -v.z, -v.w}; }
    // a - b
    static Vector4 subtract(const Vector4& a, const Vector4& b)
    {
        // w is subtracted as well: two positions give 1 - 1 = 0, hence a direction.
        return Vector4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    }
};

static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 16, "Vector4 is four packed floats");

// Includes w: the position (1, 2, 2, 1) gives 1 + 4 + 4 + 1 = 10, where its xyz part alone gives
// 9.
inline float lengthSqrVector4(const Vector4& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
}
float lengthVector4(const Vector4& v);
