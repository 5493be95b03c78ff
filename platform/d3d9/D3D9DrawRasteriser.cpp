/*
 * Carries out a recorded Direct3D 9 draw in software by reading what the shaders declare rather
 * than running their code: constant semantics, names and register positions decide which matrix,
 * colour, blur or glow applies. Draw finds the vertex elements, turns render states into
 * raster::State, prepares the depth and texture copies, then transforms vertices and hands them to
 * raster::draw once per instance. The helpers above it are stateless; those that convert texels
 * write into vectors owned by Draw, and raster::Texture points into them, so these must live until
 * the last raster::draw call. The order matters: blur comes before glow, both come before
 * rasterising, and changed depth values go back to the surface at the end.
 */
#include "platform/d3d9/D3D9DrawRasteriser.h"

#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9Format.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"
#include "platform/raster/Rasteriser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace raster = qorv::raster;

uint32_t State(const uint32_t* states, D3D9RenderState state)
{
    // The enum's numeric value is the array index, so the array must reach past the highest state
    // asked for.
    return states[static_cast<size_t>(state)];
}

float Float(const uint8_t* at)
{
    // Vertex data can start at any byte offset, so the bytes are copied out; casting the pointer
    // to float would break alignment and aliasing rules.
    float value;
    std::memcpy(&value, at, 4);
    return value;
}

template <typename T> T Read(const uint8_t* at)
{
    // The bytes are taken in host order, so the packed words decoded from this are laid out for a
    // little-endian machine. T must be trivially copyable.
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// One element as four floats; components the type lacks are (0, 0, 0, 1).
void DecodeElement(D3D9DeclType type, const uint8_t* at, float out[4])
{
    // The defaults go in first so that each case writes just the components its type has. The
    // float cases rely on falling through: Float3 enters at z, then goes on to y and x, and leaves
    // w at 1.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    switch (type) {
    case D3D9DeclType::Float4:
        out[3] = Float(at + 12);
        [[fallthrough]];
    case D3D9DeclType::Float3:
        out[2] = Float(at + 8);
        [[fallthrough]];
    case D3D9DeclType::Float2:
        out[1] = Float(at + 4);
        [[fallthrough]];
    case D3D9DeclType::Float1:
        out[0] = Float(at);
        break;
    case D3D9DeclType::Color: {
        // A packed 0xAARRGGBB word reads as (red, green, blue, alpha).
        const uint32_t argb = Read<uint32_t>(at);
        // For example 0x80FF0000 gives red 1, green 0, blue 0 and alpha 128 / 255, about 0.502.
        out[0] = ((argb >> 16) & 0xFFu) / 255.0f;
        out[1] = ((argb >> 8) & 0xFFu) / 255.0f;
        out[2] = (argb & 0xFFu) / 255.0f;
        out[3] = (argb >> 24) / 255.0f;
        break;
    }
    case D3D9DeclType::UByte4:
    case D3D9DeclType::UByte4N:
        // Both types read their bytes in memory order, unlike Color, which swaps red and blue.
        // UByte4 keeps 0 to 255 as whole numbers, while UByte4N divides them down to 0 to 1.
        for (int i = 0; i < 4; ++i)
            out[i] = type == D3D9DeclType::UByte4 ? float(at[i]) : at[i] / 255.0f;
        break;
    case D3D9DeclType::Short2:
    case D3D9DeclType::Short4:
    case D3D9DeclType::Short2N:
    case D3D9DeclType::Short4N: {
        const bool four = type == D3D9DeclType::Short4 || type == D3D9DeclType::Short4N;
        const bool normalised = type == D3D9DeclType::Short2N || type == D3D9DeclType::Short4N;
        for (int i = 0; i < (four ? 4 : 2); ++i) {
            const float value = float(Read<int16_t>(at + 2 * i));
            // The signed range has one more negative value than positive: -32768 / 32767 falls
            // just below -1, so it is raised to -1. The two-component types leave z and w at their
            // defaults.
            out[i] = normalised ? std::max(value / 32767.0f, -1.0f) : value;
        }
        break;
    }
    case D3D9DeclType::UShort2N:
    case D3D9DeclType::UShort4N:
        for (int i = 0; i < (type == D3D9DeclType::UShort4N ? 4 : 2); ++i)
            out[i] = Read<uint16_t>(at + 2 * i) / 65535.0f;
        break;
    case D3D9DeclType::UDec3:
    case D3D9DeclType::Dec3N: {
        const uint32_t word = Read<uint32_t>(at);
        // The three components are ten bits each from the low end, and the top two bits are
        // ignored. For Dec3N, shifting left by 22 puts the field's sign bit at bit 31 and shifting
        // back extends it: 0x3FF becomes -1, 0x1FF becomes 511 and so 1.0, and 0x200 becomes -512,
        // whose quotient is raised to -1.
        for (int i = 0; i < 3; ++i) {
            const uint32_t bits = (word >> (10 * i)) & 0x3FFu;
            if (type == D3D9DeclType::UDec3)
                out[i] = float(bits);
            else
                out[i] = std::max(float(int32_t(bits << 22) >> 22) / 511.0f, -1.0f);
        }
        break;
    }
    case D3D9DeclType::Float16_4:
        // The upper two halves are read first, then the shared case below reads the lower two, so
        // Float16_2 keeps z at 0 and w at 1.
        out[2] = D3D9HalfToFloat(Read<uint16_t>(at + 4));
        out[3] = D3D9HalfToFloat(Read<uint16_t>(at + 6));
        [[fallthrough]];
    case D3D9DeclType::Float16_2:
        out[0] = D3D9HalfToFloat(Read<uint16_t>(at));
        out[1] = D3D9HalfToFloat(Read<uint16_t>(at + 2));
        break;
    case D3D9DeclType::Unused:
        break;
    }
}

// Where one element is read: its declaration entry and stream binding.
struct Source {
    // Neither pointer is owned: they lead into the vertex declaration and the draw record. A null
    // element means the declaration has no such input; when an element is set, the stream is set
    // with it.
    const D3D9VertexElement* element = nullptr;
    const D3D9StreamBinding* stream = nullptr;
};

// Reads the element for a vertex (or instance) index; defaults outside the buffer.
void Fetch(const Source& source, uint64_t index, float out[4])
{
    // The defaults are set here as well as in DecodeElement, because the early returns below never
    // reach it.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    if (!source.element || !source.stream->buffer)
        return;
    // The index is 64 bits wide, so the product is not cut to 32 bits. With stream offset 64,
    // stride 24, element offset 12 and index 3, the element starts at 64 + 72 + 12 = 148. A stride
    // of zero gives the same element for each vertex.
    const uint64_t at = source.stream->offset + index * source.stream->stride + source.element->offset;
    if (at + D3D9DeclTypeSize(source.element->type) > source.stream->buffer->GetSize())
        return;
    DecodeElement(source.element->type, source.stream->buffer->GetData() + at, out);
}

// A constant's name in lower case, a leading '$' (entry-function uniforms) dropped.
std::string LowerName(const D3D9ShaderConstant& constant)
{
    // Just one leading '$' goes, so "$MVP" becomes "mvp". An empty name stays empty.
    std::string name = constant.name.substr(!constant.name.empty() && constant.name[0] == '$' ? 1 : 0);
    // The detour through unsigned char is needed because std::tolower is undefined for negative
    // values, which a plain char above 127 can be.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// A top-level float4 vector constant in the float registers.
bool IsFloat4Vector(const D3D9ShaderConstant& constant)
{
    // Callers use registerIndex to index the constant registers without another check, so the
    // bound tested here is what keeps that read inside the array.
    return constant.parent < 0 && constant.registerSet == D3DXRegisterSet::Float4 &&
           constant.parameterClass == D3DXParameterClass::Vector && constant.columns == 4 &&
           constant.registerCount > 0 && constant.registerIndex < kD3D9ConstantRegisterCount;
}

// The world-view-projection constant of a vertex shader, or null.
const D3D9ShaderConstant* FindWorldViewProjection(const D3D9ShaderBlob& blob)
{
    // Semantics must match these spellings exactly, capitals included, while names are put in
    // lower case before they are compared with the second list.
    static const char* const kSemantics[] = {"WORLDVIEWPROJECTION", "WORLDVIEWPROJ", "WVP",
                                             "MODELVIEWPROJECTION"};
    static const char* const kNames[] = {"worldviewproj", "worldviewprojection", "wvp",
                                         "modelviewproj", "modelviewprojection", "mvp"};
    auto usable = [](const D3D9ShaderConstant& constant) {
        // Scalars and vectors are refused even when their name fits. The register bound matters to
        // Transform, which subtracts registerIndex from the register count as unsigned numbers.
        return constant.parent < 0 && constant.registerSet == D3DXRegisterSet::Float4 &&
               (constant.parameterClass == D3DXParameterClass::MatrixRows ||
                constant.parameterClass == D3DXParameterClass::MatrixColumns) &&
               constant.registerCount > 0 && constant.registerIndex < kD3D9ConstantRegisterCount;
    };
    // All constants are tried by semantic before one is tried by name, so a marked matrix late in
    // the table wins over one merely named "wvp" at its start. The pointer returned leads into the
    // blob and lasts no longer than it.
    for (const D3D9ShaderConstant& constant : blob.constants)
        if (usable(constant))
            for (const char* semantic : kSemantics)
                if (constant.semantic == semantic)
                    return &constant;
    for (const D3D9ShaderConstant& constant : blob.constants) {
        if (!usable(constant))
            continue;
        const std::string name = LowerName(constant);
        for (const char* known : kNames)
            if (name == known)
                return &constant;
    }
    return nullptr;
}

// The constant a vertex shader writes as the colour of every vertex: one
// with a colour output and no colour input, and a float4 constant marked or
// named as the colour. Null otherwise (the vertices' own colours, or white).
const D3D9ShaderConstant* FindConstantColour(const D3D9ShaderBlob& blob)
{
    const auto isColour = [](const D3D9ShaderSemantic& semantic) {
        return semantic.usage == static_cast<uint32_t>(D3D9DeclUsage::Color) && semantic.usageIndex == 0;
    };
    // A colour input means the vertices bring their own colour, so no constant may stand in for
    // it; without a colour output the shader passes no colour on at all.
    if (std::none_of(blob.outputs.begin(), blob.outputs.end(), isColour) ||
        std::any_of(blob.inputs.begin(), blob.inputs.end(), isColour))
        return nullptr;
    // Here semantic and name rank the same: the first constant in table order that meets either
    // test is returned, unlike in FindPixelColour.
    for (const D3D9ShaderConstant& constant : blob.constants) {
        if (!IsFloat4Vector(constant))
            continue;
        const std::string name = LowerName(constant);
        if (constant.semantic == "COLOR" || constant.semantic == "COLOR0" || name == "color" ||
            name == "colour")
            return &constant;
    }
    return nullptr;
}

// The colour a pixel shader tints its draw with: a float4 marked as the
// colour, else one named color or colour, else a text program's text colour
// (a name ending in textcolor or textcolour). Null when it has none.
const D3D9ShaderConstant* FindPixelColour(const D3D9ShaderBlob& blob)
{
    // The length test comes first because name.size() - length would wrap round for a name shorter
    // than the ending.
    const auto endsWith = [](const std::string& name, const char* end) {
        const size_t length = std::strlen(end);
        return name.size() >= length && name.compare(name.size() - length, length, end) == 0;
    };
    // One pass per rank keeps the order of preference independent of table order: with
    // TitleTextColor listed before Color, the second pass returns Color before the third could
    // accept the other.
    for (int pass = 0; pass < 3; ++pass)
        for (const D3D9ShaderConstant& constant : blob.constants) {
            if (!IsFloat4Vector(constant))
                continue;
            const std::string name = LowerName(constant);
            if (pass == 0   ? constant.semantic == "COLOR" || constant.semantic == "COLOR0"
                : pass == 1 ? name == "color" || name == "colour"
                            : endsWith(name, "textcolor") || endsWith(name, "textcolour"))
                return &constant;
        }
    return nullptr;
}

// A constant that passes `usable`, marked by the semantic, else named (in
// lower case) by the name. Null when there is none.
template <typename Usable>
const D3D9ShaderConstant* FindMarked(const D3D9ShaderBlob& blob, const char* semantic, const char* name,
                                     Usable usable)
{
    // The first pass looks at semantics and the second at names, so a marked constant wins
    // wherever it stands in the table. The name argument must be in lower case, since it is
    // compared with LowerName's result.
    for (int pass = 0; pass < 2; ++pass)
        for (const D3D9ShaderConstant& constant : blob.constants)
            if (usable(constant) && (pass == 0 ? constant.semantic == semantic : LowerName(constant) == name))
                return &constant;
    return nullptr;
}

// The step a blur program samples along, in texture coordinates: a float4
// marked TEXELSIZE, else one named texelsize. Null when it has none.
const D3D9ShaderConstant* FindTexelSize(const D3D9ShaderBlob& blob)
{
    return FindMarked(blob, "TEXELSIZE", "texelsize", IsFloat4Vector);
}

// The texels blurred as a blur program samples them: nine taps at -4..4
// steps (in texels) around each texel, weighted 1 8 28 56 70 56 28 8 1 out
// of 256, each tap between the four texels around it, the edge texels
// standing for those past the border. A step of zero leaves the texels as
// they are.
void Blur(raster::Texture& texture, float stepX, float stepY, std::vector<uint8_t>& blurred)
{
    // The weights add up to 256, so after the division below an area of one colour comes out
    // unchanged.
    static const float kWeights[9] = {1.0f, 8.0f, 28.0f, 56.0f, 70.0f, 56.0f, 28.0f, 8.0f, 1.0f};
    const int32_t width = static_cast<int32_t>(texture.width);
    const int32_t height = static_cast<int32_t>(texture.height);
    // On these returns the texture still points at its original texels and `blurred` is untouched.
    // Infinite or NaN steps have to stop here, since converting such coordinates to integers
    // further down would be undefined.
    if (width == 0 || height == 0 || !std::isfinite(stepX) || !std::isfinite(stepY) ||
        (stepX == 0.0f && stepY == 0.0f))
        return;
    // Steps beyond the texture's size reach its edges only.
    stepX = std::clamp(stepX, -float(width), float(width));
    // The limit also keeps the coordinates small enough for int32_t: at height 256 the farthest
    // tap is at 255 + 4 * 256 = 1279.
    stepY = std::clamp(stepY, -float(height), float(height));
    // The source pointer and pitch are saved before the texture is redirected at the end. The
    // source must not lie in `blurred`, which is resized and written while the source is still
    // being read.
    const uint8_t* texels = texture.texels;
    const uint32_t pitch = texture.pitch;
    // Clamping each coordinate repeats the border texels, so a tap at x = -3 reads column 0 and
    // taps never leave the image.
    auto texel = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return texels + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4u;
    };
    // Widening the first factor makes the whole product size_t, so a large texture does not
    // overflow a 32-bit size.
    blurred.resize(static_cast<size_t>(width) * height * 4u);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            float sum[4] = {};
            for (int32_t k = -4; k <= 4; ++k) {
                // Coordinates are in texels with whole numbers on texel centres, so no half-texel
                // shift is needed. At x = 10 with stepX 0.5, the tap k = -3 lands on u = 8.5 and
                // takes half of texel 8 and half of texel 9.
                const float u = float(x) + float(k) * stepX;
                const float v = float(y) + float(k) * stepY;
                // Rounding down rather than toward zero keeps the fraction between 0 and 1 left of
                // the border too: u = -0.5 gives u0 = -1 and fu = 0.5.
                const float u0 = std::floor(u);
                const float v0 = std::floor(v);
                const float fu = u - u0;
                const float fv = v - v0;
                const int32_t x0 = static_cast<int32_t>(u0);
                const int32_t y0 = static_cast<int32_t>(v0);
                const float weight = kWeights[k + 4] / 256.0f;
                const float corners[4] = {(1.0f - fu) * (1.0f - fv), fu * (1.0f - fv), (1.0f - fu) * fv,
                                          fu * fv};
                const uint8_t* at[4] = {texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1),
                                        texel(x0 + 1, y0 + 1)};
                // Corners without weight are skipped, which spares three of the four reads when a
                // tap falls exactly on a texel.
                for (int corner = 0; corner < 4; ++corner)
                    if (corners[corner] != 0.0f)
                        for (int channel = 0; channel < 4; ++channel)
                            sum[channel] += weight * corners[corner] * float(at[corner][channel]);
            }
            uint8_t* out = blurred.data() + (static_cast<size_t>(y) * width + x) * 4u;
            // The sum is rounded to the nearest byte instead of truncated, so that small float
            // errors do not darken a flat area by one step.
            for (int channel = 0; channel < 4; ++channel)
                out[channel] = static_cast<uint8_t>(std::clamp(std::lround(sum[channel]), 0l, 255l));
        }
    // From here on the texture borrows the vector's storage, which must neither be resized nor
    // destroyed while the texture is in use. Rows are packed, so the new pitch replaces the
    // surface's own.
    texture.texels = blurred.data();
    texture.pitch = static_cast<uint32_t>(width) * 4u;
}

// A top-level float scalar constant in the float registers.
bool IsFloatScalar(const D3D9ShaderConstant& constant)
{
    // Scalars also occupy a full float4 register; the callers read component 0 of it.
    return constant.parent < 0 && constant.registerSet == D3DXRegisterSet::Float4 &&
           constant.parameterClass == D3DXParameterClass::Scalar && constant.registerCount > 0 &&
           constant.registerIndex < kD3D9ConstantRegisterCount;
}

// The constants of a glow composite: a float glow scale (GLOWSCALE, else
// named glowscale) makes it one; its float4 tint (GLOWTINT, glowtint) and
// float scene dimming (SCENEDIM, scenedim) read as zero when it has none.
struct GlowComposite {
    // The pointers lead into the shader's constant table and are not owned. A null scale means the
    // shader is no glow composite, and the other two are then null as well.
    const D3D9ShaderConstant* scale = nullptr;
    const D3D9ShaderConstant* tint = nullptr;
    const D3D9ShaderConstant* dim = nullptr;
};

GlowComposite FindGlowComposite(const D3D9ShaderBlob& blob)
{
    GlowComposite composite;
    // The tint and dimming are looked up only once a scale is found, so a caller needs to test
    // just the scale.
    composite.scale = FindMarked(blob, "GLOWSCALE", "glowscale", IsFloatScalar);
    if (composite.scale) {
        composite.tint = FindMarked(blob, "GLOWTINT", "glowtint", IsFloat4Vector);
        composite.dim = FindMarked(blob, "SCENEDIM", "scenedim", IsFloatScalar);
    }
    return composite;
}

// The scene's texels with the glow laid over them, as a composite program
// computes them at each texel's centre: scene x (1 - dim) + saturate(glow x
// (1 + tint)) x scale, saturated, the scene's alpha kept. The glow is
// sampled at the same texture coordinates (between its four nearest texels
// when `linear`, else the nearest), its edge texels standing for those past
// the border. `tint` is red, green, blue.
void Composite(raster::Texture& scene, const raster::Texture& glow, bool linear, float scale,
               const float tint[3], float dim, std::vector<uint8_t>& composed)
{
    // Sizes are held as signed numbers because sample positions can be -1 before they are clamped.
    const int32_t width = static_cast<int32_t>(scene.width);
    const int32_t height = static_cast<int32_t>(scene.height);
    const int32_t glowWidth = static_cast<int32_t>(glow.width);
    const int32_t glowHeight = static_cast<int32_t>(glow.height);
    if (width == 0 || height == 0 || glowWidth == 0 || glowHeight == 0)
        return;
    auto texel = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, glowWidth - 1);
        y = std::clamp(y, 0, glowHeight - 1);
        return glow.texels + static_cast<size_t>(y) * glow.pitch + static_cast<size_t>(x) * 4u;
    };
    // Bytes are blue, green, red, alpha.
    const float factors[3] = {1.0f + tint[2], 1.0f + tint[1], 1.0f + tint[0]};
    // `composed` must not be the storage the scene's texels already point into, as resizing could
    // free them before they are read. Draw keeps separate vectors for the decoded, blurred and
    // composed texels for this reason.
    composed.resize(static_cast<size_t>(width) * height * 4u);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The texel's centre in glow texels.
            const float u = (float(x) + 0.5f) * float(glowWidth) / float(width);
            // With a scene 256 rows high and a glow 64 rows high, row 10 maps to 10.5 * 64 / 256 =
            // 2.625 in the glow.
            const float v = (float(y) + 0.5f) * float(glowHeight) / float(height);
            float sampled[3] = {};
            if (linear) {
                // Texel k has its centre at k + 0.5, so half a texel is taken off before rounding
                // down. The 2.625 above becomes 2.125, which mixes row 2 at 0.875 with row 3 at
                // 0.125.
                const float u0 = std::floor(u - 0.5f);
                const float v0 = std::floor(v - 0.5f);
                const float fu = u - 0.5f - u0;
                const float fv = v - 0.5f - v0;
                const int32_t x0 = static_cast<int32_t>(u0);
                const int32_t y0 = static_cast<int32_t>(v0);
                const float corners[4] = {(1.0f - fu) * (1.0f - fv), fu * (1.0f - fv), (1.0f - fu) * fv,
                                          fu * fv};
                const uint8_t* at[4] = {texel(x0, y0), texel(x0 + 1, y0), texel(x0, y0 + 1),
                                        texel(x0 + 1, y0 + 1)};
                for (int corner = 0; corner < 4; ++corner)
                    for (int channel = 0; channel < 3; ++channel)
                        sampled[channel] += corners[corner] * float(at[corner][channel]);
            } else {
                // Nearest sampling takes the texel whose area holds the point, so here there is no
                // half-texel shift: 2.625 reads row 2.
                const uint8_t* at =
                    texel(static_cast<int32_t>(std::floor(u)), static_cast<int32_t>(std::floor(v)));
                for (int channel = 0; channel < 3; ++channel)
                    sampled[channel] = float(at[channel]);
            }
            const uint8_t* in =
                scene.texels + static_cast<size_t>(y) * scene.pitch + static_cast<size_t>(x) * 4u;
            uint8_t* out = composed.data() + (static_cast<size_t>(y) * width + x) * 4u;
            for (int channel = 0; channel < 3; ++channel) {
                // Values stay in byte units, so 255 stands for 1.0. The tinted glow is capped
                // before it is scaled: glow 200 with tint 0.5 gives 300, capped to 255, and scale
                // 0.5 makes that 127.5. Over a scene value of 100 with dim 0.25 the sum is 75 +
                // 127.5 = 202.5, stored as 203.
                const float lit = std::clamp(sampled[channel] * factors[channel], 0.0f, 255.0f);
                const float value = float(in[channel]) * (1.0f - dim) + lit * scale;
                out[channel] = static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l));
            }
            out[3] = in[3];
        }
    // The scene now reads from `composed`, whose rows are packed, so the pitch changes with the
    // pointer.
    scene.texels = composed.data();
    scene.pitch = static_cast<uint32_t>(width) * 4u;
}

// Whether a pixel shader samples register 1.
bool GlowSampled(const D3D9ShaderBlob& blob)
{
    // A sampler constant may cover several registers, so the range is tested: register 0 with
    // count 2 includes register 1, register 0 with count 1 does not.
    return std::any_of(blob.constants.begin(), blob.constants.end(), [](const D3D9ShaderConstant& constant) {
        return constant.registerSet == D3DXRegisterSet::Sampler && constant.registerIndex <= 1 &&
               constant.registerIndex + constant.registerCount > 1;
    });
}

// Whether the sampler magnifies linearly (linear or anisotropic filter).
bool IsLinear(const uint32_t* samplerStates, uint32_t sampler)
{
    // The states lie in one block of kD3D9SamplerStateLimit entries per sampler. The minifying
    // filter is not consulted.
    const uint32_t filter = samplerStates[static_cast<size_t>(sampler) * kD3D9SamplerStateLimit +
                                          static_cast<size_t>(D3D9SamplerState::MagFilter)];
    return filter == static_cast<uint32_t>(D3D9Filter::Linear) ||
           filter == static_cast<uint32_t>(D3D9Filter::Anisotropic);
}

// out = position x matrix, the matrix's registers read as the constant lays them out.
void Transform(const D3D9ShaderConstant& matrix, const std::array<float, 4>* registers, const float in[4],
               float out[4])
{
    // A matrix may hold fewer than four registers or run up against the end of the register file,
    // so the smallest limit wins. The subtraction needs registerIndex below
    // kD3D9ConstantRegisterCount, which FindWorldViewProjection has checked.
    const uint32_t count =
        std::min({matrix.registerCount, 4u, kD3D9ConstantRegisterCount - matrix.registerIndex});
    const std::array<float, 4>* base = registers + matrix.registerIndex;
    // With column layout each register gives one output component as a dot product: a first
    // register of (1, 0, 0, 5) turns the point (1, 2, 3, 1) into x = 1 + 5 = 6. Outputs without a
    // register pass the input through. `in` and `out` must be separate arrays, as outputs are
    // written while inputs are still needed.
    if (matrix.parameterClass == D3DXParameterClass::MatrixColumns) {
        for (uint32_t j = 0; j < 4; ++j)
            out[j] = j < count
                         ? in[0] * base[j][0] + in[1] * base[j][1] + in[2] * base[j][2] + in[3] * base[j][3]
                         : in[j];
        return;
    }
    // With row layout the registers are scaled by the input components and added up, so a
    // translation sits in the fourth register. Absent rows act as those of the identity matrix,
    // which keeps w at 1 for a point when only three registers are present.
    for (uint32_t j = 0; j < 4; ++j) {
        out[j] = 0.0f;
        for (uint32_t i = 0; i < 4; ++i)
            out[j] += i < count ? in[i] * base[i][j] : (i == j ? in[i] : 0.0f);
    }
}

raster::BlendFactor BlendFactorOf(uint32_t blend)
{
    // The constant blend factor is treated as white: its inverse is zero, and the factor itself
    // falls to the default of one. Other values without a case of their own also give one.
    switch (static_cast<D3D9Blend>(blend)) {
    case D3D9Blend::Zero:
    case D3D9Blend::InvBlendFactor:
        return raster::BlendFactor::kZero;
    case D3D9Blend::SrcColor:
        return raster::BlendFactor::kSourceColour;
    case D3D9Blend::InvSrcColor:
        return raster::BlendFactor::kOneMinusSourceColour;
    case D3D9Blend::SrcAlpha:
        return raster::BlendFactor::kSourceAlpha;
    case D3D9Blend::InvSrcAlpha:
        return raster::BlendFactor::kOneMinusSourceAlpha;
    case D3D9Blend::DestAlpha:
        return raster::BlendFactor::kDestinationAlpha;
    case D3D9Blend::InvDestAlpha:
        return raster::BlendFactor::kOneMinusDestinationAlpha;
    case D3D9Blend::DestColor:
        return raster::BlendFactor::kDestinationColour;
    case D3D9Blend::InvDestColor:
        return raster::BlendFactor::kOneMinusDestinationColour;
    default:
        return raster::BlendFactor::kOne;
    }
}

raster::Compare CompareOf(uint32_t compare)
{
    // A value without a case here compares as always, so an unknown function lets the pixel
    // through.
    switch (static_cast<D3D9Cmp>(compare)) {
    case D3D9Cmp::Never:
        return raster::Compare::kNever;
    case D3D9Cmp::Less:
        return raster::Compare::kLess;
    case D3D9Cmp::Equal:
        return raster::Compare::kEqual;
    case D3D9Cmp::LessEqual:
        return raster::Compare::kLessEqual;
    case D3D9Cmp::Greater:
        return raster::Compare::kGreater;
    case D3D9Cmp::NotEqual:
        return raster::Compare::kNotEqual;
    case D3D9Cmp::GreaterEqual:
        return raster::Compare::kGreaterEqual;
    default:
        return raster::Compare::kAlways;
    }
}

uint32_t Expand565(uint32_t word, uint32_t out[3])
{
    // Five and six bit fields are stretched to 0 to 255, rounding down: 31 gives 255 and 16 gives
    // 131. The word is handed back unchanged because DecodeBlock compares the two raw colour
    // words.
    out[0] = ((word >> 11) & 0x1Fu) * 255u / 31u;
    out[1] = ((word >> 5) & 0x3Fu) * 255u / 63u;
    out[2] = (word & 0x1Fu) * 255u / 31u;
    return word;
}

// Decodes one 4 x 4 block of a DXT format into 0xAARRGGBB words.
void DecodeBlock(D3D9Format format, const uint8_t* block, uint32_t texels[16])
{
    uint32_t alpha[16];
    std::fill(alpha, alpha + 16, 255u);
    // DXT3 stores four bits of alpha per texel, the low half of each byte first. Multiplying by 17
    // maps 0 to 15 evenly onto 0 to 255, so 8 becomes 136. The colour part follows these eight
    // bytes, hence the step of `block`.
    if (format == D3D9Format::DXT3) {
        for (int i = 0; i < 16; ++i)
            alpha[i] = ((block[i / 2] >> (4 * (i % 2))) & 0xFu) * 17u;
        block += 8;
    } else if (format == D3D9Format::DXT5) {
        // Two stored alphas span a table of eight. When the first is larger, six values lie
        // between them: 200 and 60 give (6 * 200 + 60) / 7 = 180 at index 2. Otherwise just four
        // lie between, so 60 and 200 give (4 * 60 + 200) / 5 = 88 there, and the last two entries
        // are 0 and 255.
        uint32_t levels[8] = {block[0], block[1]};
        for (uint32_t i = 2; i < 8; ++i)
            levels[i] = levels[0] > levels[1] ? ((8 - i) * levels[0] + (i - 1) * levels[1]) / 7
                        : i < 6               ? ((6 - i) * levels[0] + (i - 1) * levels[1]) / 5
                                              : (i == 6 ? 0u : 255u);
        // The six index bytes are joined into one 48-bit number because three-bit indices cross
        // byte borders; texel i uses the bits from 3 * i upward.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i)
            alpha[i] = levels[(bits >> (3 * i)) & 7u];
        block += 8;
    }
    uint32_t colours[4][4];
    const uint32_t first = Expand565(Read<uint16_t>(block), colours[0]);
    const uint32_t second = Expand565(Read<uint16_t>(block + 2), colours[1]);
    // DXT1 with the first colour not above the second has a transparent fourth colour.
    const bool fourColours = format != D3D9Format::DXT1 || first > second;
    // In four-colour mode the extra entries sit at one and two thirds: ends of 255 and 0 give 170
    // and 85. In three-colour mode index 2 is the midpoint, 127, and index 3 is black.
    for (int c = 0; c < 3; ++c) {
        colours[2][c] =
            fourColours ? (2 * colours[0][c] + colours[1][c]) / 3 : (colours[0][c] + colours[1][c]) / 2;
        colours[3][c] = fourColours ? (colours[0][c] + 2 * colours[1][c]) / 3 : 0u;
    }
    for (int i = 0; i < 4; ++i)
        colours[i][3] = 255u;
    if (!fourColours)
        colours[3][3] = 0u;
    // Two bits per texel, lowest first, run row by row from the top left, which is the order of
    // `texels`.
    const uint32_t indices = Read<uint32_t>(block + 4);
    for (int i = 0; i < 16; ++i) {
        const uint32_t* colour = colours[(indices >> (2 * i)) & 3u];
        // For DXT3 and DXT5 the alpha comes from the separate block decoded above, and the fourth
        // component of the colour table is ignored.
        const uint32_t a = format == D3D9Format::DXT1 ? colour[3] : alpha[i];
        texels[i] = a << 24 | colour[0] << 16 | colour[1] << 8 | colour[2];
    }
}

// Level 0 of the texture as 0xAARRGGBB words for the rasteriser; false for
// textures and formats it does not sample. With `coverage`, alpha-only
// texels read as white with their alpha.
bool TexelsOf(const D3D9BaseTexture* base, bool coverage, std::vector<uint8_t>& copy,
              raster::Texture& texture)
{
    // Other resource types are turned away before the cast below, which is valid just for a plain
    // two-dimensional texture.
    if (!base || base->GetType() != D3D9ResourceType::Texture)
        return false;
    const D3D9Surface* level = static_cast<const D3D9Texture*>(base)->GetLevel(0);
    if (!level)
        return false;
    texture.width = level->GetWidth();
    texture.height = level->GetHeight();
    texture.format = raster::PixelFormat::kBGRA8;
    const D3D9Format format = level->GetFormat();
    if (format == D3D9Format::A8R8G8B8) {
        // This format already has the wanted layout, so the texture points straight at the
        // surface's bits and `copy` stays unused. The pitch is the surface's own and may exceed
        // four bytes times the width.
        texture.texels = level->GetBits();
        texture.pitch = level->GetPitch();
        return true;
    }
    if (format == D3D9Format::DXT1 || format == D3D9Format::DXT3 || format == D3D9Format::DXT5) {
        const uint32_t blockBytes = D3D9GetFormatLayout(format).blockBytes;
        copy.resize(static_cast<size_t>(texture.width) * texture.height * 4u);
        // Sizes are rounded up to whole blocks: a texture 10 texels wide has three blocks per row,
        // the last with two columns in use. The surface pitch here steps over a row of blocks, not
        // a row of texels.
        for (uint32_t by = 0; by < (texture.height + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (texture.width + 3) / 4; ++bx) {
                uint32_t texels[16];
                DecodeBlock(format,
                            level->GetBits() + static_cast<size_t>(by) * level->GetPitch() +
                                static_cast<size_t>(bx) * blockBytes,
                            texels);
                // A block decodes to 16 texels even at the right and bottom edges, so those
                // outside the image are dropped; writing them would spill into the next row or
                // past the end of `copy`.
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t x = bx * 4 + i % 4;
                    const uint32_t y = by * 4 + i / 4;
                    if (x < texture.width && y < texture.height)
                        std::memcpy(copy.data() + (static_cast<size_t>(y) * texture.width + x) * 4u,
                                    &texels[i], 4);
                }
            }
        texture.texels = copy.data();
        texture.pitch = texture.width * 4u;
        return true;
    }
    const uint32_t bytes = D3D9BytesPerPixel(format);
    // Formats without a whole number of bytes per pixel to step by are refused before `copy` is
    // resized.
    if (bytes == 0)
        return false;
    copy.resize(static_cast<size_t>(texture.width) * texture.height * 4u);
    for (uint32_t y = 0; y < texture.height; ++y) {
        const uint8_t* row = level->GetBits() + static_cast<size_t>(y) * level->GetPitch();
        for (uint32_t x = 0; x < texture.width; ++x) {
            const uint8_t* at = row + static_cast<size_t>(x) * bytes;
            uint32_t a = 255, r = 0, g = 0, b = 0;
            // This rounds to nearest by adding half the divisor: five-bit 16 gives (4080 + 15) /
            // 31 = 132. It differs from Expand565, which rounds down to 131.
            auto scale = [](uint32_t value, uint32_t bits) {
                return (value * 255u + ((1u << bits) - 1u) / 2u) / ((1u << bits) - 1u);
            };
            switch (format) {
            case D3D9Format::X8R8G8B8: {
                const uint32_t word = Read<uint32_t>(at);
                r = (word >> 16) & 0xFFu;
                g = (word >> 8) & 0xFFu;
                b = word & 0xFFu;
                break;
            }
            case D3D9Format::A8:
                a = at[0];
                // A draw tinted by a pixel constant needs white here, as black times the tint
                // would stay black; in Direct3D 9 an alpha-only texture otherwise samples as
                // black.
                r = g = b = coverage ? 255u : 0u;
                break;
            case D3D9Format::R5G6B5: {
                const uint32_t word = Read<uint16_t>(at);
                r = scale(word >> 11, 5);
                g = scale((word >> 5) & 0x3Fu, 6);
                b = scale(word & 0x1Fu, 5);
                break;
            }
            case D3D9Format::X1R5G5B5:
            case D3D9Format::A1R5G5B5: {
                const uint32_t word = Read<uint16_t>(at);
                // X1R5G5B5 is opaque whatever its top bit holds, while A1R5G5B5 is either fully
                // opaque or fully transparent.
                a = format == D3D9Format::X1R5G5B5 || (word & 0x8000u) ? 255u : 0u;
                r = scale((word >> 10) & 0x1Fu, 5);
                g = scale((word >> 5) & 0x1Fu, 5);
                b = scale(word & 0x1Fu, 5);
                break;
            }
            case D3D9Format::A4R4G4B4: {
                const uint32_t word = Read<uint16_t>(at);
                a = scale(word >> 12, 4);
                r = scale((word >> 8) & 0xFu, 4);
                g = scale((word >> 4) & 0xFu, 4);
                b = scale(word & 0xFu, 4);
                break;
            }
            case D3D9Format::A8L8:
                r = g = b = at[0];
                a = at[1];
                break;
            // A format with a known size but no case above fails at its first texel. By then
            // width, height and format are already set, so the texture may be used only when the
            // result is true.
            default:
                return false;
            }
            // On a little-endian machine the bytes of this word lie as blue, green, red, alpha,
            // the order kBGRA8 names.
            const uint32_t word = a << 24 | r << 16 | g << 8 | b;
            std::memcpy(copy.data() + (static_cast<size_t>(y) * texture.width + x) * 4u, &word, 4);
        }
    }
    texture.texels = copy.data();
    texture.pitch = texture.width * 4u;
    return true;
}

float DecodeDepth(D3D9Format format, const uint8_t* at)
{
    // D24S8 keeps depth in the upper 24 bits and stencil in the lower eight, which are shifted
    // away. The larger integers are divided as doubles, since a float cannot hold each 32-bit
    // value exactly. Formats other than the two named are read as a 32-bit integer depth.
    switch (format) {
    case D3D9Format::D16:
        return Read<uint16_t>(at) / 65535.0f;
    case D3D9Format::D24S8:
        return float((Read<uint32_t>(at) >> 8) / double(0xFFFFFF));
    default:
        return float(Read<uint32_t>(at) / double(0xFFFFFFFFu));
    }
}

// The pixels a draw may touch: viewport, scissor and target intersected.
D3D9Rect Bounds(const D3D9DrawInput& input, const raster::State& state)
{
    // The result holds left and top but not right and bottom, and it may be empty or inverted,
    // which the caller must test. A viewport from 0 to 800, a scissor from 100 to 300 and a target
    // 256 wide leave 100 to 256.
    D3D9Rect area = {state.viewport.x, state.viewport.y, state.viewport.x + state.viewport.width,
                     state.viewport.y + state.viewport.height};
    if (state.scissorTest) {
        area.left = std::max(area.left, state.scissor.x);
        area.top = std::max(area.top, state.scissor.y);
        area.right = std::min(area.right, state.scissor.x + state.scissor.width);
        area.bottom = std::min(area.bottom, state.scissor.y + state.scissor.height);
    }
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, static_cast<int32_t>(input.target->GetWidth()));
    area.bottom = std::min(area.bottom, static_cast<int32_t>(input.target->GetHeight()));
    return area;
}

// The primitive's vertices as positions in the draw's sequence.
uint32_t SequenceLength(D3D9PrimitiveType type, uint32_t primitiveCount)
{
    // Strips and fans share vertices, so four triangles need six entries. Zero primitives must
    // give zero, not the one or two lead-in vertices.
    switch (type) {
    case D3D9PrimitiveType::PointList:
        return primitiveCount;
    case D3D9PrimitiveType::LineList:
        return primitiveCount * 2;
    case D3D9PrimitiveType::LineStrip:
        return primitiveCount ? primitiveCount + 1 : 0;
    case D3D9PrimitiveType::TriangleList:
        return primitiveCount * 3;
    case D3D9PrimitiveType::TriangleStrip:
    case D3D9PrimitiveType::TriangleFan:
        return primitiveCount ? primitiveCount + 2 : 0;
    }
    return 0;
}

} // namespace

// Returns the sum of what raster::draw reports over the instances, or 0 when nothing can be drawn.
// input.draw must be set, since it is read before the checks; the target and the declaration may
// be null.
uint32_t D3D9DrawRasteriser::Draw(const D3D9DrawInput& input)
{
    const D3D9DrawRecord& draw = *input.draw;
    D3D9Surface* surface = input.target;
    if (!surface || !draw.declaration ||
        (surface->GetFormat() != D3D9Format::A8R8G8B8 && surface->GetFormat() != D3D9Format::X8R8G8B8))
        return 0;
    const uint32_t* states = input.renderStates;

    // Which elements give position, colour and texture coordinate 0.
    Source position;
    // A source left empty later makes the colour fall back to a constant or white, and leaves the
    // draw untextured when there is no texture coordinate. A missing position ends the draw.
    Source colour;
    Source uv;
    bool pretransformed = false;
    for (const D3D9VertexElement& element : draw.declaration->GetElements()) {
        const Source source = {&element, &draw.streams[element.stream]};
        // Screen-space positions win in either order: one found later replaces a plain position,
        // and one found earlier sets the flag that blocks it.
        if (element.usage == D3D9DeclUsage::PositionT && element.usageIndex == 0) {
            position = source;
            pretransformed = true;
        } else if (element.usage == D3D9DeclUsage::Position && element.usageIndex == 0 && !pretransformed) {
            position = source;
        } else if (element.usage == D3D9DeclUsage::Color &&
                   (!colour.element || element.usageIndex < colour.element->usageIndex)) {
            // The lowest usage index wins, so a declaration that lists colour 1 before colour 0
            // ends up with colour 0.
            colour = source;
        } else if (element.usage == D3D9DeclUsage::TexCoord && element.usageIndex == 0) {
            uv = source;
        }
    }
    if (!position.element)
        return 0;
    const D3D9ShaderConstant* matrix = nullptr;
    const D3D9ShaderConstant* constantColour = nullptr;
    // Pretransformed vertices skip the vertex shader, so its constants are not searched. When no
    // matrix is found, the positions are later taken as clip coordinates as they stand.
    if (!pretransformed && draw.vertexShader) {
        matrix = FindWorldViewProjection(draw.vertexShader->GetInterface());
        if (!colour.element)
            constantColour = FindConstantColour(draw.vertexShader->GetInterface());
    }

    const D3D9ShaderConstant* pixelColour = nullptr;
    // A non-null pixelColour therefore implies that input.pixelConstants is set, which the tinting
    // of the vertices relies on.
    if (draw.pixelShader && input.pixelConstants)
        pixelColour = FindPixelColour(draw.pixelShader->GetInterface());

    raster::Target target;
    // The rasteriser writes straight into the surface's memory, so colour needs no copy back,
    // unlike depth. X8R8G8B8 shares the byte layout and is drawn the same way.
    target.pixels = surface->GetBits();
    target.width = surface->GetWidth();
    target.height = surface->GetHeight();
    target.pitch = surface->GetPitch();
    target.format = raster::PixelFormat::kBGRA8;

    raster::State state;
    const D3D9Viewport& viewport = draw.viewport;
    state.viewport = {static_cast<int32_t>(viewport.x), static_cast<int32_t>(viewport.y),
                      static_cast<int32_t>(viewport.width), static_cast<int32_t>(viewport.height)};
    state.scissorTest = State(states, D3D9RenderState::ScissorTestEnable) != 0;
    // The input rectangle has edges, while the raster state wants a corner and a size.
    state.scissor = {input.scissor.left, input.scissor.top, input.scissor.right - input.scissor.left,
                     input.scissor.bottom - input.scissor.top};
    state.blend = State(states, D3D9RenderState::AlphaBlendEnable) != 0;
    state.sourceFactor = BlendFactorOf(State(states, D3D9RenderState::SrcBlend));
    state.destinationFactor = BlendFactorOf(State(states, D3D9RenderState::DestBlend));
    const uint32_t writeMask = State(states, D3D9RenderState::ColorWriteEnable);
    // The mask has one bit per channel from the lowest up, so 0x7 writes the first three channels
    // and leaves the fourth alone.
    for (int channel = 0; channel < 4; ++channel)
        state.colourWrites[channel] = (writeMask >> channel) & 1u;
    float pointSize;
    const uint32_t pointBits = State(states, D3D9RenderState::PointSize);
    // The render state carries the bits of a float in an integer, so they are copied, not
    // converted. NaN and sizes of zero or less, or of 1024 and more, fail the comparison below and
    // become 1.
    std::memcpy(&pointSize, &pointBits, 4);
    state.pointSize = pointSize > 0.0f && pointSize < 1024.0f ? pointSize : 1.0f;

    // The depth surface is read into floats over the pixels the draw can
    // touch, and the pixels the draw changed are written back.
    const D3D9Rect bounds = Bounds(input, state);
    // Besides saving work, this return rules out a viewport of zero width or height, by which the
    // vertex code below divides.
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom)
        return 0;
    D3D9Surface* depthSurface = input.depth;
    std::vector<float> depth;
    std::vector<float> depthBefore;
    // Depth is used only if the surface covers the whole target, as the two are addressed by the
    // same x and y. If one of these conditions fails, the draw goes on without a depth test.
    if (State(states, D3D9RenderState::ZEnable) != 0 && depthSurface &&
        depthSurface->GetWidth() >= target.width && depthSurface->GetHeight() >= target.height &&
        D3D9IsDepthFormat(depthSurface->GetFormat())) {
        const uint32_t bytes = D3D9BytesPerPixel(depthSurface->GetFormat());
        // The array has the target's full size so that y * width + x addresses it directly, but
        // just the pixels inside `bounds` are decoded.
        depth.assign(static_cast<size_t>(target.width) * target.height, 1.0f);
        for (int32_t y = bounds.top; y < bounds.bottom; ++y)
            for (int32_t x = bounds.left; x < bounds.right; ++x)
                depth[static_cast<size_t>(y) * target.width + x] =
                    DecodeDepth(depthSurface->GetFormat(),
                                depthSurface->GetBits() + static_cast<size_t>(y) * depthSurface->GetPitch() +
                                    static_cast<size_t>(x) * bytes);
        // This copy tells the write-back at the end which values the draw changed. `depth` must
        // not be resized from here on, because the target points into it.
        depthBefore = depth;
        target.depth = depth.data();
        state.depthTest = true;
        state.depthFunction = CompareOf(State(states, D3D9RenderState::ZFunc));
        state.depthWrites = State(states, D3D9RenderState::ZWriteEnable) != 0;
    }

    // Texture coordinate 0 samples sampler 0, unless the pixel shader
    // declares samplers and sampler 0 is not among them.
    bool sampled = uv.element && draw.textures[0];
    // A shader that declares only sampler 1, say, leaves the draw untextured. One that lists no
    // samplers at all still gets texture 0.
    if (sampled && draw.pixelShader) {
        bool anySampler = false;
        bool samplerZero = false;
        for (const D3D9ShaderConstant& constant : draw.pixelShader->GetInterface().constants)
            if (constant.registerSet == D3DXRegisterSet::Sampler) {
                anySampler = true;
                samplerZero = samplerZero || (constant.registerIndex == 0 && constant.registerCount > 0);
            }
        sampled = !anySampler || samplerZero;
    }
    // `texture` and `glow` can point into the vectors declared here, so they stand outside the
    // block below in order to outlive the raster::draw calls.
    raster::Texture texture;
    std::vector<uint8_t> texels;
    std::vector<uint8_t> blurred;
    raster::Texture glow;
    std::vector<uint8_t> glowTexels;
    std::vector<uint8_t> composed;
    if (sampled && TexelsOf(draw.textures[0], pixelColour != nullptr, texels, texture)) {
        const D3D9ShaderConstant* texelSize = draw.pixelShader && input.pixelConstants
                                                  ? FindTexelSize(draw.pixelShader->GetInterface())
                                                  : nullptr;
        if (texelSize) {
            // The constant holds the step in texture coordinates and Blur wants texels: 1/256 on a
            // texture 256 wide becomes a step of one texel. Components 0 and 1 are the x and y
            // steps.
            const std::array<float, 4>& step = input.pixelConstants[texelSize->registerIndex];
            Blur(texture, step[0] * float(texture.width), step[1] * float(texture.height), blurred);
        }
        // A glow composite lays the texture of sampler 1 over that of sampler 0.
        const GlowComposite composite = draw.pixelShader && input.pixelConstants
                                            ? FindGlowComposite(draw.pixelShader->GetInterface())
                                            : GlowComposite();
        // The scale is tested first because a non-null one implies a pixel shader, which the next
        // call dereferences. The glow is composed over texels that may already be blurred.
        if (composite.scale && GlowSampled(draw.pixelShader->GetInterface()) &&
            TexelsOf(draw.textures[1], false, glowTexels, glow)) {
            const std::array<float, 4>* constants = input.pixelConstants;
            const float scale = constants[composite.scale->registerIndex][0];
            const float tint[3] = {composite.tint ? constants[composite.tint->registerIndex][0] : 0.0f,
                                   composite.tint ? constants[composite.tint->registerIndex][1] : 0.0f,
                                   composite.tint ? constants[composite.tint->registerIndex][2] : 0.0f};
            const float dim = composite.dim ? constants[composite.dim->registerIndex][0] : 0.0f;
            // One infinite or NaN constant leaves out the whole composite and the scene texture
            // stays as it was, since such values could not be turned into bytes.
            if (std::isfinite(scale) && std::isfinite(tint[0]) && std::isfinite(tint[1]) &&
                std::isfinite(tint[2]) && std::isfinite(dim))
                Composite(texture, glow, IsLinear(input.samplerStates, 1), scale, tint, dim, composed);
        }
        texture.filter = IsLinear(input.samplerStates, 0) ? raster::Filter::kLinear : raster::Filter::kPoint;
        // This is set just when the texels could be read; otherwise the state keeps its initial
        // texture value. `texture` must stay in place until the last draw, as its address is
        // taken.
        state.texture = &texture;
    }

    // The vertices the draw reads, and its sequence of them.
    const uint32_t sequenceLength = SequenceLength(draw.type, draw.primitiveCount);
    // Without indices the draw reads consecutive vertices from `start`, and the sequence simply
    // counts up from zero. Sequence entries are relative to `first`, not to the vertex buffer.
    int64_t first = draw.start;
    uint32_t count = sequenceLength;
    std::vector<uint32_t> sequence(sequenceLength);
    if (draw.indexed) {
        // Only the declared range of vertices is transformed. With baseVertex 100 and minIndex 4,
        // `first` is 104, so an index of 6 means vertex 106 and sequence entry 2. The sum is
        // signed 64-bit because baseVertex may be negative.
        first = static_cast<int64_t>(draw.baseVertex) + draw.minIndex;
        count = draw.vertexCount;
        D3D9BufferDesc desc;
        static_cast<const D3D9IndexBuffer*>(draw.indices)->GetDesc(desc);
        const uint32_t indexBytes = desc.format == D3D9Format::Index32 ? 4u : 2u;
        const uint8_t* data = draw.indices->GetData();
        for (uint32_t i = 0; i < sequenceLength; ++i) {
            // `start` counts indices here, not bytes or vertices, and is widened first so that the
            // byte offset does not overflow 32 bits.
            const uint64_t at = (static_cast<uint64_t>(draw.start) + i) * indexBytes;
            uint32_t index = count; // past the vertices: the primitive is skipped
            if (at + indexBytes <= desc.size) {
                const int64_t vertex =
                    static_cast<int64_t>(draw.baseVertex) +
                    (indexBytes == 4 ? Read<uint32_t>(data + at) : Read<uint16_t>(data + at));
                if (vertex >= first && vertex < first + count)
                    index = static_cast<uint32_t>(vertex - first);
            }
            sequence[i] = index;
        }
    } else {
        for (uint32_t i = 0; i < sequenceLength; ++i)
            sequence[i] = i;
    }

    const bool triangles = draw.type == D3D9PrimitiveType::TriangleList ||
                           draw.type == D3D9PrimitiveType::TriangleStrip ||
                           draw.type == D3D9PrimitiveType::TriangleFan;
    const uint32_t cull = State(states, D3D9RenderState::CullMode);
    // Only indexed draws are repeated. The low 30 bits of stream 0's frequency hold the number of
    // instances and the flags sit above them; a count of zero still draws once.
    uint32_t instances = 1;
    if (draw.indexed && (draw.streams[0].frequency & D3D9StreamSource::IndexedData))
        instances = std::max(1u, draw.streams[0].frequency & 0x3FFFFFFFu);

    // The vertices are overwritten for each instance, so one allocation serves the whole draw.
    std::vector<raster::Vertex> vertices(count);
    std::vector<uint32_t> indices;
    uint32_t written = 0;
    for (uint32_t instance = 0; instance < instances; ++instance) {
        // Per-instance streams read the instance's element, once per divisor instances.
        auto fetch = [&](const Source& source, uint32_t vertex, float out[4]) {
            // With a divisor of 2, instances 0 and 1 read element 0 and instances 2 and 3 read
            // element 1; a divisor of zero counts as 1. Such streams ignore `first`, which applies
            // to per-vertex data alone.
            const uint32_t frequency = source.stream ? source.stream->frequency : 1u;
            if (source.stream && (frequency & D3D9StreamSource::InstanceData))
                Fetch(source, instance / std::max(1u, frequency & 0x3FFFFFFFu), out);
            else
                Fetch(source, static_cast<uint64_t>(first + vertex), out);
        };
        for (uint32_t v = 0; v < count; ++v) {
            raster::Vertex& out = vertices[v];
            float in[4];
            fetch(position, v, in);
            float* clip = out.position;
            if (pretransformed) {
                // Screen pixels (pixel centres on whole coordinates) and 1/w.
                const float w = in[3] > 0.0f && std::isfinite(1.0f / in[3]) ? 1.0f / in[3] : 1.0f;
                // This reverses the viewport mapping so the rasteriser lands on the given pixel:
                // in a viewport at 0 and 800 wide, x = 399.5 gives 400 / 800 * 2 - 1 = 0.
                // Multiplying by w cancels the later division by it, and y is flipped because clip
                // space points up.
                clip[0] = ((in[0] + 0.5f - float(viewport.x)) / float(viewport.width) * 2.0f - 1.0f) * w;
                clip[1] = (1.0f - (in[1] + 0.5f - float(viewport.y)) / float(viewport.height) * 2.0f) * w;
                clip[2] = in[2] * w;
                clip[3] = w;
            } else {
                if (matrix)
                    Transform(*matrix, input.vertexConstants, in, clip);
                else
                    std::copy_n(in, 4, clip);
                // After the division by w this is minZ + z * (maxZ - minZ): a depth of 0.5 in a
                // range of 0.5 to 1 becomes 0.75. Pretransformed vertices skip it, since their z
                // is already a screen depth.
                clip[2] = viewport.minZ * clip[3] + clip[2] * (viewport.maxZ - viewport.minZ);
                // Half a pixel right and down: pixel centres on whole coordinates.
                clip[0] += clip[3] / float(viewport.width);
                // Clip space is two units wide, so half a pixel is 1 / width, or 0.00125 at 800
                // pixels, times w to survive the division. The y shift is subtracted because down
                // on the screen is negative.
                clip[1] -= clip[3] / float(viewport.height);
            }
            if (colour.element) {
                fetch(colour, v, out.colour);
            } else if (constantColour && input.vertexConstants) {
                const std::array<float, 4>& value = input.vertexConstants[constantColour->registerIndex];
                std::copy_n(value.data(), 4, out.colour);
            } else {
                std::fill_n(out.colour, 4, 1.0f);
            }
            // The tint travels in the vertex colours. The colour has just been written afresh
            // above, so the product does not build up from one instance to the next.
            if (pixelColour)
                for (int channel = 0; channel < 4; ++channel)
                    out.colour[channel] *= input.pixelConstants[pixelColour->registerIndex][channel];
            // Without a coordinate element uv is left alone, which does no harm because no texture
            // is set in that case.
            if (uv.element) {
                float coordinates[4];
                fetch(uv, v, coordinates);
                out.uv[0] = coordinates[0];
                out.uv[1] = coordinates[1];
            }
        }
        // Points and lines have no facing, so they take the sequence as it is and skip the culling
        // below.
        if (!triangles) {
            const raster::Primitive primitive =
                draw.type == D3D9PrimitiveType::PointList  ? raster::Primitive::kPoints
                : draw.type == D3D9PrimitiveType::LineList ? raster::Primitive::kLines
                                                           : raster::Primitive::kLineStrip;
            written += raster::draw(target, state, primitive, vertices.data(), count, sequence.data(),
                                    sequenceLength);
            continue;
        }
        // Triangles in the order they are drawn, without the culled ones.
        indices.clear();
        auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
            // Entries equal to `count` mark indices that could not be read or lie outside the
            // declared range. This test has to come before the vertices are looked up.
            if (a >= count || b >= count || c >= count)
                return;
            if (cull == static_cast<uint32_t>(D3D9Cull::CW) || cull == static_cast<uint32_t>(D3D9Cull::CCW)) {
                // The determinant over x, y and w gives the facing without dividing by w. With w =
                // 1, the corners (0, 0), (1, 0), (0, 1) give +1, which is counter-clockwise.
                // Doubles lessen the rounding error that could flip the sign of thin triangles.
                const float* p = vertices[a].position;
                const float* q = vertices[b].position;
                const float* r = vertices[c].position;
                // Positive for counter-clockwise on the screen (y up in clip space).
                const double winding = double(p[0]) * (double(q[1]) * r[3] - double(r[1]) * q[3]) -
                                       double(p[1]) * (double(q[0]) * r[3] - double(r[0]) * q[3]) +
                                       double(p[3]) * (double(q[0]) * r[1] - double(r[0]) * q[1]);
                // The cull mode names the winding that is dropped. A determinant of exactly zero
                // passes both tests, so such triangles are still handed to the rasteriser.
                if (cull == static_cast<uint32_t>(D3D9Cull::CCW) ? winding > 0.0 : winding < 0.0)
                    return;
            }
            indices.insert(indices.end(), {a, b, c});
        };
        // Every second strip triangle has its first two corners swapped, because a strip
        // alternates its winding: entries 0 to 3 give (0, 1, 2) and then (2, 1, 3). Without the
        // swap, culling would drop every other triangle. A fan keeps entry 0 as the common corner.
        for (uint32_t t = 0; t < draw.primitiveCount; ++t) {
            if (draw.type == D3D9PrimitiveType::TriangleList)
                add(sequence[3 * t], sequence[3 * t + 1], sequence[3 * t + 2]);
            else if (draw.type == D3D9PrimitiveType::TriangleFan)
                add(sequence[0], sequence[t + 1], sequence[t + 2]);
            else if (t % 2 == 0)
                add(sequence[t], sequence[t + 1], sequence[t + 2]);
            else
                add(sequence[t + 1], sequence[t], sequence[t + 2]);
        }
        if (!indices.empty())
            written += raster::draw(target, state, raster::Primitive::kTriangles, vertices.data(), count,
                                    indices.data(), static_cast<uint32_t>(indices.size()));
    }

    // target.depth is set only when the depth surface passed the checks above, so depthSurface is
    // not null here.
    if (target.depth && state.depthWrites) {
        const D3D9Format format = depthSurface->GetFormat();
        const uint32_t bytes = D3D9BytesPerPixel(format);
        for (int32_t y = bounds.top; y < bounds.bottom; ++y)
            for (int32_t x = bounds.left; x < bounds.right; ++x) {
                const size_t at = static_cast<size_t>(y) * target.width + x;
                // Pixels the draw did not change keep their stored bits. Encoding them again could
                // alter them, as a float has 24 significant bits and cannot carry each 32-bit
                // depth exactly.
                if (depth[at] != depthBefore[at])
                    D3D9EncodeDepth(format, depth[at], 0, true, false,
                                    depthSurface->GetBits() +
                                        static_cast<size_t>(y) * depthSurface->GetPitch() +
                                        static_cast<size_t>(x) * bytes);
            }
    }
    return written;
}
