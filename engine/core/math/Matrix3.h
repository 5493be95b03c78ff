// A 3 x 3 single-precision matrix of three Vector3 columns; it multiplies
// column vectors (M × v).
#pragma once

#include "engine/core/math/Vector3.h"

struct AffineTransform;
struct Matrix4;

struct Matrix3 {
    Vector3 col[3];

    static Matrix3 constructFromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2);
    // x, y, z of the first three columns.
    static Matrix3 constructFromUpper3x3(const AffineTransform& transform);
    static Matrix3 constructFromUpper3x3(const Matrix4& matrix);
    // Rotations by `angle` radians about the x and y axes.
    static Matrix3 constructRotationX(float angle);
    static Matrix3 constructRotationY(float angle);

    // A × B: the columns are A times each column of B.
    static Matrix3 multiply(const Matrix3& a, const Matrix3& b);
    // col0·x + col1·y + col2·z
    Vector3 multiplyVector3(const Vector3& v) const;
};
