// Three-component single-precision vectors and points. Both share the 16-byte
// aligned layout of Vector4 (the fourth float is unused), so that every vector
// type of the engine has one layout.
#pragma once

#include <cstdint>

struct alignas(16) Vector3 {
    float x;
    float y;
    float z;
    float unused;

    static Vector3 constructXYZ(float x, float y, float z) { return Vector3{x, y, z, 0.0f}; }
    static Vector3 constructSplat(float value) { return Vector3{value, value, value, 0.0f}; }
    static Vector3 unitX() { return constructXYZ(1.0f, 0.0f, 0.0f); }
    static Vector3 unitY() { return constructXYZ(0.0f, 1.0f, 0.0f); }
    static Vector3 unitZ() { return constructXYZ(0.0f, 0.0f, 1.0f); }

    // Copies x, y and z.
    Vector3& assign(const Vector3& other)
    {
        x = other.x;
        y = other.y;
        z = other.z;
        return *this;
    }

    static Vector3 add(const Vector3& a, const Vector3& b)
    {
        return constructXYZ(a.x + b.x, a.y + b.y, a.z + b.z);
    }
    // a - b
    static Vector3 sub(const Vector3& a, const Vector3& b)
    {
        return constructXYZ(a.x - b.x, a.y - b.y, a.z - b.z);
    }
    static Vector3 scale(const Vector3& v, float s) { return constructXYZ(v.x * s, v.y * s, v.z * s); }
    static Vector3 negate(const Vector3& v) { return constructXYZ(-v.x, -v.y, -v.z); }

    float minComponent() const;
    float maxComponent() const;
};

// A position: widened to four components it gets w = 1, so transforms apply
// their translation to it.
struct alignas(16) Point3 {
    float x;
    float y;
    float z;
    float unused;

    static Point3 constructXYZ(float x, float y, float z) { return Point3{x, y, z, 0.0f}; }
    // The point moved by v.
    static Point3 add(const Point3& p, const Vector3& v)
    {
        return constructXYZ(p.x + v.x, p.y + v.y, p.z + v.z);
    }
};

static_assert(sizeof(Vector3) == 16 && alignof(Vector3) == 16, "Vector3 has the Vector4 layout");
static_assert(sizeof(Point3) == 16 && alignof(Point3) == 16, "Point3 has the Vector4 layout");

inline float dotVector3(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector3 crossVector3(const Vector3& a, const Vector3& b)
{
    return Vector3::constructXYZ(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline Vector3 scaleVector3(float s, const Vector3& v)
{
    return Vector3::scale(v, s);
}

// Per component: b's value unless a's is strictly smaller (minimum) or
// strictly greater (maximum), so a NaN in either takes b's value.
Vector3 minPerElement(const Vector3& a, const Vector3& b);
Vector3 maxPerElement(const Vector3& a, const Vector3& b);

inline int32_t minInt(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

// x² + y² + z², no square root.
inline float lengthSqrVector3(const Vector3& v)
{
    return dotVector3(v, v);
}
float lengthVector3(const Vector3& v);
// v scaled to unit length; the zero vector stays the zero vector.
Vector3 normalizeVector3(const Vector3& v);

// Exact equality of x, y and z.
inline bool Vector3Equal(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
