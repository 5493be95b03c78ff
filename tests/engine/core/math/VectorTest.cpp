/*
 * Checks the arithmetic of three- and four-element vectors on small operands whose results can be
 * followed by hand. It also fixes rules that other code can build on: which operand wins against a
 * NaN, that w is 0 for a vector and 1 for a point, and that the types suit 16-byte aligned access.
 * The setters are checked for what they leave alone as well as for what they change.
 */
#include "engine/core/math/Vector3.h"
#include "engine/core/math/Vector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Vector3, ArithmeticTable)
{
    const Vector3 a = Vector3::constructXYZ(1, 2, 3);
    const Vector3 b = Vector3::constructXYZ(-4, 5, 0.5f);
    // The cross product of a and b works out to (-14, -12.5, 13). Normalizing divides (3, 0, 4) by
    // its length of 5. A zero vector has no length to divide by and must come back as zeros, not
    // as NaN.
    const struct {
        const char* label;
        Vector3 actual;
        float x, y, z;
    } cases[] = {
        {"add", Vector3::add(a, b), -3, 7, 3.5f},
        {"sub", Vector3::sub(a, b), 5, -3, 2.5f},
        {"scale", Vector3::scale(a, 2), 2, 4, 6},
        {"scaleVector3", scaleVector3(-1, a), -1, -2, -3},
        {"negate", Vector3::negate(b), 4, -5, -0.5f},
        {"cross x y", crossVector3(Vector3::unitX(), Vector3::unitY()), 0, 0, 1},
        {"cross a b", crossVector3(a, b), 2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4},
        {"min", minPerElement(a, b), -4, 2, 0.5f},
        {"max", maxPerElement(a, b), 1, 5, 3},
        {"splat", Vector3::constructSplat(7), 7, 7, 7},
        {"normalize", normalizeVector3(Vector3::constructXYZ(3, 0, 4)), 0.6f, 0, 0.8f},
        {"normalize zero stays zero", normalizeVector3(Vector3::constructSplat(0)), 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.actual.x, c.x) << c.label;
        EXPECT_FLOAT_EQ(c.actual.y, c.y) << c.label;
        EXPECT_FLOAT_EQ(c.actual.z, c.z) << c.label;
    }
    EXPECT_FLOAT_EQ(dotVector3(a, b), -4 + 10 + 1.5f);
    EXPECT_FLOAT_EQ(lengthSqrVector3(a), 14);
    EXPECT_FLOAT_EQ(lengthVector3(Vector3::constructXYZ(3, 0, 4)), 5);
    EXPECT_FLOAT_EQ(b.minComponent(), -4);
    EXPECT_FLOAT_EQ(b.maxComponent(), 5);
    EXPECT_EQ(minInt(-3, 2), -3);
    EXPECT_TRUE(Vector3Equal(a, Vector3::constructXYZ(1, 2, 3)));
    EXPECT_FALSE(Vector3Equal(a, b));
    const Point3 moved = Point3::add(Point3::constructXYZ(1, 1, 1), a);
    EXPECT_FLOAT_EQ(moved.z, 4);
}

TEST(Vector3, MinAndMaxTakeTheSecondOperandWhenUnordered)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 withNan = Vector3::constructXYZ(nan, 1, 1);
    const Vector3 plain = Vector3::constructXYZ(2, 2, 2);
    // A comparison with NaN is false, and the choice then falls to the second operand. A NaN in
    // the first operand is thus replaced by 2, while one in the second comes through, so swapping
    // the operands changes the result.
    EXPECT_EQ(minPerElement(withNan, plain).x, 2.0f);
    EXPECT_EQ(maxPerElement(withNan, plain).x, 2.0f);
    EXPECT_TRUE(std::isnan(minPerElement(plain, withNan).x));
    EXPECT_TRUE(std::isnan(maxPerElement(plain, withNan).x));
}

TEST(Vector4, ConstructionAndAccess)
{
    const Vector3 v = Vector3::constructXYZ(1, 2, 3);
    EXPECT_EQ(Vector4::constructFromVector3(v).w, 0.0f);
    EXPECT_EQ(Vector4::constructFromPoint3(Point3::constructXYZ(1, 2, 3)).w, 1.0f);
    Vector4 c = Vector4::constructFromVector3W(v, 9);
    EXPECT_EQ(c.getElem(3), 9.0f);
    c.setXYZ(Vector3::constructXYZ(4, 5, 6));
    EXPECT_EQ(c.w, 9.0f) << "setXYZ keeps w";
    *c.elementPointer(1) = 50;
    EXPECT_EQ(c.y, 50.0f);
    c.setW(2);
    // w is 2 at this point, and taking away unitW leaves 1 without touching x, y or z.
    const Vector4 d = Vector4::subtract(c, Vector4::unitW());
    EXPECT_EQ(d.w, 1.0f);
    EXPECT_EQ(Vector4::negate(d).x, -4.0f);
    // All four elements count: 1 + 4 + 4 + 16 = 25, with a root of 5.
    EXPECT_FLOAT_EQ(lengthSqrVector4(Vector4::constructXYZW(1, 2, 2, 4)), 25);
    EXPECT_FLOAT_EQ(lengthVector4(Vector4::constructXYZW(1, 2, 2, 4)), 5);
    Vector4 e;
    e.assign(Vector4::unitZ());
    EXPECT_EQ(e.z, 1.0f);
    // Three floats fill 12 bytes; the padding to 16 keeps each element of an array aligned.
    EXPECT_EQ(alignof(Vector3), 16u);
    EXPECT_EQ(sizeof(Point3), 16u);
}
