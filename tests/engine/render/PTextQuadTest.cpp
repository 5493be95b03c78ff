// Text quads in clip space: 2D quads over the screen or following their
// node, 3D quads spanned by their axes, the sort depth, and the shadow copy.
#include "engine/render/text/PTextQuad.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Zaviz;

namespace {

// Allowed difference per component; the expected values are worked out in float and may round
// differently from the code under test.
constexpr float kTolerance = 1e-5f;

// Compares w as well and does not divide by it, so the same point written with another w would
// fail.
void expectVector(const Vector4& actual, float x, float y, float z, float w)
{
    EXPECT_NEAR(actual.x, x, kTolerance);
    EXPECT_NEAR(actual.y, y, kTolerance);
    EXPECT_NEAR(actual.z, z, kTolerance);
    EXPECT_NEAR(actual.w, w, kTolerance);
}

// A view whose camera sits at the origin looking down -z with the node at
// the translation.
PTextView orthographicView(const Vector3& node)
{
    // The two matrices play separate parts: the projection scales the offsets, and nodeToClip
    // carries the node's position in its last column. With the identity in both, clip coordinates
    // equal the node's coordinates.
    PTextView view;
    view.projection = Matrix4::constructIdentity();
    view.nodeToClip = Matrix4::constructIdentity();
    view.nodeToClip.setTranslation(node);
    view.perspective = false;
    return view;
}

// A 90-degree perspective (focal length 1) of the aspect, near 1, far 101.
PTextView perspectiveView(const Vector3& node, float aspect)
{
    const float nearPlane = 1.0f;
    const float farPlane = 101.0f;
    PTextView view;
    // Starting from zero leaves the last column's w at 0, so the -1 set below makes w the distance
    // in front of the camera: a node at z -4 gets w 4.
    view.projection = Matrix4::constructSplat(0.0f);
    view.projection.col[0].x = 1.0f / aspect;
    view.projection.col[1].y = 1.0f;
    // With these planes the two depth terms are 102 / -100 = -1.02 and 202 / -100 = -2.02. A node
    // at z -4 then has a clip z of 4.08 - 2.02 = 2.06.
    view.projection.col[2].z = (farPlane + nearPlane) / (nearPlane - farPlane);
    view.projection.col[2].w = -1.0f;
    view.projection.col[3].z = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
    Matrix4 world = Matrix4::constructIdentity();
    world.setTranslation(node);
    // The translation is applied first and the projection after it, so the last column of the
    // product is the node's clip position.
    view.nodeToClip = Matrix4::multiply(view.projection, world);
    view.perspective = true;
    view.cameraAspect = aspect;
    return view;
}

// Cuts the quad loose from its node in x, y and z. The other fields keep their defaults, which the
// expected numbers rely on: a line height of 0.1 and a centre of 0.5 both ways.
PTextPlacement absolutePlacement(float aspect)
{
    PTextPlacement placement;
    placement.relativeXY = false;
    placement.relativeZ = false;
    placement.aspect = aspect;
    return placement;
}

} // namespace

TEST(TextQuad, AbsolutePlacementCentresTheQuadOnTheScreen)
{
    // Wherever the node is, an absolute quad stays where its offsets say.
    const PTextView view = orthographicView(Vector3::constructXYZ(5.0f, -3.0f, 2.0f));
    Vector4 corners[4];
    // The width is line height times aspect, 0.1 * 3 = 0.3, so the corners lie 0.15 and 0.05 from
    // the middle.
    computeTextQuad2D(absolutePlacement(3.0f), view, corners);
    expectVector(corners[0], -0.15f, -0.05f, 0.0f, 1.0f);
    expectVector(corners[1], 0.15f, -0.05f, 0.0f, 1.0f);
    expectVector(corners[2], -0.15f, 0.05f, 0.0f, 1.0f);
    expectVector(corners[3], 0.15f, 0.05f, 0.0f, 1.0f);

    // The centre says which point of the quad sits on the offset: 0 is the left edge and 1 the
    // top. The quad is 0.2 high and 0.4 wide, so it runs from -1 to -0.6 in x and from 0.8 to 1 in
    // y.
    PTextPlacement corner = absolutePlacement(2.0f);
    corner.centerX = 0.0f;
    corner.centerY = 1.0f;
    corner.offsetX = -1.0f;
    corner.offsetY = 1.0f;
    corner.lineHeight = 0.2f;
    computeTextQuad2D(corner, view, corners);
    expectVector(corners[0], -1.0f, 0.8f, 0.0f, 1.0f);
    expectVector(corners[3], -0.6f, 1.0f, 0.0f, 1.0f);
}

TEST(TextQuad, FollowingQuadsTakeTheNodePositionAndDepth)
{
    // A placement left at its defaults follows its node in x, y and z.
    PTextPlacement placement;
    placement.offsetX = 0.1f;
    placement.offsetY = 0.2f;
    placement.offsetZ = 0.05f;
    Vector4 corners[4];

    // Orthographic: clip position plus the projected offsets; depth moved
    // back by the projected offset.
    PTextView flat = orthographicView(Vector3::constructXYZ(0.3f, -0.4f, 0.5f));
    // Only the projection is changed, not nodeToClip, so the test can tell the scaled offset from
    // the node's own position, which must stay unscaled.
    flat.projection.col[0].x = 2.0f;
    flat.projection.col[2].z = -0.5f;
    computeTextQuad2D(placement, flat, corners);
    // In numbers: x is 0.2 + 0.3 - 0.05 = 0.45, y is 0.2 - 0.4 - 0.05 = -0.25, and z is 0.5 +
    // 0.025 = 0.525.
    expectVector(corners[0], 2.0f * 0.1f + 0.3f - 0.05f, 0.2f - 0.4f - 0.05f, 0.5f + 0.5f * 0.05f, 1.0f);
    EXPECT_NEAR(computeTextSortDepth(placement, flat), 0.5f + 0.5f * 0.05f, kTolerance);

    // Perspective: divided by the node's w.
    const PTextView deep = perspectiveView(Vector3::constructXYZ(1.0f, 2.0f, -4.0f), 1.0f);
    computeTextQuad2D(placement, deep, corners);
    // The node's clip position is (1, 2, 2.06, 4), so the centre is 1.1 / 4 = 0.275 and 2.2 / 4 =
    // 0.55. For the depth the offset is added to both z and w: 2.11 / 4.05, about 0.521.
    const Vector4 origin = deep.nodeToClip.col[3];
    const float centreX = (0.1f + origin.x) / origin.w;
    const float centreY = (0.2f + origin.y) / origin.w;
    const float depth = (origin.z + 0.05f) / (origin.w + 0.05f);
    // The mean of two opposite corners is the centre whatever the size of the quad, so only its
    // position is tested here.
    EXPECT_NEAR((corners[0].x + corners[1].x) / 2.0f, centreX, kTolerance);
    EXPECT_NEAR((corners[0].y + corners[2].y) / 2.0f, centreY, kTolerance);
    EXPECT_NEAR(corners[3].z, depth, kTolerance);
    EXPECT_NEAR(computeTextSortDepth(placement, deep), depth, kTolerance);
}

TEST(TextQuad, ScaledPerspectiveQuadsShrinkWithDistance)
{
    PTextPlacement placement = absolutePlacement(2.0f);
    placement.scale = true;
    const float cameraAspect = 1.6f;
    struct Case {
        float distance;
        float height;
    };
    // The height is the line height divided by the distance: 0.1 / 4 = 0.025 in the last case.
    const Case cases[] = {{1.0f, 0.1f}, {2.0f, 0.05f}, {4.0f, 0.025f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Vector4 corners[4];
        computeTextQuad2D(placement,
                          perspectiveView(Vector3::constructXYZ(0.0f, 0.0f, -c.distance), cameraAspect),
                          corners);
        EXPECT_NEAR(corners[2].y - corners[0].y, c.height, kTolerance);
        // The camera's aspect divides the width so that the text keeps its proportions on a wide
        // screen: at distance 1 it is 0.1 * 2 / 1.6 = 0.125.
        EXPECT_NEAR(corners[1].x - corners[0].x, c.height * 2.0f / cameraAspect, kTolerance);
    }
    // Without scale the height is the line height at any distance.
    placement.scale = false;
    // With scale still on, a distance of 8 would give 0.0125.
    Vector4 corners[4];
    computeTextQuad2D(placement, perspectiveView(Vector3::constructXYZ(0.0f, 0.0f, -8.0f), cameraAspect),
                      corners);
    EXPECT_NEAR(corners[2].y - corners[0].y, 0.1f, kTolerance);
}

TEST(TextQuad, AbsoluteDepthIsOffsetZAfterDivisionInEveryMode)
{
    PTextPlacement placement = absolutePlacement(1.5f);
    placement.offsetZ = 0.25f;
    // Both nodes have a depth of their own, so a result that took anything from the node would
    // miss 0.25.
    const PTextView views[] = {orthographicView(Vector3::constructXYZ(0.2f, 0.1f, 0.7f)),
                               perspectiveView(Vector3::constructXYZ(0.5f, -0.5f, -6.0f), 1.3f)};
    for (const PTextView& view : views) {
        SCOPED_TRACE(view.perspective ? "perspective" : "orthographic");
        Vector4 corners[4];
        computeTextQuad2D(placement, view, corners);
        // The depth is compared after dividing by w, as a corner may carry a w other than 1.
        for (const Vector4& corner : corners)
            EXPECT_NEAR(corner.z / corner.w, 0.25f, kTolerance);
        computeTextQuad3D(placement, view, corners);
        for (const Vector4& corner : corners)
            EXPECT_NEAR(corner.z / corner.w, 0.25f, kTolerance);
        EXPECT_EQ(computeTextSortDepth(placement, view), 0.25f);
    }
}

TEST(TextQuad, ThreeDimensionalQuadsSpanTheirAxes)
{
    PTextPlacement placement;
    placement.aspect = 2.0f;
    // The text is 0.5 high and 0.5 * 2 = 1 wide. With both centres at 0 it starts at its lower
    // left corner instead of spreading around the offset.
    placement.lineHeight = 0.5f;
    placement.centerX = 0.0f;
    placement.centerY = 0.0f;
    placement.offsetX = 0.1f;
    // The text runs along z and up y in the node's space.
    placement.xAxis = Vector4{0.0f, 0.0f, -1.0f, 1.0f};
    placement.yAxis = Vector4{0.0f, 1.0f, 0.0f, 1.0f};
    PTextView view = orthographicView(Vector3::constructXYZ(0.5f, 0.0f, 0.0f));
    // Sends the node's z to clip x and takes it out of the depth. The text's axis is -z, so it
    // runs to the left on the screen: from 0.5 + 0.1 = 0.6 to -0.4.
    view.nodeToClip.col[2] = Vector4{1.0f, 0.0f, 0.0f, 0.0f};
    Vector4 corners[4];
    computeTextQuad3D(placement, view, corners);
    // Orthographic and following its node: depth from the node, w 1.
    expectVector(corners[0], 0.6f, 0.0f, 0.0f, 1.0f);
    expectVector(corners[1], 0.6f - 1.0f, 0.0f, 0.0f, 1.0f);
    expectVector(corners[2], 0.6f, 0.5f, 0.0f, 1.0f);
    expectVector(corners[3], 0.6f - 1.0f, 0.5f, 0.0f, 1.0f);
}

TEST(TextQuad, ShadowTrianglesMoveByScreenPixelsWhateverTheDepth)
{
    // The lower corners have w 1 and the upper ones w 4, so a shift that forgot to multiply by w
    // would be right for the lower corners only.
    const Vector4 corners[4] = {{0.0f, 0.0f, 0.5f, 1.0f},
                                {1.0f, 0.0f, 0.5f, 1.0f},
                                {0.0f, 1.0f, 2.0f, 4.0f},
                                {1.0f, 1.0f, 2.0f, 4.0f}};
    Vector4 vertices[12];
    computeShadowedTextTriangles(corners, 2.0f, -3.0f, 0.5f, 100.0f, vertices);
    // The corner behind each vertex of the two triangles, upper left, lower left, upper right and
    // upper right, lower left, lower right. The six shadow vertices come first and the text's six
    // follow in the same order.
    const int order[6] = {2, 0, 3, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Vector4& text = corners[order[i]];
        expectVector(vertices[6 + i], text.x, text.y, text.z, text.w);
        const Vector4& shadow = vertices[i];
        // After the division: 2 pixels of 1280 is 2 / 640 of clip space.
        EXPECT_NEAR(shadow.x / shadow.w - text.x / text.w, 2.0f / 640.0f, kTolerance);
        // 360 is half of 720 pixels, and the negative offset moves the shadow down. At w 4 the
        // undivided y has to move by 4 * -3 / 360.
        EXPECT_NEAR(shadow.y / shadow.w - text.y / text.w, -3.0f / 360.0f, kTolerance);
        EXPECT_NEAR(shadow.z / shadow.w - text.z / text.w, 0.5f / 100.0f, kTolerance);
        EXPECT_EQ(shadow.w, text.w);
    }
}
