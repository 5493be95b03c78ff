// An affine transform: three linear columns and a translation, each a Vector3
// in the layout of a Matrix4 column; the bottom row is implicitly (0, 0, 0, 1).
#pragma once

#include "engine/core/math/Vector3.h"

struct Matrix4;

struct AffineTransform {
    Vector3 col[4];

    static AffineTransform constructFromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2,
                                                const Vector3& translation);
    // x, y, z of each of the four columns.
    static AffineTransform constructFromMatrix4(const Matrix4& matrix);

    void setCol0(const Vector3& v) { col[0] = v; }
    void setCol1(const Vector3& v) { col[1] = v; }
    void setCol3(const Vector3& v) { col[3] = v; }
    const Vector3& getCol1() const { return col[1]; }
    const Vector3& getCol2() const { return col[2]; }
    const Vector3& getCol3() const { return col[3]; }

    // The inverse by cross products over the determinant. A singular
    // transform (determinant 0) gives non-finite entries; callers that may
    // meet one test the determinant themselves.
    static AffineTransform inverse(const AffineTransform& transform);
};
