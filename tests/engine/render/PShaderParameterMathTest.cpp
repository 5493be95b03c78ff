// Automatic shader parameter values: camera scalars, light and eye vectors
// in world, camera and object space, and the transform table.
#include "engine/render/shader/PShaderParameterMath.h"

#include <gtest/gtest.h>

#include "RenderFixtures.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderNode.h"

// This file's own names, apart from those of the files built with it.
namespace pshaderparametermathtest {

using namespace Zaviz;
using namespace qorvtest;

namespace {

// The tolerance is an absolute 1e-4 whatever the size of the values. The label and the component
// index go into the failure text, because many table rows share this helper.
void expectVector(const Vector4& actual, const Vector4& expected, const char* label)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual.getElem(i), expected.getElem(i), 1e-4f) << label << " component " << i;
}

// Works column by column, so the component index in a failure is the row of the matrix; the column
// itself is not named.
void expectMatrix(const Matrix4& actual, const Matrix4& expected, const char* label)
{
    for (int c = 0; c < 4; ++c)
        expectVector(actual.col[c], expected.col[c], label);
}

// A vector the functions must overwrite.
Vector4 splat1()
{
    return Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f);
}

// An identity matrix with only the offset set. Callers may write the diagonal afterwards to add a
// scale without changing the offset.
Matrix4 translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::constructIdentity();
    m.setTranslation(Vector3::constructXYZ(x, y, z));
    return m;
}

class PShaderParameterMathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startRenderEngine();
        camera = make<PCameraNode>(database.get(), "camera");
        light = make<PLightNode>(database.get(), "light");
        node = make<PRenderNode>(database.get(), "node");
        ASSERT_TRUE(camera && light && node);

        // Camera at (0, 0, 10) turned half a turn about y; node scaled by 2
        // and moved to (1, 2, 3); light at (5, 0, 0) turned a quarter about x.
        Matrix4 cameraWorld = Matrix4::constructRotationY(3.14159265f);
        cameraWorld.setTranslation(Vector3::constructXYZ(0.0f, 0.0f, 10.0f));
        camera->setWorldMatrix(cameraWorld);
        // The view and view-projection matrices follow from the world matrix, so this has to come
        // after it is set; the eye, light and transform cases depend on them.
        camera->updateViewProjection();

        Matrix4 nodeWorld = translation(1.0f, 2.0f, 3.0f);
        // Writing the diagonal directly leaves the offset unscaled: a point p goes to 2p + (1, 2,
        // 3), not to 2(p + (1, 2, 3)).
        nodeWorld.col[0].x = 2.0f;
        nodeWorld.col[1].y = 2.0f;
        nodeWorld.col[2].z = 2.0f;
        node->setWorldMatrix(nodeWorld);
        // The tests read the stored inverse, so it is refreshed once the world matrix is final. It
        // maps p to (p - (1, 2, 3)) / 2.
        node->refreshInverseWorldMatrix();

        Matrix4 lightWorld = Matrix4::constructRotationX(1.5707963f);
        lightWorld.setTranslation(Vector3::constructXYZ(5.0f, 0.0f, 0.0f));
        light->setWorldMatrix(lightWorld);
        light->setColor(Vector4::constructXYZW(0.1f, 0.2f, 0.3f, 0.4f));
        light->setAttenuation(Vector3::constructXYZ(1.0f, 0.5f, 0.25f));
        // Two different angles let the light table tell code 6, which gives 10, from code 7, which
        // gives 30.
        light->setConeAngles(10.0f, 30.0f);
    }

    ScopedDatabase database;
    // The three nodes are made in the database above and never deleted by the fixture. They are
    // null until SetUp has run.
    PCameraNode* camera = nullptr;
    PLightNode* light = nullptr;
    PRenderNode* node = nullptr;
};

TEST_F(PShaderParameterMathTest, CameraScalarsAndPackedData)
{
    ASSERT_EQ(camera->setNearPlane(0.1f), 0);
    ASSERT_EQ(camera->setFarPlane(10000.0f), 0);
    // With planes at 0.1 and 10000, code 37 is their product 1000, code 38 their difference 9999.9
    // and code 39 one over that difference. Codes 34, 40 and 52 must give 0 here, although 52 is
    // the code that fills the packed vector below.
    const struct {
        int32_t type;
        float expected;
    } cases[] = {{35, 0.1f},           {36, 10000.0f}, {37, 1000.0f}, {38, 9999.9f},
                 {39, 1.0f / 9999.9f}, {34, 0.0f},     {40, 0.0f},    {52, 0.0f}};
    // The tolerance grows with the expected value, from 0.001 at zero to about 10 at 10000.
    for (const auto& c : cases)
        EXPECT_NEAR(cameraScalarParameter(c.type, camera), c.expected, 1e-3f * (1.0f + c.expected)) << c.type;

    Vector4 packed = splat1();
    cameraPackedDataParameter(52, camera, &packed);
    // Floats near 10000 lie about 0.001 apart, so under the 1e-4 tolerance the second and fourth
    // components must match exactly.
    expectVector(packed, Vector4::constructXYZW(0.1f, 10000.0f, 1000.0f, 9999.9f), "packed");
    packed = splat1();
    cameraPackedDataParameter(51, camera, &packed);
    expectVector(packed, Vector4::constructXYZW(0, 0, 0, 0), "code 51");

    EXPECT_EQ(boneCountParameter(48, 17), 17.0f);
    EXPECT_EQ(boneCountParameter(47, 17), 0.0f);
}

TEST_F(PShaderParameterMathTest, LightAndEyeVectorsInEachSpace)
{
    // The light's direction (column 2) after a quarter turn about x is
    // (0, -1, 0); the node's inverse world halves and moves back by (1, 2, 3);
    // the camera's view turns x and z around and moves z by -10.
    const Vector4 zero = Vector4::constructXYZW(0, 0, 0, 0);
    // Directions carry w = 0 and positions w = 1. Codes 8 and 9 need a node, so they are zero in
    // the plain function. In object space the position (5, 0, 0) becomes ((5-1)/2, (0-2)/2,
    // (0-3)/2) = (2, -1, -1.5), and the direction is halved to length 0.5, not normalized again.
    // Codes 4 and 13 give the same result through both functions.
    const struct {
        int32_t type;
        bool objectSpace;
        Vector4 expected;
    } lightCases[] = {
        {4, false, Vector4::constructXYZW(0.1f, 0.2f, 0.3f, 0.4f)},
        {5, false, Vector4::constructXYZW(1.0f, 0.5f, 0.25f, 0.0f)},
        {6, false, Vector4::constructXYZW(10, 10, 10, 10)},
        {7, false, Vector4::constructXYZW(30, 30, 30, 30)},
        {8, false, zero},
        {9, false, zero},
        {10, false, Vector4::constructXYZW(0, -1, 0, 0)},
        {11, false, Vector4::constructXYZW(5, 0, 0, 1)},
        {12, false, Vector4::constructXYZW(0, -1, 0, 0)},
        {13, false, Vector4::constructXYZW(-5, 0, 10, 1)},
        {3, false, zero},
        {14, false, zero},
        {8, true, Vector4::constructXYZW(0, -0.5f, 0, 0)},
        {9, true, Vector4::constructXYZW(2, -1, -1.5f, 1)},
        {4, true, Vector4::constructXYZW(0.1f, 0.2f, 0.3f, 0.4f)},
        {13, true, Vector4::constructXYZW(-5, 0, 10, 1)},
        {14, true, zero},
    };
    for (const auto& c : lightCases) {
        Vector4 out = splat1();
        if (c.objectSpace)
            lightObjectSpaceParameter(c.type, light, camera, node, &out);
        else
            lightParameter(c.type, light, camera, &out);
        SCOPED_TRACE(c.type);
        expectVector(out, c.expected, c.objectSpace ? "light object space" : "light");
    }

    // The half turn points the camera's column 2 along (0, 0, -1), and the node's inverse halves
    // it for code 14. The eye position (0, 0, 10) becomes ((0-1)/2, (0-2)/2, (10-3)/2) = (-0.5,
    // -1, 3.5) for code 15. Code 14 means nothing without a node and gives zero there.
    const struct {
        int32_t type;
        bool objectSpace;
        Vector4 expected;
    } eyeCases[] = {
        {16, false, Vector4::constructXYZW(0, 0, -1, 0)},
        {17, false, Vector4::constructXYZW(0, 0, 10, 1)},
        {14, false, zero},
        {14, true, Vector4::constructXYZW(0, 0, -0.5f, 0)},
        {15, true, Vector4::constructXYZW(-0.5f, -1, 3.5f, 1)},
        {17, true, Vector4::constructXYZW(0, 0, 10, 1)},
        {18, true, zero},
    };
    for (const auto& c : eyeCases) {
        Vector4 out = splat1();
        if (c.objectSpace)
            eyeObjectSpaceParameter(c.type, camera, node, &out);
        else
            eyeParameter(c.type, camera, &out);
        SCOPED_TRACE(c.type);
        expectVector(out, c.expected, c.objectSpace ? "eye object space" : "eye");
    }
}

TEST_F(PShaderParameterMathTest, TransformTableProductsInversesAndTransposes)
{
    const Matrix4& world = node->getWorldMatrix();
    const Matrix4& inverseWorld = node->getInverseWorldMatrix();
    // Matrices act on column vectors, so the right-hand factor, the node's world matrix, is
    // applied first.
    const Matrix4 modelView = multiplyMatrix4ByAffine(camera->getView(), world);
    const Matrix4 modelViewProj = multiplyMatrix4ByAffine(camera->getViewProjection(), world);
    // The inverse of view times world is inverse world times inverse view, and the inverse view is
    // the camera's world matrix, so no general inversion is needed.
    const Matrix4 modelViewI = multiplyMatrix4ByAffine(inverseWorld, camera->getWorldMatrix());
    Matrix4 modelViewProjI;
    // The projection makes this product more than an affine matrix, so the full 4x4 inversion is
    // used.
    invertMatrix44(&modelViewProjI, modelViewProj);

    // The view-projection product undone by its inverse, and the model-view
    // inverse undoing the model-view: both checks hold whatever the stored
    // matrices are.
    expectMatrix(Matrix4::multiply(modelViewProj, modelViewProjI), Matrix4::constructIdentity(), "mvp x inv");
    expectMatrix(Matrix4::multiply(modelView, modelViewI), Matrix4::constructIdentity(), "mv x mvi");

    // Codes 18 to 20 are the plain matrices, 21 to 23 their inverses, 24 to 26 the transposed
    // inverses and 27 to 29 the transposes. The neighbours 17 and 30 must give a zero matrix,
    // which the fill of 7 below makes visible.
    const struct {
        int32_t type;
        Matrix4 expected;
    } cases[] = {
        {18, world},
        {19, modelView},
        {20, modelViewProj},
        {21, inverseWorld},
        {22, modelViewI},
        {23, modelViewProjI},
        {24, transposeMatrix4(inverseWorld)},
        {25, transposeMatrix4(modelViewI)},
        {26, transposeMatrix4(modelViewProjI)},
        {27, transposeMatrix4(world)},
        {28, transposeMatrix4(modelView)},
        {29, transposeMatrix4(modelViewProj)},
        {17, Matrix4::constructSplat(0)},
        {30, Matrix4::constructSplat(0)},
    };
    for (const auto& c : cases) {
        Matrix4 out = Matrix4::constructSplat(7.0f);
        transformParameter(c.type, camera, node, &out);
        SCOPED_TRACE(c.type);
        expectMatrix(out, c.expected, "transform");
    }

    // Code 21 is the stored inverse itself: the node scaled by 2 at (1, 2, 3).
    Matrix4 expectedInverse = translation(-0.5f, -1.0f, -1.5f);
    expectedInverse.col[0].x = 0.5f;
    expectedInverse.col[1].y = 0.5f;
    expectedInverse.col[2].z = 0.5f;
    Matrix4 out;
    transformParameter(21, camera, node, &out);
    expectMatrix(out, expectedInverse, "modeli");
}

} // namespace

} // namespace pshaderparametermathtest
