/*
 * Builds affine transforms from columns or from a Matrix4, whose bottom row is dropped, and
 * inverts them. The inverse treats the linear part first and then derives the new translation from
 * it.
 */
#include "engine/core/math/AffineTransform.h"

#include "engine/core/math/Matrix4.h"

AffineTransform AffineTransform::constructFromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2,
                                                      const Vector3& translation)
{
    return AffineTransform{{c0, c1, c2, translation}};
}

AffineTransform AffineTransform::constructFromMatrix4(const Matrix4& matrix)
{
    return constructFromColumns(matrix.col[0].getXYZ(), matrix.col[1].getXYZ(), matrix.col[2].getXYZ(),
                                matrix.col[3].getXYZ());
}

AffineTransform AffineTransform::inverse(const AffineTransform& transform)
{
    const Vector3& c0 = transform.col[0];
    const Vector3& c1 = transform.col[1];
    const Vector3& c2 = transform.col[2];
    const Vector3& t = transform.col[3];
    // The rows of the inverse's linear part are the cross products of the
    // columns over the determinant.
    const Vector3 r0 = crossVector3(c1, c2);
    const Vector3 r1 = crossVector3(c2, c0);
    const Vector3 r2 = crossVector3(c0, c1);
    // The determinant is c2 · (c0 × c1), so the third row already computed is reused.
    const float inverseDeterminant = 1.0f / dotVector3(c2, r2);

    AffineTransform result;
    // r0, r1 and r2 are rows while the result stores columns, so each column gathers one component
    // of all three.
    result.col[0] = Vector3::scale(Vector3::constructXYZ(r0.x, r1.x, r2.x), inverseDeterminant);
    result.col[1] = Vector3::scale(Vector3::constructXYZ(r0.y, r1.y, r2.y), inverseDeterminant);
    result.col[2] = Vector3::scale(Vector3::constructXYZ(r0.z, r1.z, r2.z), inverseDeterminant);
    const Vector3 moved =
        Vector3::add(Vector3::add(Vector3::scale(result.col[0], t.x), Vector3::scale(result.col[1], t.y)),
                     Vector3::scale(result.col[2], t.z));
    // The linear part must be finished by now: the new translation is minus that part times t.
    // With scale 2 and t = (4, 0, 0), it is -(0.5 · 4) = -2 in x.
    result.col[3] = Vector3::negate(moved);
    return result;
}
