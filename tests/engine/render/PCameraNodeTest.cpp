// Camera nodes: the exact projections, sub-rectangles, depth, settings
// that leave no projection, scene files and clones.
#include "engine/render/scene/PCameraNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "RenderFixtures.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

class PCameraNodeTest : public ::testing::Test {
protected:
    void SetUp() override { startRenderEngine(); }

    // Looks at all sixteen components, so one infinity or NaN anywhere fails the matrix.
    static bool allFinite(const Matrix4& m)
    {
        for (const Vector4& column : m.col) {
            if (!std::isfinite(column.x) || !std::isfinite(column.y) || !std::isfinite(column.z) ||
                !std::isfinite(column.w))
                return false;
        }
        return true;
    }

    // Replaces the first match only. A pattern that is not found gives an empty string, so the
    // caller can tell a stale pattern from a damaged text.
    static std::string edited(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
    }
};

} // namespace

TEST_F(PCameraNodeTest, TheDefaultPerspectiveIsExact)
{
    ScopedDatabase database;
    PCameraNode* camera = make<PCameraNode>(database.get(), "camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isPerspective());
    const Matrix4& p = camera->getProjection();
    const float n = 0.1f;
    const float f = 10000.0f;
    // 2.4142137 is 1 / tan(22.5 degrees), the scale for a vertical field of view of 45 degrees. At
    // aspect 1 the horizontal scale is the same.
    EXPECT_FLOAT_EQ(p.col[1].y, 2.4142137f);
    EXPECT_FLOAT_EQ(p.col[0].x, 2.4142137f);
    EXPECT_FLOAT_EQ(p.col[2].z, (n + f) / (n - f));
    // Clip w becomes -z because the camera looks down negative z. With the two depth terms, z = -n
    // maps to -1 and z = -f to +1.
    EXPECT_EQ(p.col[2].w, -1.0f);
    EXPECT_FLOAT_EQ(p.col[3].z, 2 * n * f / (n - f));
    EXPECT_EQ(p.col[3].w, 0.0f);
    ASSERT_EQ(camera->setAspect(2.0f), P_OK);
    // The aspect divides the horizontal scale only, and the new matrix is there as soon as the
    // setter returns.
    EXPECT_FLOAT_EQ(camera->getProjection().col[0].x, 2.4142137f / 2.0f);

    // The full screen is the projection; a rectangle without width is too.
    Matrix4 sub;
    camera->getSubRectProjection(&sub, -1, -1, 1, 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(sub.col[c].x, camera->getProjection().col[c].x, 1e-5f);
        EXPECT_NEAR(sub.col[c].y, camera->getProjection().col[c].y, 1e-5f);
        EXPECT_NEAR(sub.col[c].z, camera->getProjection().col[c].z, 1e-3f);
    }
    camera->getSubRectProjection(&sub, 0.5f, -1, 0.5f, 1);
    // A zero width cannot be scaled up to the full screen, so the projection comes back unchanged,
    // bit for bit.
    EXPECT_EQ(std::memcmp(&sub, &camera->getProjection(), sizeof(Matrix4)), 0);
    camera->getSubRectProjection(&sub, 0, 0, 1, 1);
    // The upper right quarter is stretched to the full range by x' = 2x - w. Since w is -z, the -1
    // shift shows up as +1 in the z column, while the y scale doubles.
    EXPECT_FLOAT_EQ(sub.col[2].x, 1.0f);
    EXPECT_FLOAT_EQ(sub.col[1].y, 2 * 2.4142137f);
}

TEST_F(PCameraNodeTest, OrthographicExtentsAreScaledByTheAspect)
{
    ScopedDatabase database;
    PCameraNode* camera = make<PCameraNode>(database.get(), "camera");
    ASSERT_EQ(camera->setPerspective(false), P_OK);
    ASSERT_EQ(camera->setAspect(2.0f), P_OK);
    // t = 0.5, b = -0.5: 2 / (t - b) = 2.
    const Matrix4& p = camera->getProjection();
    EXPECT_FLOAT_EQ(p.col[1].y, 2.0f);
    // The default extents are 1 wide, and aspect 2 makes that 2, so the scale is 2 / 2 = 1.
    EXPECT_FLOAT_EQ(p.col[0].x, 1.0f);
    EXPECT_FLOAT_EQ(p.col[3].y, 0.0f);
    EXPECT_FLOAT_EQ(p.col[2].z, 2.0f / (0.1f - 10000.0f));
    EXPECT_EQ(p.col[3].w, 1.0f);
    ASSERT_EQ(camera->setOrthographicExtents(0, 4, 0, 2), P_OK);
    // With left at 0 the offset is -(right + 0) / (right - 0) = -1, whatever the aspect does to
    // the right edge.
    EXPECT_FLOAT_EQ(camera->getProjection().col[3].x, -1.0f);

    // The depth of a point on the near plane, straight ahead.
    camera->updateViewProjection();
    // The view projection is refreshed after the last setter and before the depth is read. For z =
    // -n the depth is (-2n + n + f) / (n - f) = -1, the near end of the range; x and y play no
    // part.
    EXPECT_NEAR(camera->getDepth(Vector3::constructXYZ(2, 1, -0.1f)), -1.0f, 1e-5f);
}

TEST_F(PCameraNodeTest, SettingsWithoutAProjectionAreRefused)
{
    ScopedDatabase database;
    PCameraNode* camera = make<PCameraNode>(database.get(), "camera");
    // This has to be a copy: getProjection refers to the camera's own matrix, which a setter that
    // wrongly succeeded would overwrite.
    const Matrix4 before = camera->getProjection();
    // The rows share one camera, so each refusal must leave it as it was for the next row. The
    // extents are refused even though this camera is a perspective one.
    const struct {
        const char* label;
        PResult (*apply)(PCameraNode*);
    } kCases[] = {
        {"zero aspect", [](PCameraNode* c) { return c->setAspect(0.0f); }},
        {"negative aspect", [](PCameraNode* c) { return c->setAspect(-1.0f); }},
        {"near on far", [](PCameraNode* c) { return c->setNearPlane(10000.0f); }},
        {"far on near", [](PCameraNode* c) { return c->setFarPlane(0.1f); }},
        {"no field of view", [](PCameraNode* c) { return c->setFOV(0.0f); }},
        {"half a turn", [](PCameraNode* c) { return c->setFOV(180.0f); }},
        {"not a number", [](PCameraNode* c) { return c->setFOV(std::nanf("")); }},
        {"no width", [](PCameraNode* c) { return c->setOrthographicExtents(1, 1, -1, 1); }},
        {"no height", [](PCameraNode* c) { return c->setOrthographicExtents(-1, 1, 2, 2); }},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.apply(camera), P_INVALID_ARGUMENT);
        // Checked apart from the comparison below, which two equally broken matrices would pass.
        EXPECT_TRUE(allFinite(camera->getProjection()));
        EXPECT_EQ(std::memcmp(&before, &camera->getProjection(), sizeof(Matrix4)), 0);
    }
    // The refused values must not be stored either, or the next accepted setting would build its
    // matrix from them.
    EXPECT_EQ(camera->getAspect(), 1.0f);
    EXPECT_EQ(camera->getNearPlane(), 0.1f);
}

TEST_F(PCameraNodeTest, CamerasRoundTripAndDamagedOnesAreRefused)
{
    std::string bytes;
    {
        ScopedDatabase saved("Saved");
        PCameraNode* perspective = make<PCameraNode>(saved.get(), "perspective");
        ASSERT_EQ(perspective->setFOV(60.0f), P_OK);
        ASSERT_EQ(perspective->setAspect(1.5f), P_OK);
        PCameraNode* flat = make<PCameraNode>(saved.get(), "flat");
        ASSERT_EQ(flat->setPerspective(false), P_OK);
        ASSERT_EQ(flat->setOrthographicExtents(-2, 2, -3, 3), P_OK);
        ASSERT_EQ(flat->setFarPlane(50.0f), P_OK);
        // Saved as XML, so that the damage cases below can edit attributes as text.
        bytes = saveDatabase(saved.get(), false);
    }
    ScopedDatabase loaded("Loaded");
    ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
    PCameraNode* perspective = static_cast<PCameraNode*>(loaded->findObject("perspective"));
    PCameraNode* flat = static_cast<PCameraNode*>(loaded->findObject("flat"));
    ASSERT_NE(perspective, nullptr);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(perspective->getFOV(), 60.0f);
    EXPECT_EQ(perspective->getAspect(), 1.5f);
    EXPECT_FALSE(flat->isPerspective());
    float left = 0, right = 0, bottom = 0, top = 0;
    flat->getOrthographicExtents(&left, &right, &bottom, &top);
    EXPECT_EQ(top, 3.0f);
    EXPECT_EQ(flat->getFarPlane(), 50.0f);
    // The loaded extents are in use, not just stored: 2 / (3 - -3) = 2 / 6.
    EXPECT_FLOAT_EQ(flat->getProjection().col[1].y, 2.0f / 6.0f);
    PResult result = P_OK;
    PCameraNode* copy = static_cast<PCameraNode*>(perspective->cloneWithHandler(nullptr, nullptr, &result));
    ASSERT_EQ(result, P_OK);
    // No setter has run on the clone, so its matrix must already match.
    EXPECT_EQ(std::memcmp(&copy->getProjection(), &perspective->getProjection(), sizeof(Matrix4)), 0);

    // The patterns repeat the exact number format of the writer, 60 being 6.000000000e+01. Only
    // the perspective camera was given aspect 1.5 and only the flat one top 3, so those edits hit
    // the intended camera. A top of -3 meets the bottom of -3 and leaves no height.
    const struct {
        const char* label;
        const char* from;
        const char* to;
    } kDamage[] = {
        {"perspective without FOV", "FOV=\"6.000000000e+01\"", ""},
        {"perspective without aspect", "aspect=\"1.500000000e+00\"", ""},
        {"orthographic without top", "top=\"3.000000000e+00\"", ""},
        {"no near plane", "nearPlane=", "nearPlaneX="},
        {"zero aspect", "aspect=\"1.500000000e+00\"", "aspect=\"0.0\""},
        {"no height", "top=\"3.000000000e+00\"", "top=\"-3.0\""},
    };
    for (const auto& row : kDamage) {
        SCOPED_TRACE(row.label);
        const std::string damaged = edited(bytes, row.from, row.to);
        ASSERT_FALSE(damaged.empty()) << bytes;
        // A fresh database for each row keeps one refused load from affecting the next.
        ScopedDatabase refused("Refused");
        EXPECT_EQ(loadDatabase(refused.get(), damaged), P_CORRUPT_DATA);
    }
    // An orthographic camera needs no field of view: the flat camera above
    // was written without one and loaded.
    EXPECT_NE(bytes.find("isPerspective=\"0\""), std::string::npos);
}
