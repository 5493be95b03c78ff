/*
 * Checks matrix products, rotations and inverses against values that can be worked out by hand.
 * Matrices are built from columns, with the translation in the last one, and the helpers compare
 * whole matrices or mapped vectors within a small tolerance. The affine functions ignore the
 * bottom row of their operands and write 0, 0, 0, 1, while the general ones use all sixteen
 * elements. The two inverses are checked against each other where an inverse exists, and
 * separately where there is none.
 */
#include "engine/core/math/AffineTransform.h"
#include "engine/core/math/Matrix3.h"
#include "engine/core/math/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float Pi = 3.14159265358979f;
// An absolute bound, which works because the compared values are small. Around 1000, neighbouring
// floats already lie about 6e-5 apart.
constexpr float Tolerance = 1e-5f;

::testing::AssertionResult near(const Vector3& actual, float x, float y, float z)
{
    // Success is what has to be proven here: a NaN makes its comparison false, so it ends in the
    // failure below.
    if (std::fabs(actual.x - x) <= Tolerance && std::fabs(actual.y - y) <= Tolerance &&
        std::fabs(actual.z - z) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") is not (" << x << ", " << y << ", " << z << ")";
}

::testing::AssertionResult near(const Matrix4& actual, const Matrix4& expected)
{
    // The condition is a negated "<=" and not a ">", because a NaN difference makes either
    // comparison false and must count as a mismatch.
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            if (!(std::fabs(actual.col[column].getElem(row) - expected.col[column].getElem(row)) <=
                  Tolerance))
                return ::testing::AssertionFailure()
                       << "column " << column << " row " << row << ": " << actual.col[column].getElem(row)
                       << " is not " << expected.col[column].getElem(row);
    return ::testing::AssertionSuccess();
}

Matrix4 scaleAndTranslation(float sx, float sy, float sz, float tx, float ty, float tz)
{
    return Matrix4::constructFromAffineColumns(
        Vector3::constructXYZ(sx, 0, 0), Vector3::constructXYZ(0, sy, 0), Vector3::constructXYZ(0, 0, sz),
        Point3::constructXYZ(tx, ty, tz));
}

// A general transform: rotation about a tilted axis, scale, translation.
Matrix4 generalTransform()
{
    // The rotation formula holds for a unit axis, and (1, 2, 3) has a length of about 3.74.
    const Vector3 axis = normalizeVector3(Vector3::constructXYZ(1, 2, 3));
    Matrix4 m = Matrix4::multiplyAffine(Matrix4::constructRotation(0.7f, axis),
                                        scaleAndTranslation(2, 3, 0.5f, 0, 0, 0));
    // Set after the product, so neither rotation nor scale acts on it and the translation is
    // exactly (4, -5, 6).
    m.setTranslation(Vector3::constructXYZ(4, -5, 6));
    return m;
}

bool allFinite(const Matrix4& m)
{
    for (const Vector4& column : m.col)
        for (int row = 0; row < 4; ++row)
            if (!std::isfinite(column.getElem(row)))
                return false;
    return true;
}

} // namespace

TEST(Matrix4, RotationsMapTheAxesAsTheRightHandRuleSays)
{
    const struct {
        const char* label;
        Matrix4 rotation;
        Vector3 from;
        Vector3 to;
    } cases[] = {
        {"quarter turn about z takes x to y", Matrix4::constructRotation(Pi / 2, Vector3::unitZ()),
         Vector3::unitX(), Vector3::unitY()},
        {"quarter turn about x takes y to z", Matrix4::constructRotationX(Pi / 2), Vector3::unitY(),
         Vector3::unitZ()},
        {"quarter turn about y takes z to x", Matrix4::constructRotationY(Pi / 2), Vector3::unitZ(),
         Vector3::unitX()},
        {"axis form agrees with the x form", Matrix4::constructRotation(Pi / 2, Vector3::unitX()),
         Vector3::unitY(), Vector3::unitZ()},
    };
    for (const auto& c : cases) {
        const Vector3 mapped = c.rotation.transformVector(c.from);
        EXPECT_TRUE(near(mapped, c.to.x, c.to.y, c.to.z)) << c.label;
    }
    const Matrix3 rotation3 = Matrix3::constructRotationY(0.3f);
    const Matrix3 fromMatrix4 = Matrix3::constructFromUpper3x3(Matrix4::constructRotationY(0.3f));
    for (int column = 0; column < 3; ++column)
        EXPECT_TRUE(Vector3Equal(rotation3.col[column], fromMatrix4.col[column]));
    // Turns about the same axis add up: 0.4 and 0.5 make 0.9 radians, which takes y to (0, cos
    // 0.9, sin 0.9).
    const Matrix3 twice =
        Matrix3::multiply(Matrix3::constructRotationX(0.4f), Matrix3::constructRotationX(0.5f));
    EXPECT_TRUE(near(twice.multiplyVector3(Vector3::unitY()), 0, cosf(0.9f), sinf(0.9f)));
}

TEST(Matrix4, TransformVectorIgnoresTheTranslationAndTransformPointAddsIt)
{
    // Each element is scaled and then moved, so the point (1, 1, 1) becomes (2 + 10, 3 + 20, 4 +
    // 30), while the vector stops at (2, 3, 4).
    const Matrix4 m = scaleAndTranslation(2, 3, 4, 10, 20, 30);
    EXPECT_TRUE(near(m.transformVector(Vector3::constructXYZ(1, 1, 1)), 2, 3, 4));
    EXPECT_TRUE(near(m.transformPoint(Point3::constructXYZ(1, 1, 1)), 12, 23, 34));
    // The four-element results carry the difference in w: a point counts as w = 1 and picks up the
    // translation, a vector as w = 0 and does not.
    const Vector4 asPoint = m.multiplyPoint3(Point3::constructXYZ(1, 1, 1));
    EXPECT_TRUE(near(asPoint.getXYZ(), 12, 23, 34));
    EXPECT_EQ(asPoint.w, 1.0f);
    const Vector4 asVector = m.multiplyVector3(Vector3::constructXYZ(1, 1, 1));
    EXPECT_TRUE(near(asVector.getXYZ(), 2, 3, 4));
    EXPECT_EQ(asVector.w, 0.0f);
    EXPECT_TRUE(near(m.getTranslation(), 10, 20, 30));
}

TEST(Matrix4, MultiplyAffineIgnoresTheBottomRows)
{
    const Matrix4 a = generalTransform();
    const Matrix4 b = scaleAndTranslation(1, 2, 3, 7, 8, 9);
    Matrix4 dirtyA = a;
    Matrix4 dirtyB = b;
    // Fills the bottom rows with 5 to 8 and -3 to -6, values that would spoil the product if
    // multiplyAffine read them.
    for (int column = 0; column < 4; ++column) {
        dirtyA.col[column].w = 5.0f + column;
        dirtyB.col[column].w = -3.0f - column;
    }
    const Matrix4 clean = Matrix4::multiplyAffine(a, b);
    const Matrix4 dirty = Matrix4::multiplyAffine(dirtyA, dirtyB);
    EXPECT_TRUE(near(dirty, clean));
    EXPECT_TRUE(near(clean, Matrix4::multiply(a, b))) << "affine operands: both products agree";
    // The bottom row of the result is written anew, not carried over from the operands.
    EXPECT_EQ(dirty.col[0].w, 0.0f);
    EXPECT_EQ(dirty.col[3].w, 1.0f);
}

TEST(Matrix4, InversesUndoTheTransform)
{
    const struct {
        const char* label;
        Matrix4 m;
    } cases[] = {
        {"identity", Matrix4::constructIdentity()},
        {"scale 2 with translation (4, 0, 0)", scaleAndTranslation(2, 2, 2, 4, 0, 0)},
        {"rotation, scale and translation", generalTransform()},
    };
    const Matrix4 identity = Matrix4::constructIdentity();
    for (const auto& c : cases) {
        Matrix4 general;
        // The general inverse is first proven by multiplying back to the identity, then serves as
        // the reference for the affine one.
        invertMatrix44(&general, c.m);
        EXPECT_TRUE(near(Matrix4::multiply(c.m, general), identity)) << c.label;
        EXPECT_TRUE(near(affineInverse(c.m), general)) << c.label;
    }

    // The transform doubles a point and adds 4 to x. Its inverse halves the point and subtracts 2,
    // so the diagonal becomes 0.5 and the translation -4 / 2 = -2.
    const AffineTransform inverse = AffineTransform::inverse(
        AffineTransform::constructFromMatrix4(scaleAndTranslation(2, 2, 2, 4, 0, 0)));
    EXPECT_TRUE(near(inverse.col[0], 0.5f, 0, 0));
    EXPECT_TRUE(near(inverse.getCol1(), 0, 0.5f, 0));
    EXPECT_TRUE(near(inverse.getCol2(), 0, 0, 0.5f));
    EXPECT_TRUE(near(inverse.getCol3(), -2, 0, 0));

    // With nothing off the diagonal, each element is inverted on its own: 2, 4 and 8 give 0.5,
    // 0.25 and 0.125.
    Matrix4 diagonal = Matrix4::constructSplat(0);
    *diagonal.col[0].elementPointer(0) = 2;
    *diagonal.col[1].elementPointer(1) = 4;
    *diagonal.col[2].elementPointer(2) = 8;
    *diagonal.col[3].elementPointer(3) = 1;
    Matrix4 inverted;
    // On success the function returns its output pointer, which is how a caller tells it from the
    // null of a singular matrix.
    EXPECT_EQ(invertMatrix44(&inverted, diagonal), &inverted);
    EXPECT_TRUE(near(inverted, scaleAndTranslation(0.5f, 0.25f, 0.125f, 0, 0, 0)));
}

TEST(Matrix4, SingularMatricesGiveNonFiniteInverses)
{
    // Callers must not feed these in; the affine result is documented so
    // that a caller that does sees it at once rather than a plausible
    // matrix. The general inverse fails instead and leaves the identity, as
    // its results reach shader constants.
    const struct {
        const char* label;
        Matrix4 m;
    } cases[] = {
        {"zero matrix", Matrix4::constructSplat(0)},
        {"flattened z", scaleAndTranslation(1, 1, 0, 3, 4, 5)},
        {"two equal columns",
         Matrix4::constructFromAffineColumns(Vector3::unitX(), Vector3::unitX(), Vector3::unitZ(),
                                             Point3::constructXYZ(0, 0, 0))},
    };
    // All three matrices have a determinant of zero, the last one because two equal columns span
    // no more than a plane.
    for (const auto& c : cases) {
        // Filled with 7 first, so an identity found afterwards must have been written by the
        // failing call.
        Matrix4 general = Matrix4::constructSplat(7);
        EXPECT_EQ(invertMatrix44(&general, c.m), nullptr) << c.label;
        EXPECT_TRUE(near(general, Matrix4::constructIdentity())) << c.label;
        EXPECT_FALSE(allFinite(affineInverse(c.m))) << c.label;
    }
}

TEST(Matrix4, TransposeNegateAndColumnAccess)
{
    const Matrix4 m = Matrix4::constructFromColumns(
        Vector4::constructXYZW(1, 2, 3, 4), Vector4::constructXYZW(5, 6, 7, 8),
        Vector4::constructXYZW(9, 10, 11, 12), Vector4::constructXYZW(13, 14, 15, 16));
    // Column 0 of the result gathers the x values 1, 5, 9 and 13, so its y is 5. Column 3 gathers
    // the w values and starts with 4.
    const Matrix4 t = transposeMatrix4(m);
    EXPECT_EQ(t.getCol0().y, 5.0f);
    EXPECT_EQ(t.getCol3().x, 4.0f);
    EXPECT_TRUE(near(transposeMatrix4(t), m));
    const Matrix4 n = Matrix4::negate(m);
    EXPECT_EQ(n.getCol2().z, -11.0f);
    EXPECT_EQ(n.getCol3().w, -16.0f);

    Matrix4 copy = Matrix4::copyConstruct(m);
    copy.setTranslation(Vector3::constructXYZ(-1, -2, -3));
    EXPECT_EQ(copy.getCol3().w, 16.0f) << "setTranslation keeps w";
    copy.setCol1(Vector4::unitW());
    EXPECT_EQ(copy.getCol(1).w, 1.0f);
    // The pointer leads into the matrix itself, so the write shows up in col[2].
    copy.getColRef(2)->setW(0.5f);
    EXPECT_EQ(copy.col[2].w, 0.5f);
    copy.copyFrom(m);
    EXPECT_TRUE(near(copy, m));

    // An affine transform has no bottom row. The w values 8 and 16 are lost on the way and come
    // back as 0 and 1.
    const AffineTransform affine = AffineTransform::constructFromMatrix4(m);
    const Matrix4 back = Matrix4::constructFromAffineTransform(affine);
    EXPECT_EQ(back.getCol1().w, 0.0f);
    EXPECT_EQ(back.getCol3().w, 1.0f);
    EXPECT_TRUE(near(back.getTranslation(), 13, 14, 15));
}
