// A 4 x 4 single-precision matrix of four Vector4 columns, for column vectors
// (a transform applied to v is M × v); column 3 holds the translation. The
// scene file's TRANSFORM attribute stores the 16 floats column by column.
#pragma once

#include "engine/core/math/Vector4.h"

struct AffineTransform;

struct Matrix4 {
    Vector4 col[4];

    // The columns are left undefined.
    static Matrix4 defaultConstruct() { return Matrix4(); }
    static Matrix4 constructFromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2,
                                        const Vector4& c3);
    // Columns 0-2 from the vectors (w = 0), column 3 from the point (w = 1).
    static Matrix4 constructFromAffineColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2,
                                              const Point3& translation);
    static Matrix4 constructFromAffineTransform(const AffineTransform& transform);
    static Matrix4 constructIdentity();
    // All sixteen entries set to `value` (0 gives the zero matrix).
    static Matrix4 constructSplat(float value);
    static Matrix4 copyConstruct(const Matrix4& other) { return other; }
    // Rotations by `angle` radians about x, y, or a unit axis.
    static Matrix4 constructRotationX(float angle);
    static Matrix4 constructRotationY(float angle);
    static Matrix4 constructRotation(float angle, const Vector3& unitAxis);

    Matrix4& assign(const Matrix4& other)
    {
        *this = other;
        return *this;
    }
    Matrix4& copyFrom(const Matrix4& other) { return assign(other); }

    const Vector4& getCol0() const { return col[0]; }
    const Vector4& getCol1() const { return col[1]; }
    const Vector4& getCol2() const { return col[2]; }
    const Vector4& getCol3() const { return col[3]; }
    Vector4 getCol(int index) const { return col[index]; }
    Vector4* getColRef(int index) { return &col[index]; }
    void setCol0(const Vector4& v) { col[0] = v; }
    void setCol1(const Vector4& v) { col[1] = v; }
    void setCol2(const Vector4& v) { col[2] = v; }
    void setCol3(const Vector4& v) { col[3] = v; }
    Vector3 getTranslation() const { return col[3].getXYZ(); }
    // Sets x, y, z of column 3; its w is kept.
    void setTranslation(const Vector3& translation) { col[3].setXYZ(translation); }

    // The upper 3 × 3 part times v: no translation.
    Vector3 transformVector(const Vector3& v) const;
    // The upper 3 × 3 part times p, plus the translation.
    Vector3 transformPoint(const Point3& p) const;
    // col0·x + col1·y + col2·z, all four components.
    Vector4 multiplyVector3(const Vector3& v) const;
    // M × (p, 1), all four components.
    Vector4 multiplyPoint3(const Point3& p) const;
    // M × v
    Vector4 multiplyVector4(const Vector4& v) const;

    // A × B
    static Matrix4 multiply(const Matrix4& a, const Matrix4& b);
    // A × B with both taken as affine: their bottom rows are ignored and the
    // result's is (0, 0, 0, 1).
    static Matrix4 multiplyAffine(const Matrix4& a, const Matrix4& b);
    // Every element negated.
    static Matrix4 negate(const Matrix4& m);
};

static_assert(sizeof(Matrix4) == 64, "Matrix4 is sixteen packed floats");

// A × B with B taken as affine: its columns 0 to 2 are vectors, column 3 a
// point (B's bottom row is read as (0, 0, 0, 1)); A is used whole.
Matrix4 multiplyMatrix4ByAffine(const Matrix4& a, const Matrix4& b);
// The larger of two floats; the second when they are equal or unordered.
inline float maxFloat(float a, float b)
{
    return a > b ? a : b;
}
// The smaller of two floats; the second when they are equal or unordered.
inline float minFloat(float a, float b)
{
    return a < b ? a : b;
}

// The transpose: the rows of m become columns.
Matrix4 transposeMatrix4(const Matrix4& m);
// The inverse of m taken as affine (bottom row ignored), with the bottom row
// (0, 0, 0, 1). A singular m gives non-finite entries.
Matrix4 affineInverse(const Matrix4& m);
// The general inverse by cofactors into out; returns out. A singular m
// (determinant 0, or an inverse too large for floats) has none: out is
// then the identity and the answer null.
Matrix4* invertMatrix44(Matrix4* out, const Matrix4& m);
