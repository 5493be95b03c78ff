/*
 * Builds 3 x 3 matrices from columns, from the linear part of larger transforms or from an angle,
 * and multiplies them. Products reduce to multiplyVector3, applied to each column of the
 * right-hand matrix.
 */
#include "engine/core/math/Matrix3.h"

#include "engine/core/math/AffineTransform.h"
#include "engine/core/math/Matrix4.h"

#include <cmath>

Matrix3 Matrix3::constructFromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2)
{
    return Matrix3{{c0, c1, c2}};
}

Matrix3 Matrix3::constructFromUpper3x3(const AffineTransform& transform)
{
    return constructFromColumns(transform.col[0], transform.col[1], transform.col[2]);
}

Matrix3 Matrix3::constructFromUpper3x3(const Matrix4& matrix)
{
    return constructFromColumns(matrix.col[0].getXYZ(), matrix.col[1].getXYZ(), matrix.col[2].getXYZ());
}

// Each column is the image of one axis. At a quarter turn c = 0 and s = 1, so y goes to z and z
// goes to -y.
Matrix3 Matrix3::constructRotationX(float angle)
{
    const float c = cosf(angle);
    const float s = sinf(angle);
    return constructFromColumns(Vector3::constructXYZ(1.0f, 0.0f, 0.0f), Vector3::constructXYZ(0.0f, c, s),
                                Vector3::constructXYZ(0.0f, -s, c));
}

// The negative sine sits in the first column here, not the last: a quarter turn takes z to x and x
// to -z.
Matrix3 Matrix3::constructRotationY(float angle)
{
    const float c = cosf(angle);
    const float s = sinf(angle);
    return constructFromColumns(Vector3::constructXYZ(c, 0.0f, -s), Vector3::constructXYZ(0.0f, 1.0f, 0.0f),
                                Vector3::constructXYZ(s, 0.0f, c));
}

Vector3 Matrix3::multiplyVector3(const Vector3& v) const
{
    return Vector3::constructXYZ(col[0].x * v.x + col[1].x * v.y + col[2].x * v.z,
                                 col[0].y * v.x + col[1].y * v.y + col[2].y * v.z,
                                 col[0].z * v.x + col[1].z * v.y + col[2].z * v.z);
}

// Applied to a vector, the product performs b first and then a, so swapping the arguments
// generally changes the result.
Matrix3 Matrix3::multiply(const Matrix3& a, const Matrix3& b)
{
    return constructFromColumns(a.multiplyVector3(b.col[0]), a.multiplyVector3(b.col[1]),
                                a.multiplyVector3(b.col[2]));
}
