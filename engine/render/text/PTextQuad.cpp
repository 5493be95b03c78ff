/*
 * Places a text's quad in clip space from its placement and a camera view. The 2D corners are
 * divided by w here and go out with w 1, while the 3D corners can carry a w that still has to be
 * divided out. The sort depth shares its formula with the 2D corners, and the shadow step turns
 * finished corners into triangles.
 */
#include "engine/render/text/PTextQuad.h"

namespace Zaviz {

namespace {

// The 2D depth of a quad that follows its node.
float followedDepth(const PTextPlacement& placement, const PTextView& view, const Vector4& origin)
{
    // The offset goes into z and w alike before the divide, so the depth nears 1 without passing
    // it: z 9, w 10 and offset 1 give 10/11.
    if (view.perspective)
        return (origin.z + placement.offsetZ) / (origin.w + placement.offsetZ);
    return origin.z - view.projection.col[2].z * placement.offsetZ;
}

} // namespace

void computeTextQuad2D(const PTextPlacement& placement, const PTextView& view, Vector4 corners[4])
{
    const Vector4& origin = view.nodeToClip.col[3];
    const Matrix4& projection = view.projection;
    float x = placement.offsetX;
    float y = placement.offsetY;
    float z = placement.offsetZ;
    if (placement.relativeXY) {
        // The origin is still undivided and the corners leave with w 1, so the divide happens
        // here: scale 1, offset 2, origin x 4 and w 10 give 0.6.
        const float divide = view.perspective ? 1.0f / origin.w : 1.0f;
        x = (projection.col[0].x * placement.offsetX + origin.x) * divide;
        y = (projection.col[1].y * placement.offsetY + origin.y) * divide;
    }
    if (placement.relativeZ)
        z = followedDepth(placement, view, origin);
    float height = placement.lineHeight;
    float width;
    if (!view.perspective) {
        width = height * placement.aspect;
        if (placement.scale) {
            height = projection.col[1].y * height;
            width = projection.col[0].x * width;
        }
    } else {
        if (placement.scale)
            height = projection.col[1].y * (height / origin.w);
        // A unit of x covers more of a wide screen than a unit of y, so the camera's aspect is
        // divided out: height 0.1, text aspect 4 and camera aspect 2 give 0.2.
        width = height * placement.aspect / view.cameraAspect;
    }
    x -= width * placement.centerX;
    y -= height * placement.centerY;
    corners[0] = Vector4{x, y, z, 1.0f};
    corners[1] = Vector4{x + width, y, z, 1.0f};
    corners[2] = Vector4{x, y + height, z, 1.0f};
    corners[3] = Vector4{x + width, y + height, z, 1.0f};
}

void computeTextQuad3D(const PTextPlacement& placement, const PTextView& view, Vector4 corners[4])
{
    const Matrix4& projection = view.projection;
    const float width = placement.aspect * placement.lineHeight;
    const Vector3 xAxis = placement.xAxis.getXYZ();
    const Vector3 yAxis = placement.yAxis.getXYZ();
    float dx = projection.col[0].x * placement.offsetX;
    float dy = projection.col[1].y * placement.offsetY;
    if (placement.relativeZ && view.perspective) {
        const Vector4& origin = view.nodeToClip.col[3];
        // A deeper quad would drift towards the screen's centre, so x grows in step with clip z:
        // origin x 2, z 10 and offset 5 add 1.
        dx += (origin.z + placement.offsetZ) * origin.x / origin.z - origin.x;
        dy += (origin.z + placement.offsetZ) * origin.y / origin.z - origin.y;
    }
    const float steps[4][2] = {{-placement.centerX, -placement.centerY},
                               {1.0f - placement.centerX, -placement.centerY},
                               {-placement.centerX, 1.0f - placement.centerY},
                               {1.0f - placement.centerX, 1.0f - placement.centerY}};
    for (int k = 0; k < 4; ++k) {
        const float a = steps[k][0] * width;
        const float b = steps[k][1] * placement.lineHeight;
        const Point3 local = Point3::constructXYZ(a * xAxis.x + b * yAxis.x, a * xAxis.y + b * yAxis.y,
                                                  a * xAxis.z + b * yAxis.z);
        const Vector4 corner = view.nodeToClip.multiplyPoint3(local);
        Vector4& out = corners[k];
        out.x = corner.x + dx;
        out.y = corner.y + dy;
        if (!placement.relativeZ) {
            // The depth after the division is exactly offsetZ.
            out.w = corner.w + placement.offsetZ;
            out.z = placement.offsetZ * out.w;
        } else if (view.perspective) {
            out.w = corner.w + placement.offsetZ;
            // Turns the moved w back into a view-space depth and projects that again, so z fits
            // the new w.
            out.z = projection.col[3].z + projection.col[2].z * (out.w / projection.col[2].w);
        } else {
            out.z = corner.z - projection.col[2].z * placement.offsetZ;
            out.w = 1.0f;
        }
    }
}

float computeTextSortDepth(const PTextPlacement& placement, const PTextView& view)
{
    if (!placement.relativeZ)
        return placement.offsetZ;
    return followedDepth(placement, view, view.nodeToClip.col[3]);
}

void computeShadowedTextTriangles(const Vector4 corners[4], float shadowOffsetX, float shadowOffsetY,
                                  float shadowOffsetZ, float depthRange, Vector4 vertices[12])
{
    Vector4 shadow[4];
    for (int k = 0; k < 4; ++k) {
        const Vector4& t = corners[k];
        // Clip x spans 2 units over 1280 pixels, hence 640 for x and 360 for y; the factor w
        // cancels the later divide. 64 pixels move the shadow by 0.1.
        shadow[k] = Vector4{t.x + shadowOffsetX / 640.0f * t.w, t.y + shadowOffsetY / 360.0f * t.w,
                            t.z + shadowOffsetZ / depthRange * t.w, t.w};
    }
    // This corner order must match the texture coordinates in PTextShadow::setTexCoordExtent.
    const int order[6] = {2, 0, 3, 3, 0, 1};
    for (int i = 0; i < 6; ++i) {
        vertices[i] = shadow[order[i]];
        vertices[6 + i] = corners[order[i]];
    }
}

} // namespace Zaviz
