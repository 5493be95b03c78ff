// The corners of a text quad in clip space, as every text instance places
// its string: a 2D quad laid over the screen (optionally following its
// node's position and depth) or a 3D quad spanned by two axes at its node,
// and the offset copy of a 3D quad that a shadowed text draws behind it.
#pragma once

#include "engine/core/math/Matrix4.h"

namespace Zaviz {

struct PTextPlacement {
    // The point of the quad, in fractions of its width and height, that
    // lies at the position.
    float centerX = 0.5f;
    float centerY = 0.5f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float offsetZ = 0.0f;
    // Width over height of the rasterised string.
    float aspect = 1.0f;
    // The quad's height.
    float lineHeight = 0.1f;
    bool scale = false;
    bool relativeZ = true;
    bool relativeXY = true;
    // The quad's edge directions in 3D (x, y, z used).
    Vector4 xAxis = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
    Vector4 yAxis = Vector4{0.0f, 1.0f, 0.0f, 1.0f};
};

// What a quad is placed with: M the camera's view-projection times the
// node's world matrix (column 3 is the node origin in clip space), P the
// camera's projection.
struct PTextView {
    Matrix4 nodeToClip;
    Matrix4 projection;
    bool perspective = false;
    // The camera's width over height.
    float cameraAspect = 1.0f;
};

// Corners lower left, lower right, upper left, upper right.
void computeTextQuad2D(const PTextPlacement& placement, const PTextView& view, Vector4 corners[4]);
void computeTextQuad3D(const PTextPlacement& placement, const PTextView& view, Vector4 corners[4]);
// The depth a text sorts by among transparent things: offsetZ, or the depth
// the node's origin gives a 2D quad that follows it.
float computeTextSortDepth(const PTextPlacement& placement, const PTextView& view);

// The twelve vertices of a shadowed text, two triangles per quad: the
// shadow quad (the text quad moved by x and y pixels of a 1280 x 720 screen
// and z scene units over a depth range of far minus near), then the text
// quad.
void computeShadowedTextTriangles(const Vector4 corners[4], float shadowOffsetX, float shadowOffsetY,
                                  float shadowOffsetZ, float depthRange, Vector4 vertices[12]);

} // namespace Zaviz
