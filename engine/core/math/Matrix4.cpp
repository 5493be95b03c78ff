/*
 * Builds, combines and inverts 4 x 4 matrices held as columns. The constructors end in
 * constructFromColumns, and a product transforms the columns of its right-hand matrix by the
 * left-hand one, so in A × B the effect of B comes first. The affine routines work on x, y, z and
 * assume or write the bottom row (0, 0, 0, 1), while multiplyVector4, multiply and invertMatrix44
 * use all sixteen entries. Passing a projection through a fully affine routine therefore loses its
 * bottom row.
 */
#include "engine/core/math/Matrix4.h"

#include <cmath>

#include "engine/core/math/AffineTransform.h"

Matrix4 Matrix4::constructFromColumns(const Vector4& c0, const Vector4& c1, const Vector4& c2,
                                      const Vector4& c3)
{
    return Matrix4{{c0, c1, c2, c3}};
}

Matrix4 Matrix4::constructFromAffineColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2,
                                            const Point3& translation)
{
    return constructFromColumns(Vector4::constructFromVector3(c0), Vector4::constructFromVector3(c1),
                                Vector4::constructFromVector3(c2), Vector4::constructFromPoint3(translation));
}

Matrix4 Matrix4::constructFromAffineTransform(const AffineTransform& transform)
{
    const Vector3& t = transform.col[3];
    // The translation is passed as a point, not a vector, so that column 3 gets w = 1; with w = 0
    // the matrix would no longer move points.
    return constructFromAffineColumns(transform.col[0], transform.col[1], transform.col[2],
                                      Point3::constructXYZ(t.x, t.y, t.z));
}

Matrix4 Matrix4::constructIdentity()
{
    return constructFromColumns(Vector4::unitX(), Vector4::unitY(), Vector4::unitZ(), Vector4::unitW());
}

Matrix4 Matrix4::constructSplat(float value)
{
    const Vector4 column{value, value, value, value};
    return constructFromColumns(column, column, column, column);
}

Matrix4 Matrix4::constructRotationX(float angle)
{
    const float c = cosf(angle);
    const float s = sinf(angle);
    return constructFromColumns(Vector4::unitX(), Vector4{0.0f, c, s, 0.0f}, Vector4{0.0f, -s, c, 0.0f},
                                Vector4::unitW());
}

Matrix4 Matrix4::constructRotationY(float angle)
{
    const float c = cosf(angle);
    const float s = sinf(angle);
    return constructFromColumns(Vector4{c, 0.0f, -s, 0.0f}, Vector4::unitY(), Vector4{s, 0.0f, c, 0.0f},
                                Vector4::unitW());
}

// The axis-angle formula: t times the products of the axis components, plus c on the diagonal,
// plus or minus s times the remaining component off it. For the axis (0, 0, 1) the first two
// columns become (c, s, 0) and (-s, c, 0). The axis is not normalised here; another length gives a
// matrix that is no rotation.
Matrix4 Matrix4::constructRotation(float angle, const Vector3& unitAxis)
{
    const float c = cosf(angle);
    const float s = sinf(angle);
    const float t = 1.0f - c;
    const float x = unitAxis.x;
    const float y = unitAxis.y;
    const float z = unitAxis.z;
    return constructFromColumns(Vector4{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f},
                                Vector4{t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f},
                                Vector4{t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f},
                                Vector4::unitW());
}

Vector3 Matrix4::transformVector(const Vector3& v) const
{
    return Vector3::constructXYZ(col[0].x * v.x + col[1].x * v.y + col[2].x * v.z,
                                 col[0].y * v.x + col[1].y * v.y + col[2].y * v.z,
                                 col[0].z * v.x + col[1].z * v.y + col[2].z * v.z);
}

// The bottom row is not read and nothing is divided by w, so a projection needs multiplyPoint3 and
// a division by the caller.
Vector3 Matrix4::transformPoint(const Point3& p) const
{
    const Vector3 linear = transformVector(Vector3::constructXYZ(p.x, p.y, p.z));
    return Vector3::add(linear, col[3].getXYZ());
}

Vector4 Matrix4::multiplyVector4(const Vector4& v) const
{
    return Vector4{col[0].x * v.x + col[1].x * v.y + col[2].x * v.z + col[3].x * v.w,
                   col[0].y * v.x + col[1].y * v.y + col[2].y * v.z + col[3].y * v.w,
                   col[0].z * v.x + col[1].z * v.y + col[2].z * v.z + col[3].z * v.w,
                   col[0].w * v.x + col[1].w * v.y + col[2].w * v.z + col[3].w * v.w};
}

Vector4 Matrix4::multiplyVector3(const Vector3& v) const
{
    // The vector is extended with w = 0, so column 3 drops out of the sum.
    return multiplyVector4(Vector4::constructFromVector3(v));
}

Vector4 Matrix4::multiplyPoint3(const Point3& p) const
{
    // The point is extended with w = 1, so column 3 is added once.
    return multiplyVector4(Vector4::constructFromPoint3(p));
}

Matrix4 Matrix4::multiply(const Matrix4& a, const Matrix4& b)
{
    return constructFromColumns(a.multiplyVector4(b.col[0]), a.multiplyVector4(b.col[1]),
                                a.multiplyVector4(b.col[2]), a.multiplyVector4(b.col[3]));
}

Matrix4 Matrix4::multiplyAffine(const Matrix4& a, const Matrix4& b)
{
    const Vector4& t = b.col[3];
    // The translation of b is a position in the space a maps from, so it passes through all of a:
    // if a doubles and then moves x by 1, and b moves x by 3, the result moves x by 2 · 3 + 1 = 7.
    const Vector3 translation = a.transformPoint(Point3::constructXYZ(t.x, t.y, t.z));
    return constructFromAffineColumns(a.transformVector(b.col[0].getXYZ()),
                                      a.transformVector(b.col[1].getXYZ()),
                                      a.transformVector(b.col[2].getXYZ()),
                                      Point3::constructXYZ(translation.x, translation.y, translation.z));
}

Matrix4 Matrix4::negate(const Matrix4& m)
{
    return constructFromColumns(Vector4::negate(m.col[0]), Vector4::negate(m.col[1]),
                                Vector4::negate(m.col[2]), Vector4::negate(m.col[3]));
}

// Fits a projection on the left and an affine transform on the right: the bottom row of a reaches
// the result, which multiplyAffine would replace by (0, 0, 0, 1).
Matrix4 multiplyMatrix4ByAffine(const Matrix4& a, const Matrix4& b)
{
    Matrix4 result;
    for (int column = 0; column < 3; ++column) {
        const Vector4& v = b.col[column];
        // The explicit 0 here, and the 1 for column 3, replace whatever w the columns of b hold.
        result.col[column] = a.multiplyVector4(Vector4::constructXYZW(v.x, v.y, v.z, 0.0f));
    }
    const Vector4& p = b.col[3];
    result.col[3] = a.multiplyVector4(Vector4::constructXYZW(p.x, p.y, p.z, 1.0f));
    return result;
}

Matrix4 transposeMatrix4(const Matrix4& m)
{
    return Matrix4::constructFromColumns(Vector4{m.col[0].x, m.col[1].x, m.col[2].x, m.col[3].x},
                                         Vector4{m.col[0].y, m.col[1].y, m.col[2].y, m.col[3].y},
                                         Vector4{m.col[0].z, m.col[1].z, m.col[2].z, m.col[3].z},
                                         Vector4{m.col[0].w, m.col[1].w, m.col[2].w, m.col[3].w});
}

// The detour through AffineTransform drops the bottom row, and the way back writes (0, 0, 0, 1). A
// matrix with a real bottom row needs invertMatrix44.
Matrix4 affineInverse(const Matrix4& m)
{
    return Matrix4::constructFromAffineTransform(
        AffineTransform::inverse(AffineTransform::constructFromMatrix4(m)));
}

Matrix4* invertMatrix44(Matrix4* out, const Matrix4& m)
{
    // a[row][column] of m.
    float a[4][4];
    // All of m is copied before anything is written to out, so out may point to m itself.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            a[row][column] = m.col[column].getElem(row);

    // 2 × 2 sub-determinants of the upper two rows (s) and the lower two (c).
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    // The subscripts 0 to 5 stand for the column pairs 01, 02, 03, 12, 13 and 23, in both the s
    // and the c group.
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    // Expansion along the upper two rows: each s is paired with the c of the two other columns, so
    // the subscripts add up to 5. For the diagonal (2, 2, 2, 1), s0 = 4 and c5 = 2 give 8, and the
    // other terms are 0.
    const float determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // A singular matrix has no inverse: its entries would be infinities
    // that reach whatever reads them (shader constants among them).
    if (determinant == 0.0f || !std::isfinite(determinant)) {
        *out = Matrix4::constructIdentity();
        // A caller that ignores the null carries on with the identity, so the return value is the
        // one sign that no inverse was found.
        return nullptr;
    }
    const float r = 1.0f / determinant;

    float inverse[4][4];
    // Entries in columns 0 and 1 combine one upper row with the c values, those in columns 2 and 3
    // one lower row with the s values. With the diagonal (2, 2, 2, 1) this entry is 2 · 2 / 8 =
    // 0.5.
    inverse[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * r;
    inverse[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * r;
    inverse[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * r;
    inverse[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * r;
    inverse[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * r;
    inverse[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * r;
    inverse[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * r;
    inverse[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * r;
    inverse[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * r;
    inverse[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * r;
    inverse[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * r;
    inverse[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * r;
    inverse[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * r;
    inverse[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * r;
    inverse[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * r;
    inverse[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * r;

    // Nearly singular: the entries overflow.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // This also catches a reciprocal that overflowed for a tiny non-zero determinant,
            // including the NaN that infinity times 0 produces.
            if (!std::isfinite(inverse[row][column])) {
                *out = Matrix4::constructIdentity();
                return nullptr;
            }
        }
    }
    // Reached once all sixteen entries have proved finite, so out never receives a partly valid
    // inverse.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            *out->col[column].elementPointer(row) = inverse[row][column];
    return out;
}
