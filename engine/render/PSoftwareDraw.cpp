#include "engine/render/PSoftwareDraw.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector4.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"

namespace Zaviz {

namespace {

using namespace qorv::raster;

bool ToPrimitive(uint32_t code, Primitive& primitive)
{
    static const Primitive kPrimitives[] = {
        Primitive::kPoints,      Primitive::kLines,     Primitive::kLineLoop,
        Primitive::kLineStrip,   Primitive::kTriangles, Primitive::kTriangleStrip,
        Primitive::kTriangleFan, Primitive::kQuads,     Primitive::kQuadStrip,
        Primitive::kPoints, // point sprites: squares of the point size
    };
    if (code >= PPrimitiveType::kNone)
        return false;
    primitive = kPrimitives[code];
    return true;
}

// Blend factor codes 0-9 name the rasteriser's factors in the same order;
// the constant-colour factors and SRC_ALPHA_SATURATE (10-14) draw as ONE.
BlendFactor ToFactor(uint32_t code)
{
    return code <= 9 ? BlendFactor(code) : BlendFactor::kOne;
}

// Compare codes 0-7 (NEVER to ALWAYS) are the rasteriser's in order.
Compare ToCompare(uint32_t code)
{
    return code <= 7 ? Compare(code) : Compare::kAlways;
}

// A rectangle counted from the bottom edge, as rows from the top.
Rect FromBottom(const int32_t rectangle[4], uint32_t targetHeight)
{
    return Rect{rectangle[0], int32_t(int64_t(targetHeight) - rectangle[1] - rectangle[3]), rectangle[2],
                rectangle[3]};
}

// The texture's level 0 as the rasteriser reads it; false when it has no
// texels in memory of a format drawn here.
bool ToTexture(PTexture* texture, Texture& out)
{
    if (!texture || texture->isRenderTarget() || !texture->hasLocalData())
        return false;
    const uint32_t format = texture->getTexelFormat();
    if (format != PTexelFormat::kU8x4 && format != PTexelFormat::kU8x3)
        return false;
    const void* texels = texture->getImageData(0, 0);
    if (!texels || texture->getWidth() == 0 || texture->getHeight() == 0)
        return false;
    out.texels = static_cast<const uint8_t*>(texels);
    out.width = texture->getWidth();
    out.height = texture->getHeight();
    out.pitch = uint32_t(texture->getRowSize(out.width));
    out.format = format == PTexelFormat::kU8x4 ? PixelFormat::kRGBA8 : PixelFormat::kRGB8;
    out.filter = texture->getMagFilter() == 0 ? Filter::kPoint : Filter::kLinear;
    return true;
}

} // namespace

PResult drawSoftware(const Target& target, const PSoftwareDrawState& state, const PSoftwareDraw& draw)
{
    if (!draw.positions)
        return P_NULL_POINTER;
    Primitive primitive;
    if (!ToPrimitive(draw.primitive, primitive))
        return P_INVALID_ARGUMENT;
    uint32_t held = 0;
    if (PRenderInterface::checkDebugDrawVertices(draw.indices, draw.count, draw.vertexCount, &held) != P_OK)
        return P_INVALID_ARGUMENT;
    if (draw.count == 0)
        return P_OK;
    // Every position of the draw gets its own vertex (an index list is
    // expanded), so that only the vertices the draw names are read and the
    // work follows the count, not the largest index.
    std::vector<Vertex> vertices(draw.count);
    for (uint32_t i = 0; i < draw.count; ++i) {
        const uint32_t index = draw.indices ? draw.indices[i] : i;
        Vertex& vertex = vertices[i];
        const Vector4& given = draw.positions[index];
        const Vector4 position = draw.transform ? draw.transform->multiplyVector4(given) : given;
        vertex.position[0] = position.x;
        vertex.position[1] = position.y;
        vertex.position[2] = position.z;
        vertex.position[3] = position.w;
        if (draw.colours || draw.colour) {
            const Vector4& colour = draw.colours ? draw.colours[index] : *draw.colour;
            vertex.colour[0] = colour.x;
            vertex.colour[1] = colour.y;
            vertex.colour[2] = colour.z;
            vertex.colour[3] = colour.w;
        }
        if (draw.textureCoordinates) {
            vertex.uv[0] = draw.textureCoordinates[size_t(index) * 2];
            vertex.uv[1] = draw.textureCoordinates[size_t(index) * 2 + 1];
        }
    }
    State raster;
    raster.viewport = FromBottom(state.viewport, target.height);
    raster.scissor = FromBottom(state.scissor, target.height);
    raster.scissorTest = true;
    raster.blend = state.blend;
    raster.sourceFactor = ToFactor(state.blendSource);
    raster.destinationFactor = ToFactor(state.blendDestination);
    raster.depthTest = state.depthTest;
    raster.depthFunction = ToCompare(state.depthFunction);
    raster.depthWrites = state.depthWrites;
    std::copy(state.colourMask, state.colourMask + 4, raster.colourWrites);
    raster.pointSize = state.pointSize;
    Texture texture;
    if (draw.surface)
        raster.texture = draw.surface;
    else if (ToTexture(draw.texture, texture))
        raster.texture = &texture;
    qorv::raster::draw(target, raster, primitive, vertices.data(), draw.count, nullptr, draw.count);
    return P_OK;
}

} // namespace Zaviz
