#include "platform/raster/Rasteriser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include <pthread.h>
#include <sched.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace qorv::raster {

namespace {

// Screen positions are snapped to 1/256 pixel, so that edge tests are exact
// integer sums and two triangles sharing an edge agree on every pixel.
constexpr int32_t kSubpixelBits = 8;
constexpr int64_t kSubpixelOne = int64_t(1) << kSubpixelBits;

// Clipping keeps x and y within this many viewport half-sizes of its centre:
// the pixel rectangle does the exact clipping, and the band keeps the
// fixed-point sums small.
constexpr float kGuardBand = 8.0f;

// The smallest w kept: closer to the eye a vertex cannot be divided by w.
constexpr float kMinimumW = 1.0e-6f;

// The largest viewport position or size taken: with the guard band it keeps
// snapped coordinates below 2^29, so that edge products fit in 64 bits.
constexpr int32_t kMaxViewport = 1 << 16;

// A vertex after clipping, in clip space with its attributes.
struct ClipVertex {
    float position[4];
    float colour[4];
    float uv[2];
};

// A vertex on the screen: pixel position, depth, 1 / w and its attributes
// divided by w (interpolated linearly, then multiplied back).
struct ScreenVertex {
    float x;
    float y;
    float depth;
    float inverseW;
    float colour[4];
    float uv[2];
};

// The pixels a draw may touch: viewport, scissor and surface intersected.
struct PixelBounds {
    int32_t left;
    int32_t top;
    int32_t right;  // exclusive
    int32_t bottom; // exclusive
};

struct Context;
struct TriangleSetup;
struct Held;
// Fills a set-up triangle's rows from the first up to (not including) the
// last, with the loop compiled for the draw's state.
using FillFunction = void (*)(Context&, const TriangleSetup&, int32_t, int32_t);
// Fills two set-up triangles with the same box, the first before the
// second, as two fills do; false, with nothing drawn, where it cannot.
using PairFunction = bool (*)(Context&, const TriangleSetup&, const TriangleSetup&, int32_t, int32_t);

struct Context {
    const Target& target;
    const State& state;
    PixelBounds bounds;
    FillFunction fill = nullptr;
    PairFunction fillPair = nullptr; // null: triangles are filled one at a time
    uint32_t written = 0;
    // Drawing at once with a loop for two: the last triangle set up, held
    // back until the next shows whether the two go together (null: none).
    Held* held = nullptr;
    // The rows drawn, from the first up to (not including) the last: a
    // part of a band drawn on a thread, else every row.
    int32_t rowsBegin = std::numeric_limits<int32_t>::min();
    int32_t rowsEnd = std::numeric_limits<int32_t>::max();
};

ClipVertex ToClip(const Vertex& vertex)
{
    ClipVertex out;
    std::memcpy(out.position, vertex.position, sizeof out.position);
    std::memcpy(out.colour, vertex.colour, sizeof out.colour);
    std::memcpy(out.uv, vertex.uv, sizeof out.uv);
    return out;
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t)
{
    ClipVertex out;
    for (int i = 0; i < 4; ++i) {
        out.position[i] = a.position[i] + (b.position[i] - a.position[i]) * t;
        out.colour[i] = a.colour[i] + (b.colour[i] - a.colour[i]) * t;
    }
    for (int i = 0; i < 2; ++i)
        out.uv[i] = a.uv[i] + (b.uv[i] - a.uv[i]) * t;
    return out;
}

// Signed distances to the clip planes: a vertex is inside a plane when its
// distance is not negative.
constexpr int kPlaneCount = 7;

float PlaneDistance(const float position[4], int plane)
{
    const float x = position[0];
    const float y = position[1];
    const float z = position[2];
    const float w = position[3];
    switch (plane) {
    case 0:
        return w - kMinimumW;
    case 1:
        return z;
    case 2:
        return w - z;
    case 3:
        return kGuardBand * w + x;
    case 4:
        return kGuardBand * w - x;
    case 5:
        return kGuardBand * w + y;
    default:
        return kGuardBand * w - y;
    }
}

// Clips a convex polygon in place against every plane; returns the vertices
// left (0 when nothing is left). The buffer holds up to 3 + kPlaneCount
// vertices, the most a triangle can become.
constexpr int kMaxPolygon = 3 + kPlaneCount;

int ClipPolygon(ClipVertex* polygon, int count)
{
    ClipVertex scratch[kMaxPolygon];
    for (int plane = 0; plane < kPlaneCount && count > 0; ++plane) {
        int kept = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& current = polygon[i];
            const ClipVertex& next = polygon[(i + 1) % count];
            const float currentDistance = PlaneDistance(current.position, plane);
            const float nextDistance = PlaneDistance(next.position, plane);
            if (currentDistance >= 0.0f && kept < kMaxPolygon)
                scratch[kept++] = current;
            if ((currentDistance >= 0.0f) != (nextDistance >= 0.0f) && kept < kMaxPolygon)
                scratch[kept++] = Lerp(current, next, currentDistance / (currentDistance - nextDistance));
        }
        std::memcpy(polygon, scratch, sizeof(ClipVertex) * size_t(kept));
        count = kept;
    }
    return count;
}

// Clips a segment against every plane; false when nothing is left.
bool ClipSegment(ClipVertex& a, ClipVertex& b)
{
    float start = 0.0f;
    float end = 1.0f;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        const float da = PlaneDistance(a.position, plane);
        const float db = PlaneDistance(b.position, plane);
        if (da < 0.0f && db < 0.0f)
            return false;
        if (da < 0.0f)
            start = std::max(start, da / (da - db));
        else if (db < 0.0f)
            end = std::min(end, da / (da - db));
    }
    if (start > end)
        return false;
    const ClipVertex from = a;
    a = Lerp(from, b, start);
    b = Lerp(from, b, end);
    return true;
}

bool Inside(const float position[4])
{
    for (int plane = 0; plane < kPlaneCount; ++plane)
        if (!(PlaneDistance(position, plane) >= 0.0f))
            return false;
    return true;
}

// A position that is not a number (or is infinite) places its primitive
// nowhere: the primitive is skipped before any arithmetic on it.
bool Finite(const Vertex& vertex)
{
    for (float coordinate : vertex.position)
        if (!std::isfinite(coordinate))
            return false;
    return true;
}

#ifdef __SSE2__
// The lanes of a position's coordinates that are numbers, anded with the
// signs of its seven plane distances, four lanes at a time, in the same
// operations as PlaneDistance: kGuardBand * w plus x, -x, y and -y (adding
// a negated value is subtracting it), and w - kMinimumW, z - 0 and w - z.
__m128 InsideLanes(const float position[4])
{
    const __m128 corner = _mm_loadu_ps(position); // x, y, z, w from lane 0
    const __m128 zero = _mm_setzero_ps();
    // Infinities and NaN less themselves are NaN.
    const __m128 numbers = _mm_cmpeq_ps(_mm_sub_ps(corner, corner), zero);
    const __m128 band =
        _mm_mul_ps(_mm_shuffle_ps(corner, corner, _MM_SHUFFLE(3, 3, 3, 3)), _mm_set1_ps(kGuardBand));
    const __m128 sides = _mm_xor_ps(_mm_shuffle_ps(corner, corner, _MM_SHUFFLE(1, 1, 0, 0)),
                                    _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f));
    const __m128 guard = _mm_add_ps(band, sides);
    const __m128 laneTwo = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, 0));
    const __m128 subtracted =
        _mm_or_ps(_mm_and_ps(_mm_shuffle_ps(corner, corner, _MM_SHUFFLE(2, 2, 2, 2)), laneTwo),
                  _mm_set_ps(kMinimumW, 0.0f, 0.0f, kMinimumW));
    const __m128 depth = _mm_sub_ps(_mm_shuffle_ps(corner, corner, _MM_SHUFFLE(3, 3, 2, 3)), subtracted);
    return _mm_and_ps(numbers, _mm_and_ps(_mm_cmpge_ps(guard, zero), _mm_cmpge_ps(depth, zero)));
}
#endif

// Whether a triangle's corners are numbers inside every plane: clipping
// leaves such a triangle as it is, so that its corners go to the screen
// straight from the draw's vertices, without copies.
bool Unclipped(const Vertex& a, const Vertex& b, const Vertex& c)
{
#ifdef __SSE2__
    const __m128 inside =
        _mm_and_ps(InsideLanes(a.position), _mm_and_ps(InsideLanes(b.position), InsideLanes(c.position)));
    return _mm_movemask_ps(inside) == 0xf;
#else
    return Finite(a) && Finite(b) && Finite(c) && Inside(a.position) && Inside(b.position) &&
           Inside(c.position);
#endif
}

// A triangle's corners clipped against every plane into `polygon` (room for
// kMaxPolygon corners): the count of the polygon's corners, under three when
// nothing of it is left or a corner is not a number.
int ClipTriangle(const Vertex& a, const Vertex& b, const Vertex& c, ClipVertex* polygon)
{
    if (!Finite(a) || !Finite(b) || !Finite(c))
        return 0;
    // Only the corners are set: clipping writes the rest as it needs them.
    polygon[0] = ToClip(a);
    polygon[1] = ToClip(b);
    polygon[2] = ToClip(c);
    // A triangle inside every plane comes out of clipping as it went in.
    const bool inside =
        Inside(polygon[0].position) && Inside(polygon[1].position) && Inside(polygon[2].position);
    return inside ? 3 : ClipPolygon(polygon, 3);
}

// A clipped vertex (ClipVertex, or a Vertex that needs no clipping) on the
// screen.
template <class Corner> ScreenVertex ToScreen(const Corner& vertex, const Rect& viewport)
{
    ScreenVertex out;
    const float inverseW = 1.0f / vertex.position[3];
    out.x = float(viewport.x) + (vertex.position[0] * inverseW + 1.0f) * 0.5f * float(viewport.width);
    // Clip-space y points up, rows count down.
    out.y = float(viewport.y) + (1.0f - vertex.position[1] * inverseW) * 0.5f * float(viewport.height);
    out.depth = vertex.position[2] * inverseW;
    out.inverseW = inverseW;
    for (int i = 0; i < 4; ++i)
        out.colour[i] = vertex.colour[i] * inverseW;
    for (int i = 0; i < 2; ++i)
        out.uv[i] = vertex.uv[i] * inverseW;
    return out;
}

// --- Pixels ------------------------------------------------------------------------

int ChannelOffset(PixelFormat format, int channel)
{
    if (format == PixelFormat::kBGRA8 && channel < 3)
        return 2 - channel;
    return channel;
}

int BytesPerPixel(PixelFormat format)
{
    return format == PixelFormat::kRGB8 ? 3 : 4;
}

// Byte values as fractions of 255, exactly as the division gives them.
constexpr auto kByteFraction = [] {
    std::array<float, 256> fractions{};
    for (int i = 0; i < 256; ++i)
        fractions[size_t(i)] = float(i) / 255.0f;
    return fractions;
}();

void ReadTexel(const Texture& texture, uint32_t x, uint32_t y, float out[4])
{
    const uint8_t* texel =
        texture.texels + size_t(y) * texture.pitch + size_t(x) * BytesPerPixel(texture.format);
    for (int channel = 0; channel < 3; ++channel)
        out[channel] = kByteFraction[texel[ChannelOffset(texture.format, channel)]];
    out[3] = texture.format == PixelFormat::kRGB8 ? 1.0f : kByteFraction[texel[3]];
}

uint32_t Wrap(int64_t coordinate, uint32_t size)
{
    const int64_t wrapped = coordinate % int64_t(size);
    return uint32_t(wrapped < 0 ? wrapped + size : wrapped);
}

// Repeats outside 0..1; NaN reads texel 0.
void Sample(const Texture& texture, float u, float v, float out[4])
{
    const float x = std::isfinite(u) ? u * float(texture.width) : 0.0f;
    const float y = std::isfinite(v) ? v * float(texture.height) : 0.0f;
    // Far outside the image the texel grid repeats anyway; keep the integer
    // conversion in range.
    const float limit = 1.0e9f;
    if (texture.filter == Filter::kPoint) {
        const int64_t column = int64_t(std::floor(std::clamp(x, -limit, limit)));
        const int64_t row = int64_t(std::floor(std::clamp(y, -limit, limit)));
        ReadTexel(texture, Wrap(column, texture.width), Wrap(row, texture.height), out);
        return;
    }
    const float sx = std::clamp(x - 0.5f, -limit, limit);
    const float sy = std::clamp(y - 0.5f, -limit, limit);
    const float floorX = std::floor(sx);
    const float floorY = std::floor(sy);
    const float fx = sx - floorX;
    const float fy = sy - floorY;
    const uint32_t x0 = Wrap(int64_t(floorX), texture.width);
    const uint32_t x1 = Wrap(int64_t(floorX) + 1, texture.width);
    const uint32_t y0 = Wrap(int64_t(floorY), texture.height);
    const uint32_t y1 = Wrap(int64_t(floorY) + 1, texture.height);
    float corners[4][4];
    ReadTexel(texture, x0, y0, corners[0]);
    ReadTexel(texture, x1, y0, corners[1]);
    ReadTexel(texture, x0, y1, corners[2]);
    ReadTexel(texture, x1, y1, corners[3]);
    for (int channel = 0; channel < 4; ++channel) {
        const float top = corners[0][channel] + (corners[1][channel] - corners[0][channel]) * fx;
        const float bottom = corners[2][channel] + (corners[3][channel] - corners[2][channel]) * fx;
        out[channel] = top + (bottom - top) * fy;
    }
}

bool PassesDepth(Compare function, float fragment, float stored)
{
    switch (function) {
    case Compare::kNever:
        return false;
    case Compare::kLess:
        return fragment < stored;
    case Compare::kLessEqual:
        return fragment <= stored;
    case Compare::kEqual:
        return fragment == stored;
    case Compare::kGreater:
        return fragment > stored;
    case Compare::kNotEqual:
        return fragment != stored;
    case Compare::kGreaterEqual:
        return fragment >= stored;
    case Compare::kAlways:
        return true;
    }
    return true;
}

float Factor(BlendFactor factor, const float source[4], const float destination[4], int channel)
{
    switch (factor) {
    case BlendFactor::kZero:
        return 0.0f;
    case BlendFactor::kOne:
        return 1.0f;
    case BlendFactor::kSourceColour:
        return source[channel];
    case BlendFactor::kOneMinusSourceColour:
        return 1.0f - source[channel];
    case BlendFactor::kDestinationColour:
        return destination[channel];
    case BlendFactor::kOneMinusDestinationColour:
        return 1.0f - destination[channel];
    case BlendFactor::kSourceAlpha:
        return source[3];
    case BlendFactor::kOneMinusSourceAlpha:
        return 1.0f - source[3];
    case BlendFactor::kDestinationAlpha:
        return destination[3];
    case BlendFactor::kOneMinusDestinationAlpha:
        return 1.0f - destination[3];
    }
    return 1.0f;
}

uint8_t ToByte(float value)
{
    // NaN fails both comparisons and becomes 0.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    // value * 255 rounded half away from zero: the product is a float, and
    // adding a half to it in double is exact.
    return uint8_t(int32_t(double(value * 255.0f) + 0.5));
}

// Shades, tests and writes one pixel inside the bounds.
void WritePixel(Context& context, int32_t x, int32_t y, float depth, const float colour[4], const float uv[2])
{
    const Target& target = context.target;
    const State& state = context.state;
    float* stored = target.depth ? target.depth + size_t(y) * target.width + size_t(x) : nullptr;
    depth = std::clamp(depth, 0.0f, 1.0f);
    if (state.depthTest && stored && !PassesDepth(state.depthFunction, depth, *stored))
        return;
    float source[4] = {colour[0], colour[1], colour[2], colour[3]};
    if (state.texture) {
        float texel[4];
        Sample(*state.texture, uv[0], uv[1], texel);
        for (int channel = 0; channel < 4; ++channel)
            source[channel] *= texel[channel];
    }
    uint8_t* pixel = target.pixels + size_t(y) * target.pitch + size_t(x) * BytesPerPixel(target.format);
    const bool hasAlpha = target.format != PixelFormat::kRGB8;
    float result[4] = {source[0], source[1], source[2], source[3]};
    if (state.blend) {
        float destination[4];
        for (int channel = 0; channel < 3; ++channel)
            destination[channel] = kByteFraction[pixel[ChannelOffset(target.format, channel)]];
        destination[3] = hasAlpha ? kByteFraction[pixel[3]] : 1.0f;
        for (int channel = 0; channel < 4; ++channel)
            result[channel] =
                source[channel] * Factor(state.sourceFactor, source, destination, channel) +
                destination[channel] * Factor(state.destinationFactor, source, destination, channel);
    }
    for (int channel = 0; channel < (hasAlpha ? 4 : 3); ++channel)
        if (state.colourWrites[channel])
            pixel[ChannelOffset(target.format, channel)] = ToByte(result[channel]);
    if (stored && state.depthTest && state.depthWrites)
        *stored = depth;
    ++context.written;
}

// Writes a pixel with attributes interpolated from the screen vertices by
// weights that sum to 1 (perspective corrected through 1 / w).
void WriteInterpolated(Context& context, int32_t x, int32_t y, const ScreenVertex* const* corners,
                       const float* weights, int cornerCount)
{
    float depth = 0.0f;
    float inverseW = 0.0f;
    float colour[4] = {};
    float uv[2] = {};
    for (int c = 0; c < cornerCount; ++c) {
        const ScreenVertex& vertex = *corners[c];
        const float weight = weights[c];
        depth += vertex.depth * weight;
        inverseW += vertex.inverseW * weight;
        for (int i = 0; i < 4; ++i)
            colour[i] += vertex.colour[i] * weight;
        for (int i = 0; i < 2; ++i)
            uv[i] += vertex.uv[i] * weight;
    }
    const float w = inverseW > 0.0f ? 1.0f / inverseW : 0.0f;
    for (float& channel : colour)
        channel *= w;
    for (float& coordinate : uv)
        coordinate *= w;
    WritePixel(context, x, y, depth, colour, uv);
}

// --- Primitives ---------------------------------------------------------------------

int64_t Snap(float coordinate)
{
    // llround without the library call: a float times 256 plus a half is
    // exact in double wherever the float has a fraction, and truncating it
    // rounds half away from zero. Clipping keeps the value far inside int64;
    // one that is not a number snaps to 0.
    const double scaled = double(coordinate) * double(kSubpixelOne);
    if (!(std::fabs(scaled) < 0x1p62))
        return 0;
    return scaled >= 0.0 ? int64_t(scaled + 0.5) : -int64_t(0.5 - scaled);
}

// Twice the signed area of (a, b, p): positive when p lies to the right of
// a -> b on the screen (rows counting down).
int64_t Edge(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py)
{
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// The top-left rule: a pixel centre exactly on an edge belongs to the
// triangle only when the edge is a top edge (horizontal, the inside below
// it) or a left edge (the inside to its right).
bool IsTopLeft(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    const int64_t dx = bx - ax;
    const int64_t dy = by - ay;
    return dy < 0 || (dy == 0 && dx > 0);
}

// --- Triangle spans ----------------------------------------------------------------
//
// Triangles are filled a row at a time: the pixels of a row that pass all
// three edge tests form one span, found by exact integer division, and the
// edge values step by a constant along it. Every pixel is shaded by the same
// arithmetic, in the same order, as a pixel weighed by its own edge values,
// so the pictures do not depend on the path taken; the loops are compiled
// once for each combination of texture filter, blending and depth testing.

// a / b rounded down, for b > 0.
int64_t FloorDivide(int64_t a, int64_t b)
{
    const int64_t quotient = a / b;
    return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

// floor(value) for a finite value within +-1e9.
int64_t FloorToInteger(float value)
{
    const int64_t truncated = int64_t(value);
    return float(truncated) > value ? truncated - 1 : truncated;
}

// A texture as the sampling loops read it.
struct TextureReader {
    const uint8_t* texels;
    size_t pitch;
    uint32_t width;
    uint32_t height;
    uint32_t widthMask; // width - 1 when a power of two, else 0
    uint32_t heightMask;
    int bytes;
    int offsets[3];
    bool opaque; // no alpha channel: alpha reads 1

    explicit TextureReader(const Texture& texture)
        : texels(texture.texels), pitch(texture.pitch), width(texture.width), height(texture.height),
          widthMask((texture.width & (texture.width - 1)) == 0 ? texture.width - 1 : 0),
          heightMask((texture.height & (texture.height - 1)) == 0 ? texture.height - 1 : 0),
          bytes(BytesPerPixel(texture.format)), offsets{ChannelOffset(texture.format, 0),
                                                        ChannelOffset(texture.format, 1),
                                                        ChannelOffset(texture.format, 2)},
          opaque(texture.format == PixelFormat::kRGB8)
    {
    }

    uint32_t WrapX(int64_t column) const
    {
        // Two's complement: masking wraps negative columns too.
        return widthMask != 0 || width == 1 ? uint32_t(column) & widthMask : Wrap(column, width);
    }
    uint32_t WrapY(int64_t row) const
    {
        return heightMask != 0 || height == 1 ? uint32_t(row) & heightMask : Wrap(row, height);
    }

    void Read(uint32_t x, uint32_t y, float out[4]) const
    {
        const uint8_t* texel = texels + size_t(y) * pitch + size_t(x) * bytes;
        out[0] = kByteFraction[texel[offsets[0]]];
        out[1] = kByteFraction[texel[offsets[1]]];
        out[2] = kByteFraction[texel[offsets[2]]];
        out[3] = opaque ? 1.0f : kByteFraction[texel[3]];
    }

    // The same texels and weights as Sample.
    void SamplePoint(float u, float v, float out[4]) const
    {
        const float limit = 1.0e9f;
        const float x = std::isfinite(u) ? u * float(width) : 0.0f;
        const float y = std::isfinite(v) ? v * float(height) : 0.0f;
        Read(WrapX(FloorToInteger(std::clamp(x, -limit, limit))),
             WrapY(FloorToInteger(std::clamp(y, -limit, limit))), out);
    }

    void SampleLinear(float u, float v, float out[4]) const
    {
        const float limit = 1.0e9f;
        const float x = std::isfinite(u) ? u * float(width) : 0.0f;
        const float y = std::isfinite(v) ? v * float(height) : 0.0f;
        const float sx = std::clamp(x - 0.5f, -limit, limit);
        const float sy = std::clamp(y - 0.5f, -limit, limit);
        const int64_t column = FloorToInteger(sx);
        const int64_t row = FloorToInteger(sy);
        const float fx = sx - float(column);
        const float fy = sy - float(row);
        const uint32_t x0 = WrapX(column);
        const uint32_t x1 = WrapX(column + 1);
        const uint32_t y0 = WrapY(row);
        const uint32_t y1 = WrapY(row + 1);
        float corners[4][4];
        Read(x0, y0, corners[0]);
        Read(x1, y0, corners[1]);
        Read(x0, y1, corners[2]);
        Read(x1, y1, corners[3]);
        for (int channel = 0; channel < 4; ++channel) {
            const float top = corners[0][channel] + (corners[1][channel] - corners[0][channel]) * fx;
            const float bottom = corners[2][channel] + (corners[3][channel] - corners[2][channel]) * fx;
            out[channel] = top + (bottom - top) * fy;
        }
    }
};

// What the span loops need of a triangle: its corners (inside positive),
// edge steps and the bounds of its rows and columns.
struct TriangleSetup {
    const ScreenVertex* corners[3];
    int64_t xs[3];
    int64_t ys[3];
    int64_t bias[3];
    float inverseArea;
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

enum Sampling { kNoTexture, kPointSampling, kLinearSampling };

// The columns of a row, counted from the triangle's left, where every edge
// value plus its bias is at least 0 (its values at the row's first column
// in rowStart, their steps a column in stepX); false when there are none.
bool RowSpan(const TriangleSetup& setup, const int64_t rowStart[3], const int64_t stepX[3], int64_t& from,
             int64_t& to)
{
    from = 0;
    to = int64_t(setup.right) - setup.left - 1;
    for (int i = 0; i < 3 && from <= to; ++i) {
        const int64_t least = -setup.bias[i]; // the smallest edge value inside
        if (stepX[i] > 0)
            from = std::max(from, -FloorDivide(rowStart[i] - least, stepX[i]));
        else if (stepX[i] < 0)
            to = std::min(to, FloorDivide(rowStart[i] - least, -stepX[i]));
        else if (rowStart[i] < least)
            to = -1;
    }
    return from <= to;
}

template <int kSampling, bool kBlend, bool kDepth>
void FillTriangleScalar(Context& context, const TriangleSetup& setup, int32_t rowBegin, int32_t rowEnd)
{
    const Target& target = context.target;
    const State& state = context.state;
    const ScreenVertex& v0 = *setup.corners[0];
    const ScreenVertex& v1 = *setup.corners[1];
    const ScreenVertex& v2 = *setup.corners[2];
    const float inverseArea = setup.inverseArea;
    const int bytes = BytesPerPixel(target.format);
    const int channels = target.format != PixelFormat::kRGB8 ? 4 : 3;
    const int offsets[4] = {ChannelOffset(target.format, 0), ChannelOffset(target.format, 1),
                            ChannelOffset(target.format, 2), 3};
    bool writes[4] = {state.colourWrites[0], state.colourWrites[1], state.colourWrites[2],
                      state.colourWrites[3]};
    if (channels == 3)
        writes[3] = false;
    const bool hasAlpha = channels == 4;
    const Compare depthFunction = state.depthFunction;
    const bool depthWrites = state.depthWrites;
    const BlendFactor sourceFactor = state.sourceFactor;
    const BlendFactor destinationFactor = state.destinationFactor;
    const TextureReader reader =
        kSampling != kNoTexture ? TextureReader(*state.texture) : TextureReader(Texture{nullptr, 1, 1, 4});
    // Edge i runs from corner i + 1 to corner i + 2: its value grows by
    // stepX a column and stepY a row.
    int64_t stepX[3];
    int64_t stepY[3];
    int64_t rowStart[3];
    const int64_t firstX = (int64_t(setup.left) << kSubpixelBits) + kSubpixelOne / 2;
    const int64_t firstY = (int64_t(rowBegin) << kSubpixelBits) + kSubpixelOne / 2;
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        stepX[i] = -(setup.ys[b] - setup.ys[a]) * kSubpixelOne;
        stepY[i] = (setup.xs[b] - setup.xs[a]) * kSubpixelOne;
        rowStart[i] = Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], firstX, firstY);
    }
    uint32_t written = 0;
    for (int32_t y = rowBegin; y < rowEnd; ++y) {
        int64_t from = 0;
        int64_t to = 0;
        RowSpan(setup, rowStart, stepX, from, to);
        int64_t e0 = rowStart[0] + stepX[0] * from;
        int64_t e1 = rowStart[1] + stepX[1] * from;
        int64_t e2 = rowStart[2] + stepX[2] * from;
        for (int i = 0; i < 3; ++i)
            rowStart[i] += stepY[i];
        if (from > to)
            continue;
        const int32_t spanLeft = setup.left + int32_t(from);
        const int32_t spanRight = setup.left + int32_t(to) + 1;
        uint8_t* pixel = target.pixels + size_t(y) * target.pitch + size_t(spanLeft) * bytes;
        float* stored = kDepth ? target.depth + size_t(y) * target.width + size_t(spanLeft) : nullptr;
        for (int32_t x = spanLeft; x < spanRight;
             ++x, pixel += bytes, e0 += stepX[0], e1 += stepX[1], e2 += stepX[2]) {
            if constexpr (kDepth)
                ++stored;
            const float w0 = float(e0) * inverseArea;
            const float w1 = float(e1) * inverseArea;
            const float w2 = float(e2) * inverseArea;
            float depth = 0.0f;
            if constexpr (kDepth) {
                depth += v0.depth * w0;
                depth += v1.depth * w1;
                depth += v2.depth * w2;
                depth = std::clamp(depth, 0.0f, 1.0f);
                if (!PassesDepth(depthFunction, depth, stored[-1]))
                    continue;
            }
            float inverseW = 0.0f;
            inverseW += v0.inverseW * w0;
            inverseW += v1.inverseW * w1;
            inverseW += v2.inverseW * w2;
            const float w = inverseW > 0.0f ? 1.0f / inverseW : 0.0f;
            float source[4];
            for (int i = 0; i < 4; ++i) {
                float channel = 0.0f;
                channel += v0.colour[i] * w0;
                channel += v1.colour[i] * w1;
                channel += v2.colour[i] * w2;
                source[i] = channel * w;
            }
            if constexpr (kSampling != kNoTexture) {
                float uv[2];
                for (int i = 0; i < 2; ++i) {
                    float coordinate = 0.0f;
                    coordinate += v0.uv[i] * w0;
                    coordinate += v1.uv[i] * w1;
                    coordinate += v2.uv[i] * w2;
                    uv[i] = coordinate * w;
                }
                float texel[4];
                if constexpr (kSampling == kPointSampling)
                    reader.SamplePoint(uv[0], uv[1], texel);
                else
                    reader.SampleLinear(uv[0], uv[1], texel);
                for (int channel = 0; channel < 4; ++channel)
                    source[channel] *= texel[channel];
            }
            if constexpr (kBlend) {
                float destination[4];
                for (int channel = 0; channel < 3; ++channel)
                    destination[channel] = kByteFraction[pixel[offsets[channel]]];
                destination[3] = hasAlpha ? kByteFraction[pixel[3]] : 1.0f;
                float result[4];
                for (int channel = 0; channel < 4; ++channel)
                    result[channel] =
                        source[channel] * Factor(sourceFactor, source, destination, channel) +
                        destination[channel] * Factor(destinationFactor, source, destination, channel);
                for (int channel = 0; channel < channels; ++channel)
                    if (writes[channel])
                        pixel[offsets[channel]] = ToByte(result[channel]);
            } else {
                for (int channel = 0; channel < channels; ++channel)
                    if (writes[channel])
                        pixel[offsets[channel]] = ToByte(source[channel]);
            }
            if constexpr (kDepth)
                if (depthWrites)
                    stored[-1] = depth;
            ++written;
        }
    }
    context.written += written;
}

#ifdef __SSE2__

// --- Four pixels at a time ---------------------------------------------------------
//
// The same arithmetic on four neighbouring pixels of a span at once, lane by
// lane in the same order and precision, for four-byte surfaces and textures:
// edge values are stepped as doubles (exact while they stay below 2^52),
// byte fractions are divided by 255 as the table was, and rounding to bytes
// adds the rounding of the fraction, as lround does for positive values.

constexpr int64_t kExactInDouble = int64_t(1) << 52;

// Triangles at most this many columns wide are drawn across their box.
constexpr int32_t kNarrowColumns = 16;

[[gnu::always_inline]] inline __m128 Floats(__m128d low, __m128d high)
{
    return _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high));
}

[[gnu::always_inline]] inline __m128 Select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

[[gnu::always_inline]] inline __m128i SelectIntegers(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// ((0 + a w0) + b w1) + c w2, as the scalar sums.
[[gnu::always_inline]] inline __m128 Interpolate(float a, float b, float c, __m128 w0, __m128 w1, __m128 w2)
{
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(_mm_set1_ps(a), w0));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(b), w1));
    return _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(c), w2));
}

// std::clamp(value, low, high), NaN passing through.
[[gnu::always_inline]] inline __m128 Clamp(__m128 value, float low, float high)
{
    value = Select(_mm_cmplt_ps(value, _mm_set1_ps(low)), _mm_set1_ps(low), value);
    return Select(_mm_cmplt_ps(_mm_set1_ps(high), value), _mm_set1_ps(high), value);
}

// The byte at `shift` of each word as a fraction of 255.
[[gnu::always_inline]] inline __m128 ByteFractions(__m128i words, int shift)
{
    const __m128i bytes = _mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xff));
    return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}

// ToByte of each lane.
[[gnu::always_inline]] inline __m128i ToBytes(__m128 value)
{
    const __m128 scaled = _mm_mul_ps(value, _mm_set1_ps(255.0f));
    const __m128i truncated = _mm_cvttps_epi32(scaled);
    const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(truncated));
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)));
    const __m128i rounded = _mm_sub_epi32(truncated, up);
    const __m128i full = _mm_castps_si128(_mm_cmpge_ps(value, _mm_set1_ps(1.0f)));
    const __m128i positive = _mm_castps_si128(_mm_cmpgt_ps(value, _mm_setzero_ps()));
    return _mm_and_si128(positive, SelectIntegers(full, _mm_set1_epi32(255), rounded));
}

// floor of each lane, for values within +-1e9.
[[gnu::always_inline]] inline __m128i FloorIntegers(__m128 value)
{
    const __m128i truncated = _mm_cvttps_epi32(value);
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), value));
    return _mm_add_epi32(truncated, above);
}

[[gnu::always_inline]] inline __m128 PassesDepth(Compare function, __m128 fragment, __m128 stored)
{
    switch (function) {
    case Compare::kNever:
        return _mm_setzero_ps();
    case Compare::kLess:
        return _mm_cmplt_ps(fragment, stored);
    case Compare::kLessEqual:
        return _mm_cmple_ps(fragment, stored);
    case Compare::kEqual:
        return _mm_cmpeq_ps(fragment, stored);
    case Compare::kGreater:
        return _mm_cmpgt_ps(fragment, stored);
    case Compare::kNotEqual:
        return _mm_cmpneq_ps(fragment, stored);
    case Compare::kGreaterEqual:
        return _mm_cmpge_ps(fragment, stored);
    case Compare::kAlways:
        break;
    }
    return _mm_castsi128_ps(_mm_set1_epi32(-1));
}

[[gnu::always_inline]] inline __m128 Factor(BlendFactor factor, const __m128 source[4],
                                            const __m128 destination[4], int channel)
{
    const __m128 one = _mm_set1_ps(1.0f);
    switch (factor) {
    case BlendFactor::kZero:
        return _mm_setzero_ps();
    case BlendFactor::kOne:
        return one;
    case BlendFactor::kSourceColour:
        return source[channel];
    case BlendFactor::kOneMinusSourceColour:
        return _mm_sub_ps(one, source[channel]);
    case BlendFactor::kDestinationColour:
        return destination[channel];
    case BlendFactor::kOneMinusDestinationColour:
        return _mm_sub_ps(one, destination[channel]);
    case BlendFactor::kSourceAlpha:
        return source[3];
    case BlendFactor::kOneMinusSourceAlpha:
        return _mm_sub_ps(one, source[3]);
    case BlendFactor::kDestinationAlpha:
        return destination[3];
    case BlendFactor::kOneMinusDestinationAlpha:
        return _mm_sub_ps(one, destination[3]);
    }
    return one;
}

// A four-byte texture sampled four lanes at a time.
struct TextureLanes {
    const uint8_t* texels;
    size_t pitch;
    uint32_t width;
    uint32_t height;
    __m128i widthMask; // all ones: wrap by division
    __m128i heightMask;
    bool widthPower;
    bool heightPower;
    int shifts[4];

    explicit TextureLanes(const Texture& texture)
        : texels(texture.texels), pitch(texture.pitch), width(texture.width), height(texture.height),
          widthMask(_mm_set1_epi32(int32_t(texture.width - 1))),
          heightMask(_mm_set1_epi32(int32_t(texture.height - 1))),
          widthPower((texture.width & (texture.width - 1)) == 0),
          heightPower((texture.height & (texture.height - 1)) == 0), shifts{
                                                                         8 * ChannelOffset(texture.format, 0),
                                                                         8 * ChannelOffset(texture.format, 1),
                                                                         8 * ChannelOffset(texture.format, 2),
                                                                         24}
    {
    }

    [[gnu::always_inline]] __m128i WrapColumns(__m128i columns) const
    {
        if (widthPower)
            return _mm_and_si128(columns, widthMask);
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), columns);
        for (int32_t& lane : lanes)
            lane = int32_t(Wrap(lane, width));
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }
    [[gnu::always_inline]] __m128i WrapRows(__m128i rows) const
    {
        if (heightPower)
            return _mm_and_si128(rows, heightMask);
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), rows);
        for (int32_t& lane : lanes)
            lane = int32_t(Wrap(lane, height));
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }

    [[gnu::always_inline]] __m128i Gather(__m128i columns, __m128i rows) const
    {
        alignas(16) int32_t x[4];
        alignas(16) int32_t y[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(x), columns);
        _mm_store_si128(reinterpret_cast<__m128i*>(y), rows);
        int32_t words[4];
        for (int lane = 0; lane < 4; ++lane)
            std::memcpy(&words[lane], texels + size_t(y[lane]) * pitch + size_t(x[lane]) * 4, 4);
        // Put together in registers: a wide load of four narrow stores
        // would wait for them to reach memory.
        return _mm_set_epi32(words[3], words[2], words[1], words[0]);
    }

    [[gnu::always_inline]] void Channels(__m128i words, __m128 out[4]) const
    {
        for (int channel = 0; channel < 4; ++channel)
            out[channel] = ByteFractions(words, shifts[channel]);
    }

    // (u, v) to texel space as Sample takes it.
    [[gnu::always_inline]] static __m128 Scale(__m128 coordinate, uint32_t size)
    {
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), coordinate);
        const __m128 finite = _mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity()));
        return _mm_and_ps(finite, _mm_mul_ps(coordinate, _mm_set1_ps(float(size))));
    }

    [[gnu::always_inline]] void SamplePoint(__m128 u, __m128 v, __m128 out[4]) const
    {
        const __m128 x = Clamp(Scale(u, width), -1.0e9f, 1.0e9f);
        const __m128 y = Clamp(Scale(v, height), -1.0e9f, 1.0e9f);
        Channels(Gather(WrapColumns(FloorIntegers(x)), WrapRows(FloorIntegers(y))), out);
    }

    [[gnu::always_inline]] void SampleLinear(__m128 u, __m128 v, __m128 out[4]) const
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 sx = Clamp(_mm_sub_ps(Scale(u, width), half), -1.0e9f, 1.0e9f);
        const __m128 sy = Clamp(_mm_sub_ps(Scale(v, height), half), -1.0e9f, 1.0e9f);
        const __m128i column = FloorIntegers(sx);
        const __m128i row = FloorIntegers(sy);
        const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(column));
        const __m128 fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(row));
        const __m128i one = _mm_set1_epi32(1);
        const __m128i x0 = WrapColumns(column);
        const __m128i x1 = WrapColumns(_mm_add_epi32(column, one));
        const __m128i y0 = WrapRows(row);
        const __m128i y1 = WrapRows(_mm_add_epi32(row, one));
        __m128 corners[4][4];
        Channels(Gather(x0, y0), corners[0]);
        Channels(Gather(x1, y0), corners[1]);
        Channels(Gather(x0, y1), corners[2]);
        Channels(Gather(x1, y1), corners[3]);
        for (int channel = 0; channel < 4; ++channel) {
            const __m128 top = _mm_add_ps(
                corners[0][channel], _mm_mul_ps(_mm_sub_ps(corners[1][channel], corners[0][channel]), fx));
            const __m128 bottom = _mm_add_ps(
                corners[2][channel], _mm_mul_ps(_mm_sub_ps(corners[3][channel], corners[2][channel]), fx));
            out[channel] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), fy));
        }
    }
};

// Whether the four-lane loop can draw the triangle: four-byte pixels and
// texels, and edge values exact as doubles over its box (and the few
// columns a last group of four reaches past it).
bool FitsLanes(const Context& context, const TriangleSetup& setup)
{
    const PixelFormat format = context.target.format;
    const Texture* texture = context.state.texture;
    if (format == PixelFormat::kRGB8 || (texture && texture->format == PixelFormat::kRGB8))
        return false;
    const int64_t xs[2] = {(int64_t(setup.left) << kSubpixelBits),
                           (int64_t(setup.right + 4) << kSubpixelBits)};
    const int64_t ys[2] = {(int64_t(setup.top) << kSubpixelBits), (int64_t(setup.bottom) << kSubpixelBits)};
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        for (int64_t x : xs)
            for (int64_t y : ys) {
                const int64_t value = Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], x, y);
                if (value >= kExactInDouble || value <= -kExactInDouble)
                    return false;
            }
    }
    return true;
}

template <int kSampling, bool kBlend, bool kDepth>
[[gnu::always_inline]] inline void FillTriangleLanes(Context& context, const TriangleSetup& setup,
                                                     int32_t rowBegin, int32_t rowEnd)
{
    const Target& target = context.target;
    const State& state = context.state;
    const ScreenVertex& v0 = *setup.corners[0];
    const ScreenVertex& v1 = *setup.corners[1];
    const ScreenVertex& v2 = *setup.corners[2];
    const __m128 inverseArea = _mm_set1_ps(setup.inverseArea);
    const int shifts[4] = {8 * ChannelOffset(target.format, 0), 8 * ChannelOffset(target.format, 1),
                           8 * ChannelOffset(target.format, 2), 24};
    uint32_t writeBits = 0;
    for (int channel = 0; channel < 4; ++channel)
        if (state.colourWrites[channel])
            writeBits |= 0xffu << shifts[channel];
    const __m128i writeMask = _mm_set1_epi32(int32_t(writeBits));
    const Compare depthFunction = state.depthFunction;
    const bool depthWrites = state.depthWrites;
    const BlendFactor sourceFactor = state.sourceFactor;
    const BlendFactor destinationFactor = state.destinationFactor;
    const TextureLanes texture =
        kSampling != kNoTexture ? TextureLanes(*state.texture) : TextureLanes(Texture{nullptr, 1, 1, 4});
    int64_t stepX[3];
    int64_t stepY[3];
    int64_t rowStart[3];
    const int64_t firstX = (int64_t(setup.left) << kSubpixelBits) + kSubpixelOne / 2;
    const int64_t firstY = (int64_t(rowBegin) << kSubpixelBits) + kSubpixelOne / 2;
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        stepX[i] = -(setup.ys[b] - setup.ys[a]) * kSubpixelOne;
        stepY[i] = (setup.xs[b] - setup.xs[a]) * kSubpixelOne;
        rowStart[i] = Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], firstX, firstY);
    }
    const __m128d groupStep[3] = {_mm_set1_pd(double(4 * stepX[0])), _mm_set1_pd(double(4 * stepX[1])),
                                  _mm_set1_pd(double(4 * stepX[2]))};
    const __m128i laneIndex = _mm_set_epi32(3, 2, 1, 0);
    // Narrow triangles test their edges lane by lane across the box, rather
    // than dividing for each row's span.
    const bool narrow = setup.right - setup.left <= kNarrowColumns;
    const __m128d least[3] = {_mm_set1_pd(double(-setup.bias[0])), _mm_set1_pd(double(-setup.bias[1])),
                              _mm_set1_pd(double(-setup.bias[2]))};
    uint32_t written = 0;
    for (int32_t y = rowBegin; y < rowEnd; ++y) {
        int64_t from = 0;
        int64_t to = int64_t(setup.right) - setup.left - 1;
        const bool any = narrow || RowSpan(setup, rowStart, stepX, from, to);
        int64_t first[3];
        for (int i = 0; i < 3; ++i) {
            first[i] = rowStart[i] + stepX[i] * from;
            rowStart[i] += stepY[i];
        }
        if (!any)
            continue;
        __m128d low[3];
        __m128d high[3];
        for (int i = 0; i < 3; ++i) {
            low[i] = _mm_set_pd(double(first[i] + stepX[i]), double(first[i]));
            high[i] = _mm_set_pd(double(first[i] + 3 * stepX[i]), double(first[i] + 2 * stepX[i]));
        }
        const int32_t spanLeft = setup.left + int32_t(from);
        const int32_t count = int32_t(to - from) + 1;
        uint8_t* rowPixels = target.pixels + size_t(y) * target.pitch + size_t(spanLeft) * 4;
        float* rowDepth = kDepth ? target.depth + size_t(y) * target.width + size_t(spanLeft) : nullptr;
        for (int32_t done = 0; done < count; done += 4) {
            const int32_t lanes = std::min(4, count - done);
            // A last group short of four lanes reads and writes back the
            // pixels after the span as they are, when the row has them (the
            // row is this thread's alone); at the row's end it works on
            // copies, so as to touch nothing past the row.
            const bool copied = lanes < 4 && spanLeft + done + 4 > int32_t(target.width);
            alignas(16) uint32_t pixelCopy[4] = {};
            alignas(16) float depthCopy[4] = {};
            uint8_t* pixels = rowPixels + size_t(done) * 4;
            float* depths = kDepth ? rowDepth + done : nullptr;
            if (copied) {
                std::memcpy(pixelCopy, pixels, size_t(lanes) * 4);
                pixels = reinterpret_cast<uint8_t*>(pixelCopy);
                if constexpr (kDepth) {
                    std::memcpy(depthCopy, depths, size_t(lanes) * sizeof(float));
                    depths = depthCopy;
                }
            }
            __m128 mask = _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(lanes)));
            if (narrow) {
                // Lanes whose every edge value plus its bias is at least 0.
                for (int i = 0; i < 3; ++i) {
                    const __m128d lowInside = _mm_cmpge_pd(low[i], least[i]);
                    const __m128d highInside = _mm_cmpge_pd(high[i], least[i]);
                    mask =
                        _mm_and_ps(mask, _mm_shuffle_ps(_mm_castpd_ps(lowInside), _mm_castpd_ps(highInside),
                                                        _MM_SHUFFLE(2, 0, 2, 0)));
                }
                if (_mm_movemask_ps(mask) == 0) {
                    for (int i = 0; i < 3; ++i) {
                        low[i] = _mm_add_pd(low[i], groupStep[i]);
                        high[i] = _mm_add_pd(high[i], groupStep[i]);
                    }
                    continue;
                }
            }
            const __m128 w0 = _mm_mul_ps(Floats(low[0], high[0]), inverseArea);
            const __m128 w1 = _mm_mul_ps(Floats(low[1], high[1]), inverseArea);
            const __m128 w2 = _mm_mul_ps(Floats(low[2], high[2]), inverseArea);
            for (int i = 0; i < 3; ++i) {
                low[i] = _mm_add_pd(low[i], groupStep[i]);
                high[i] = _mm_add_pd(high[i], groupStep[i]);
            }
            __m128 depth = _mm_setzero_ps();
            __m128 stored = _mm_setzero_ps();
            if constexpr (kDepth) {
                depth = Clamp(Interpolate(v0.depth, v1.depth, v2.depth, w0, w1, w2), 0.0f, 1.0f);
                stored = _mm_loadu_ps(depths);
                mask = _mm_and_ps(mask, PassesDepth(depthFunction, depth, stored));
                if (_mm_movemask_ps(mask) == 0)
                    continue;
            }
            const __m128 inverseW = Interpolate(v0.inverseW, v1.inverseW, v2.inverseW, w0, w1, w2);
            const __m128 w =
                _mm_and_ps(_mm_cmpgt_ps(inverseW, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), inverseW));
            __m128 source[4];
            for (int i = 0; i < 4; ++i)
                source[i] = _mm_mul_ps(Interpolate(v0.colour[i], v1.colour[i], v2.colour[i], w0, w1, w2), w);
            if constexpr (kSampling != kNoTexture) {
                const __m128 u = _mm_mul_ps(Interpolate(v0.uv[0], v1.uv[0], v2.uv[0], w0, w1, w2), w);
                const __m128 v = _mm_mul_ps(Interpolate(v0.uv[1], v1.uv[1], v2.uv[1], w0, w1, w2), w);
                __m128 texel[4];
                if constexpr (kSampling == kPointSampling)
                    texture.SamplePoint(u, v, texel);
                else
                    texture.SampleLinear(u, v, texel);
                for (int channel = 0; channel < 4; ++channel)
                    source[channel] = _mm_mul_ps(source[channel], texel[channel]);
            }
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
            __m128 result[4];
            if constexpr (kBlend) {
                __m128 destination[4];
                for (int channel = 0; channel < 4; ++channel)
                    destination[channel] = ByteFractions(old, shifts[channel]);
                for (int channel = 0; channel < 4; ++channel)
                    result[channel] = _mm_add_ps(
                        _mm_mul_ps(source[channel], Factor(sourceFactor, source, destination, channel)),
                        _mm_mul_ps(destination[channel],
                                   Factor(destinationFactor, source, destination, channel)));
            } else {
                for (int channel = 0; channel < 4; ++channel)
                    result[channel] = source[channel];
            }
            __m128i packed = _mm_setzero_si128();
            for (int channel = 0; channel < 4; ++channel)
                packed = _mm_or_si128(
                    packed, _mm_sll_epi32(ToBytes(result[channel]), _mm_cvtsi32_si128(shifts[channel])));
            const __m128i updated = SelectIntegers(writeMask, packed, old);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                             SelectIntegers(_mm_castps_si128(mask), updated, old));
            if constexpr (kDepth)
                if (depthWrites)
                    _mm_storeu_ps(depths, Select(mask, depth, stored));
            written += uint32_t(__builtin_popcount(unsigned(_mm_movemask_ps(mask))));
            if (copied) {
                std::memcpy(rowPixels + size_t(done) * 4, pixelCopy, size_t(lanes) * 4);
                if constexpr (kDepth)
                    std::memcpy(rowDepth + done, depthCopy, size_t(lanes) * sizeof(float));
            }
        }
    }
    context.written += written;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop compiled for AVX2 where the processor has it: the same
// operations on the same four lanes, in three-operand form (no fused
// multiply-adds, so every lane rounds as before).
template <int kSampling, bool kBlend, bool kDepth>
[[gnu::target("avx2")]] void FillTriangleLanesAvx2(Context& context, const TriangleSetup& setup,
                                                   int32_t rowBegin, int32_t rowEnd)
{
    FillTriangleLanes<kSampling, kBlend, kDepth>(context, setup, rowBegin, rowEnd);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// --- Sixteen pixels at a time ------------------------------------------------------
//
// Where the processor has AVX-512, spans on four-byte surfaces are shaded
// sixteen pixels at a time, every lane by the same operations in the same
// order and precision as one pixel at a time: edge values are stepped as
// 64-bit integers and converted to floats directly (rounded as the scalar
// conversion rounds them), byte fractions are one fused product with
// 1 / 255 rounded towards zero, the same floats as the division for every
// byte (checked once before the loops are used), and masked loads and stores
// touch no pixel outside the span. Triangles at
// most sixteen columns wide are shaded in blocks of four by four pixels.

#define QORV_WIDE gnu::target("avx512f,avx512dq,avx512bw,avx512vl")

// GCC 12's conversion intrinsics start from an undefined vector that its
// uninitialised-use checks take for a read once inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace wide {

using Mask = __mmask16;

// How far ahead along a span its pixels and depths are fetched.
constexpr uintptr_t kPrefetchBytes = 512;

// Asks early for the memory kPrefetchBytes on from `at`: a hint, which
// reads nothing and faults nowhere, past the surface too.
[[QORV_WIDE, gnu::always_inline]] inline void Prefetch(const void* at)
{
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + kPrefetchBytes),
                 _MM_HINT_T0);
}

[[QORV_WIDE, gnu::always_inline]] inline __m512 Floats(__m512i low, __m512i high)
{
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtepi64_ps(low)), _mm512_cvtepi64_ps(high), 1);
}

// Lanes whose 64-bit values are at least `least`.
[[QORV_WIDE, gnu::always_inline]] inline Mask AtLeast(__m512i low, __m512i high, __m512i least)
{
    return Mask(unsigned(_mm512_cmpge_epi64_mask(low, least)) |
                (unsigned(_mm512_cmpge_epi64_mask(high, least)) << 8));
}

// ((0 + a w0) + b w1) + c w2, as the scalar sums.
[[QORV_WIDE, gnu::always_inline]] inline __m512 Interpolate(__m512 a, __m512 b, __m512 c, __m512 w0,
                                                            __m512 w1, __m512 w2)
{
    __m512 sum = _mm512_add_ps(_mm512_setzero_ps(), _mm512_mul_ps(a, w0));
    sum = _mm512_add_ps(sum, _mm512_mul_ps(b, w1));
    return _mm512_add_ps(sum, _mm512_mul_ps(c, w2));
}

// The same sum without adding the first product to 0, which only turns a
// -0 into +0: for values whose zero's sign never shows in a pixel (colours,
// texture coordinates and 1 / w all end in products, sums, comparisons
// with 0 and bytes).
[[QORV_WIDE, gnu::always_inline]] inline __m512 InterpolateUnsigned(__m512 a, __m512 b, __m512 c, __m512 w0,
                                                                    __m512 w1, __m512 w2)
{
    __m512 sum = _mm512_mul_ps(a, w0);
    sum = _mm512_add_ps(sum, _mm512_mul_ps(b, w1));
    return _mm512_add_ps(sum, _mm512_mul_ps(c, w2));
}

// std::clamp(value, low, high), for low < high: the largest of low and the
// value, then the smallest of high and that. Where both are zeros or one is
// NaN the instructions give their second operand, so -0 and NaN pass
// through as std::clamp passes them.
[[QORV_WIDE, gnu::always_inline]] inline __m512 Clamp(__m512 value, float low, float high)
{
    return _mm512_min_ps(_mm512_set1_ps(high), _mm512_max_ps(_mm512_set1_ps(low), value));
}

// 1 / 255 as a float, rounded up.
constexpr float kInverse255 = float(1.0 / 255.0);

// The float 2^23 + b for a byte b in a word's low byte: the word with 0x4b
// in its high byte.
constexpr int32_t kBiasedByte = 0x4b000000;

// Bytes 0..255 in each lane, biased (words kBiasedByte + byte, the floats
// 2^23 + byte), as fractions of 255: (2^23 + b) / 255 less 2^23 / 255 (both
// products exact) is b / 255 rounded once, towards zero, which gives the
// quotient's float for every byte (checked before the loops are first
// used), and +0 for byte 0.
[[QORV_WIDE, gnu::always_inline]] inline __m512 BiasedFractions(__m512i biased)
{
    return _mm512_fmadd_round_ps(_mm512_castsi512_ps(biased), _mm512_set1_ps(kInverse255),
                                 _mm512_set1_ps(-0x1p23f * kInverse255),
                                 _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Bytes 0..255 in each lane as fractions of 255.
[[QORV_WIDE, gnu::always_inline]] inline __m512 Fractions(__m512i bytes)
{
    return BiasedFractions(_mm512_or_si512(bytes, _mm512_set1_epi32(kBiasedByte)));
}

// Byte shuffles that take a quarter of a vector holding its four pixels'
// bytes channel by channel (red 0..3, green 4..7, blue 8..11, alpha
// 12..15) to four-byte words: in red, green, blue, alpha order, and in
// blue, green, red, alpha order.
alignas(16) constexpr uint8_t kPixelOrder[2][16] = {
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
    {8, 4, 0, 12, 9, 5, 1, 13, 10, 6, 2, 14, 11, 7, 3, 15},
};

// The channels' bytes put together into four-byte words, blue first when
// `blueFirst`, from twice each byte's value rounded down (0..510 in each
// lane, red, green, blue, alpha, below 0 taken as 0): packing to 16 bits,
// which keeps 0..510 as they are, the average with 0 rounded up (floor(2s)
// + 1 halved is floor(s + 1/2)), then packing to 8 bits works within each
// quarter of the vector: it leaves the quarter's four pixels' bytes channel
// by channel, which one byte shuffle takes to pixel order.
[[QORV_WIDE, gnu::always_inline]] inline __m512i PackWords(const __m512i doubled[4], bool blueFirst)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i planar =
        _mm512_packus_epi16(_mm512_avg_epu16(_mm512_packus_epi32(doubled[0], doubled[1]), zero),
                            _mm512_avg_epu16(_mm512_packus_epi32(doubled[2], doubled[3]), zero));
    const __m512i order = _mm512_broadcast_i32x4(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kPixelOrder[blueFirst ? 1 : 0])));
    return _mm512_shuffle_epi8(planar, order);
}

// Byte shuffles that take byte k of every word to the word's low byte, the
// rest of the word left to a masked shuffle, one for each k.
alignas(16) constexpr uint8_t kByteOfWords[4][16] = {
    {0, 0x80, 0x80, 0x80, 4, 0x80, 0x80, 0x80, 8, 0x80, 0x80, 0x80, 12, 0x80, 0x80, 0x80},
    {1, 0x80, 0x80, 0x80, 5, 0x80, 0x80, 0x80, 9, 0x80, 0x80, 0x80, 13, 0x80, 0x80, 0x80},
    {2, 0x80, 0x80, 0x80, 6, 0x80, 0x80, 0x80, 10, 0x80, 0x80, 0x80, 14, 0x80, 0x80, 0x80},
    {3, 0x80, 0x80, 0x80, 7, 0x80, 0x80, 0x80, 11, 0x80, 0x80, 0x80, 15, 0x80, 0x80, 0x80},
};

// The low byte of every word.
constexpr __mmask64 kLowBytes = 0x1111111111111111ull;

// Where each channel (red, green, blue, alpha) of a four-byte word lies.
struct ChannelBytes {
    __m512i take[4];

    [[QORV_WIDE, gnu::always_inline]] explicit ChannelBytes(bool blueFirst)
    {
        for (int channel = 0; channel < 4; ++channel)
            take[channel] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(
                kByteOfWords[channel < 3 && blueFirst ? 2 - channel : channel])));
    }
};

// The channels of four-byte words as fractions of 255: one shuffle puts
// each channel's byte under the bias that BiasedFractions takes.
[[QORV_WIDE, gnu::always_inline]] inline void Unpack(__m512i words, const ChannelBytes& bytes, __m512 out[4])
{
    const __m512i bias = _mm512_set1_epi32(kBiasedByte);
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = BiasedFractions(_mm512_mask_shuffle_epi8(bias, kLowBytes, words, bytes.take[channel]));
}

// ToByte of each lane, as twice the byte's value rounded down, for
// PackWords. The value is clamped to 0..1 (NaN: the largest of a NaN and 0
// is the second operand, 0) and scaled by 255 to s; s rounded half up is
// floor(s + 1/2), which is floor(2s) + 1 halved, and 2s is the clamped
// value times 510 (a power of two's scaling rounds alike, and values too
// small for that give 0 either way).
[[QORV_WIDE, gnu::always_inline]] inline __m512i ToDoubledBytes(__m512 value)
{
    const __m512 clamped = _mm512_min_ps(_mm512_max_ps(value, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    return _mm512_cvt_roundps_epi32(_mm512_mul_ps(clamped, _mm512_set1_ps(510.0f)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// ToDoubledBytes of lanes known to be numbers within 2^-20 of 0..1, where
// the clamp changes no byte: below 0 twice the scaled value rounds down to
// -1, taken as 0, above 1 to 510, as the clamped value's do.
[[QORV_WIDE, gnu::always_inline]] inline __m512i ToDoubledBytesNearUnit(__m512 value)
{
    return _mm512_cvt_roundps_epi32(_mm512_mul_ps(value, _mm512_set1_ps(510.0f)),
                                    _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// floor of each lane as an integer, for values within +-1e9 (integers a
// float and an int32 both hold exactly).
[[QORV_WIDE, gnu::always_inline]] inline __m512i FloorIntegers(__m512 value)
{
    return _mm512_cvt_roundps_epi32(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// Each lane less its floor, for values within +-1e9: exact, as the
// subtraction of the floor is (a zero's sign aside, which only ever adds to
// a fraction of 255 of at least +0).
[[QORV_WIDE, gnu::always_inline]] inline __m512 AboveFloor(__m512 value)
{
    return _mm512_reduce_ps(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The lanes of `mask` whose fragment passes the depth test.
[[QORV_WIDE, gnu::always_inline]] inline Mask PassesDepth(Compare function, Mask mask, __m512 fragment,
                                                          __m512 stored)
{
    switch (function) {
    case Compare::kNever:
        return 0;
    case Compare::kLess:
        return _mm512_mask_cmp_ps_mask(mask, fragment, stored, _CMP_LT_OQ);
    case Compare::kLessEqual:
        return _mm512_mask_cmp_ps_mask(mask, fragment, stored, _CMP_LE_OQ);
    case Compare::kEqual:
        return _mm512_mask_cmp_ps_mask(mask, fragment, stored, _CMP_EQ_OQ);
    case Compare::kGreater:
        return _mm512_mask_cmp_ps_mask(mask, fragment, stored, _CMP_GT_OQ);
    case Compare::kNotEqual:
        return _mm512_mask_cmp_ps_mask(mask, fragment, stored, _CMP_NEQ_UQ);
    case Compare::kGreaterEqual:
        return _mm512_mask_cmp_ps_mask(mask, fragment, stored, _CMP_GE_OQ);
    case Compare::kAlways:
        break;
    }
    return mask;
}

[[QORV_WIDE, gnu::always_inline]] inline __m512 Factor(BlendFactor factor, const __m512 source[4],
                                                       const __m512 destination[4], int channel)
{
    const __m512 one = _mm512_set1_ps(1.0f);
    switch (factor) {
    case BlendFactor::kZero:
        return _mm512_setzero_ps();
    case BlendFactor::kOne:
        return one;
    case BlendFactor::kSourceColour:
        return source[channel];
    case BlendFactor::kOneMinusSourceColour:
        return _mm512_sub_ps(one, source[channel]);
    case BlendFactor::kDestinationColour:
        return destination[channel];
    case BlendFactor::kOneMinusDestinationColour:
        return _mm512_sub_ps(one, destination[channel]);
    case BlendFactor::kSourceAlpha:
        return source[3];
    case BlendFactor::kOneMinusSourceAlpha:
        return _mm512_sub_ps(one, source[3]);
    case BlendFactor::kDestinationAlpha:
        return destination[3];
    case BlendFactor::kOneMinusDestinationAlpha:
        return _mm512_sub_ps(one, destination[3]);
    }
    return one;
}

// A four-byte texture sampled sixteen lanes at a time; its texels lie
// within 2^31 bytes, so that their offsets gather as 32-bit integers.
struct TextureLanes {
    const uint8_t* texels;
    int32_t pitch;
    uint32_t width;
    uint32_t height;
    bool widthPower;
    bool heightPower;
    ChannelBytes bytes;

    [[QORV_WIDE, gnu::always_inline]] explicit TextureLanes(const Texture& texture)
        : texels(texture.texels), pitch(int32_t(texture.pitch)), width(texture.width), height(texture.height),
          widthPower((texture.width & (texture.width - 1)) == 0),
          heightPower((texture.height & (texture.height - 1)) == 0),
          bytes(texture.format == PixelFormat::kBGRA8)
    {
    }

    [[QORV_WIDE, gnu::always_inline]] static __m512i WrapLanes(__m512i values, uint32_t size, bool power)
    {
        if (power)
            return _mm512_and_si512(values, _mm512_set1_epi32(int32_t(size - 1)));
        alignas(64) int32_t lanes[16];
        _mm512_store_si512(lanes, values);
        for (int32_t& lane : lanes)
            lane = int32_t(Wrap(lane, size));
        return _mm512_load_si512(lanes);
    }

    // Byte offsets of rows and of columns, added to gather texels.
    [[QORV_WIDE, gnu::always_inline]] __m512i RowOffsets(__m512i rows) const
    {
        return _mm512_mullo_epi32(rows, _mm512_set1_epi32(pitch));
    }
    [[QORV_WIDE, gnu::always_inline]] static __m512i ColumnOffsets(__m512i columns)
    {
        return _mm512_slli_epi32(columns, 2);
    }

    // The row after `row` (within the texture), wrapped.
    [[QORV_WIDE, gnu::always_inline]] int32_t NextRow(int32_t row) const
    {
        return uint32_t(row) + 1 == height ? 0 : row + 1;
    }

    // The channels of the four texels a linear sample of each lane of
    // `mask` reads (at column x0 and the next, in row y0 and the next, both
    // wrapped), taken from rows of sixteen texels loaded whole rather than
    // gathered one by one: when the lanes' first columns lie within fifteen
    // of lane 0's and their first rows are lane 0's or the next. False, with
    // nothing read, where they do not. When every lane starts in lane 0's
    // row, the two rows' texels are taken apart into channels once and the
    // channels permuted to the lanes.
    [[QORV_WIDE, gnu::always_inline]] bool FromWindow(Mask mask, __m512i x0, __m512i y0,
                                                      __m512 corners[4][4]) const
    {
        const int32_t left = _mm_cvtsi128_si32(_mm512_castsi512_si128(x0));
        if (int64_t(left) + 16 > int64_t(width))
            return false;
        const __m512i across = _mm512_sub_epi32(x0, _mm512_set1_epi32(left));
        if (_mm512_mask_cmple_epu32_mask(mask, across, _mm512_set1_epi32(14)) != mask)
            return false;
        const int32_t top = _mm_cvtsi128_si32(_mm512_castsi512_si128(y0));
        // Rows are wrapped already: the next one wraps by a comparison.
        const int32_t next = NextRow(top);
        const Mask first = _mm512_mask_cmpeq_epi32_mask(mask, y0, _mm512_set1_epi32(top));
        const Mask second = _mm512_mask_cmpeq_epi32_mask(Mask(mask & ~first), y0, _mm512_set1_epi32(next));
        if (Mask(first | second) != mask)
            return false;
        const uint8_t* column = texels + size_t(left) * 4;
        const __m512i upper = _mm512_loadu_si512(column + size_t(top) * size_t(pitch));
        const __m512i lower = _mm512_loadu_si512(column + size_t(next) * size_t(pitch));
        const __m512i beside = _mm512_add_epi32(across, _mm512_set1_epi32(1));
        if (second == 0) {
            __m512 above[4];
            __m512 under[4];
            Channels(upper, above);
            Channels(lower, under);
            for (int channel = 0; channel < 4; ++channel) {
                corners[0][channel] = _mm512_permutexvar_ps(across, above[channel]);
                corners[1][channel] = _mm512_permutexvar_ps(beside, above[channel]);
                corners[2][channel] = _mm512_permutexvar_ps(across, under[channel]);
                corners[3][channel] = _mm512_permutexvar_ps(beside, under[channel]);
            }
            return true;
        }
        __m512i words[4];
        words[0] = _mm512_permutexvar_epi32(across, upper);
        words[1] = _mm512_permutexvar_epi32(beside, upper);
        words[2] = _mm512_permutexvar_epi32(across, lower);
        words[3] = _mm512_permutexvar_epi32(beside, lower);
        const int32_t last = NextRow(next);
        const __m512i below = _mm512_loadu_si512(column + size_t(last) * size_t(pitch));
        words[0] = _mm512_mask_permutexvar_epi32(words[0], second, across, lower);
        words[1] = _mm512_mask_permutexvar_epi32(words[1], second, beside, lower);
        words[2] = _mm512_mask_permutexvar_epi32(words[2], second, across, below);
        words[3] = _mm512_mask_permutexvar_epi32(words[3], second, beside, below);
        for (int corner = 0; corner < 4; ++corner)
            Channels(words[corner], corners[corner]);
        return true;
    }

    // The same four texels of each lane of `mask`, taken from a tile of
    // 8 x 8 texels loaded a row at a time and permuted to the lanes, rather
    // than gathered: when every lane's first column and row lie within the
    // tile's first seven (so that the next column and row are in the tile,
    // unwrapped), the tile placed from the first lane's texel, three columns
    // before it and one row above. Blocks of 4 x 4 pixels reach across rows
    // of texels where a span's sixteen pixels stay in one or two. False, with
    // nothing read, where the lanes do not fit.
    [[QORV_WIDE, gnu::always_inline]] bool FromTile(Mask mask, __m512i x0, __m512i y0,
                                                    __m512 corners[4][4]) const
    {
        if (mask == 0 || width < 8 || height < 8)
            return false;
        const __m512i firstLane = _mm512_set1_epi32(__builtin_ctz(mask));
        const int32_t firstX =
            _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(firstLane, x0)));
        const int32_t firstY =
            _mm_cvtsi128_si32(_mm512_castsi512_si128(_mm512_permutexvar_epi32(firstLane, y0)));
        const int32_t left = std::clamp(firstX - 3, 0, int32_t(width) - 8);
        const int32_t top = std::clamp(firstY - 1, 0, int32_t(height) - 8);
        const __m512i across = _mm512_sub_epi32(x0, _mm512_set1_epi32(left));
        const __m512i down = _mm512_sub_epi32(y0, _mm512_set1_epi32(top));
        const __m512i six = _mm512_set1_epi32(6);
        if (_mm512_mask_cmpgt_epu32_mask(mask, across, six) != 0 ||
            _mm512_mask_cmpgt_epu32_mask(mask, down, six) != 0)
            return false;
        // Two rows of the tile a register: texel (x, y) of the tile is word
        // y * 8 + x of the four.
        const uint8_t* first = texels + size_t(top) * size_t(pitch) + size_t(left) * 4;
        __m512i rows[4];
        for (int pair = 0; pair < 4; ++pair) {
            const uint8_t* upper = first + size_t(2 * pair) * size_t(pitch);
            rows[pair] = _mm512_inserti64x4(
                _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper))),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + pitch)), 1);
        }
        const __m512i index = _mm512_add_epi32(_mm512_slli_epi32(down, 3), across);
        const int32_t steps[4] = {0, 1, 8, 9};
        for (int corner = 0; corner < 4; ++corner) {
            const __m512i at = _mm512_add_epi32(index, _mm512_set1_epi32(steps[corner]));
            const __m512i low = _mm512_permutex2var_epi32(rows[0], at, rows[1]);
            const __m512i high = _mm512_permutex2var_epi32(rows[2], at, rows[3]);
            const Mask second = _mm512_test_epi32_mask(at, _mm512_set1_epi32(32));
            Channels(_mm512_mask_blend_epi32(second, low, high), corners[corner]);
        }
        return true;
    }

    [[QORV_WIDE, gnu::always_inline]] __m512i Gather(Mask mask, __m512i columnOffsets,
                                                     __m512i rowOffsets) const
    {
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask,
                                           _mm512_add_epi32(rowOffsets, columnOffsets), texels, 1);
    }

    [[QORV_WIDE, gnu::always_inline]] void Channels(__m512i words, __m512 out[4]) const
    {
        Unpack(words, bytes, out);
    }

    // (u, v) to texel space as Sample takes it.
    [[QORV_WIDE, gnu::always_inline]] static __m512 Scale(__m512 coordinate, uint32_t size)
    {
        const __m512 magnitude = _mm512_abs_ps(coordinate);
        const Mask finite =
            _mm512_cmp_ps_mask(magnitude, _mm512_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ);
        return _mm512_maskz_mul_ps(finite, coordinate, _mm512_set1_ps(float(size)));
    }

    // Scale, then clamped to +-1e9 (less `offset` first), as Sample takes
    // it; `bounded`: the lanes of the mask are known finite and far inside
    // the clamp, where both leave them as they are.
    [[QORV_WIDE, gnu::always_inline]] static __m512 Texels(__m512 coordinate, uint32_t size, float offset,
                                                           bool bounded)
    {
        if (bounded)
            return _mm512_sub_ps(_mm512_mul_ps(coordinate, _mm512_set1_ps(float(size))),
                                 _mm512_set1_ps(offset));
        return Clamp(_mm512_sub_ps(Scale(coordinate, size), _mm512_set1_ps(offset)), -1.0e9f, 1.0e9f);
    }

    // Where a group's samples lie: the first column and row of each lane's
    // texels, wrapped, and for linear samples the fractions above the
    // floors. Worked out apart from the texel reads, so that a span's loop
    // can work out the next group's before the current group's reads.
    struct Footprint {
        __m512i x0;
        __m512i y0;
        __m512 fx;
        __m512 fy;
    };

    [[QORV_WIDE, gnu::always_inline]] Footprint PointFootprint(__m512 u, __m512 v, bool bounded) const
    {
        Footprint at;
        at.x0 = WrapLanes(FloorIntegers(Texels(u, width, 0.0f, bounded)), width, widthPower);
        at.y0 = WrapLanes(FloorIntegers(Texels(v, height, 0.0f, bounded)), height, heightPower);
        at.fx = _mm512_setzero_ps();
        at.fy = _mm512_setzero_ps();
        return at;
    }

    [[QORV_WIDE, gnu::always_inline]] void SamplePoint(Mask mask, const Footprint& at, __m512 out[4]) const
    {
        Channels(Gather(mask, ColumnOffsets(at.x0), RowOffsets(at.y0)), out);
    }

    [[QORV_WIDE, gnu::always_inline]] Footprint LinearFootprint(__m512 u, __m512 v, bool bounded) const
    {
        const __m512 sx = Texels(u, width, 0.5f, bounded);
        const __m512 sy = Texels(v, height, 0.5f, bounded);
        Footprint at;
        at.x0 = WrapLanes(FloorIntegers(sx), width, widthPower);
        at.y0 = WrapLanes(FloorIntegers(sy), height, heightPower);
        at.fx = AboveFloor(sx);
        at.fy = AboveFloor(sy);
        return at;
    }

    // The linear samples at `at`. The column and row after a lane's first
    // are the first's plus one, wrapped: the same as the floor's plus one,
    // wrapped, since wrapping takes the remainder. The lanes of a `block`
    // of 4 x 4 pixels reach across more rows of texels than a span's
    // sixteen but seldom across more than the tile's: they try the tile
    // before the window. Either reads the same texels.
    [[QORV_WIDE, gnu::always_inline]] void SampleLinear(Mask mask, const Footprint& at, __m512 out[4],
                                                        bool block) const
    {
        const __m512i one = _mm512_set1_epi32(1);
        const __m512i x0 = at.x0;
        const __m512i y0 = at.y0;
        const __m512 fx = at.fx;
        const __m512 fy = at.fy;
        __m512 corners[4][4];
        const bool near = block ? FromTile(mask, x0, y0, corners) || FromWindow(mask, x0, y0, corners)
                                : FromWindow(mask, x0, y0, corners) || FromTile(mask, x0, y0, corners);
        if (!near) {
            const __m512i left0 = ColumnOffsets(x0);
            const __m512i left1 = ColumnOffsets(WrapLanes(_mm512_add_epi32(x0, one), width, widthPower));
            const __m512i top0 = RowOffsets(y0);
            const __m512i top1 = RowOffsets(WrapLanes(_mm512_add_epi32(y0, one), height, heightPower));
            Channels(Gather(mask, left0, top0), corners[0]);
            Channels(Gather(mask, left1, top0), corners[1]);
            Channels(Gather(mask, left0, top1), corners[2]);
            Channels(Gather(mask, left1, top1), corners[3]);
        }
        for (int channel = 0; channel < 4; ++channel) {
            const __m512 top =
                _mm512_add_ps(corners[0][channel],
                              _mm512_mul_ps(_mm512_sub_ps(corners[1][channel], corners[0][channel]), fx));
            const __m512 bottom =
                _mm512_add_ps(corners[2][channel],
                              _mm512_mul_ps(_mm512_sub_ps(corners[3][channel], corners[2][channel]), fx));
            out[channel] = _mm512_add_ps(top, _mm512_mul_ps(_mm512_sub_ps(bottom, top), fy));
        }
    }
};

// Stores the lanes of `mask` of a 4 x 4 block, four to a row. Each row is
// kept in a register before its masked store: a masked store straight from
// the wide register may touch the bytes of lanes left out.
template <class Element>
[[QORV_WIDE, gnu::always_inline]] inline void StoreRows(Element* const rows[4], Mask mask, __m512i lanes)
{
    if (mask == 0xffff) {
        // A whole block: plain stores.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[0]), _mm512_castsi512_si128(lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[1]), _mm512_extracti32x4_epi32(lanes, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[2]), _mm512_extracti32x4_epi32(lanes, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[3]), _mm512_extracti32x4_epi32(lanes, 3));
        return;
    }
    __m128i row[4] = {_mm512_castsi512_si128(lanes), _mm512_extracti32x4_epi32(lanes, 1),
                      _mm512_extracti32x4_epi32(lanes, 2), _mm512_extracti32x4_epi32(lanes, 3)};
    for (int r = 0; r < 4; ++r) {
        asm("" : "+v"(row[r]));
        _mm_mask_storeu_epi32(rows[r], __mmask8((mask >> (4 * r)) & 0xf), row[r]);
    }
}

// What shading a group needs of the triangle and the state.
struct Shading {
    const ScreenVertex* v0;
    const ScreenVertex* v1;
    const ScreenVertex* v2;
    float inverseArea;
    bool blueFirst;     // the surface's byte order
    uint32_t writeBits; // the bytes of the channels written
    Compare depthFunction;
    BlendFactor sourceFactor;
    BlendFactor destinationFactor;
    // Sums of the same three corner values are the same sums: green and
    // blue are red's when their corners are red's, alpha too when
    // alphaShared, and red's sums are 1 / w's when its corners are.
    bool redFromInverseW;
    bool rgbShared;
    bool alphaShared;
    // 1 / w is 1 at every corner.
    bool unitW;
    // Texture coordinates finite and far inside what sampling clamps them
    // to, over the whole triangle.
    bool boundedUV;
    // Depths at the corners from +0 to a little below 1, so that the
    // weighed sums of them inside the triangle lie within 0..1 and are no
    // -0: neither the clamp nor adding the first product to 0 changes them.
    bool depthInside;
    // Corners whose texture coordinate is a zero: bit i for u at corner i,
    // bit 3 + i for v.
    uint8_t zeroUV;
};

// Whether two values, read from each corner by `first` and `second`, are
// the same bits at all three corners.
template <class First, class Second>
bool SameCorners(const ScreenVertex* const corners[3], First first, Second second)
{
    for (int i = 0; i < 3; ++i) {
        const float a = first(*corners[i]);
        const float b = second(*corners[i]);
        if (std::memcmp(&a, &b, sizeof a) != 0)
            return false;
    }
    return true;
}

// Whether a triangle's texture coordinates, scaled to texels, stay finite
// and within 2^26 wherever it covers a pixel: its weights there are at
// least 0 and sum to within 2^-20 of 1, so that u / w interpolated is at
// most the corners' largest (a little more for rounding) and 1 / w at least
// their least, all of them positive. A coordinate that is not a number
// fails every comparison, and the bound.
bool BoundedCoordinates(const ScreenVertex* const corners[3], const Texture& texture)
{
    float least = corners[0]->inverseW;
    float most = 0.0f;
    bool numbers = true; // positive 1 / w, finite coordinates
    for (int i = 0; i < 3; ++i) {
        numbers = numbers && corners[i]->inverseW > 0.0f;
        least = std::min(least, corners[i]->inverseW);
        for (float coordinate : corners[i]->uv) {
            const float magnitude = std::fabs(coordinate);
            numbers = numbers && magnitude <= std::numeric_limits<float>::max();
            most = std::max(most, magnitude);
        }
    }
    const float size = float(std::max(texture.width, texture.height));
    return numbers && most * size <= 0x1p26f * least;
}

// The corners' values as every lane takes them: one triangle's.
struct OneTriangle {
    const Shading& shading;

    // The value `read` takes from corner i, in every lane.
    template <class Read> [[QORV_WIDE, gnu::always_inline]] __m512 At(int i, Read read) const
    {
        return _mm512_set1_ps(read(i == 0 ? *shading.v0 : i == 1 ? *shading.v1 : *shading.v2));
    }
    [[QORV_WIDE, gnu::always_inline]] __m512 InverseArea() const
    {
        return _mm512_set1_ps(shading.inverseArea);
    }
};

// Two triangles' corners in one block: the second's in the lanes of
// `lanes`, the first's in the others. Each lane takes its own triangle's
// values through the same operations as that triangle alone.
struct TwoTriangles {
    OneTriangle first;
    OneTriangle second;
    Mask lanes;

    template <class Read> [[QORV_WIDE, gnu::always_inline]] __m512 At(int i, Read read) const
    {
        return _mm512_mask_blend_ps(lanes, first.At(i, read), second.At(i, read));
    }
    [[QORV_WIDE, gnu::always_inline]] __m512 InverseArea() const
    {
        return _mm512_mask_blend_ps(lanes, first.InverseArea(), second.InverseArea());
    }
};

// Sums of a value read from each corner, weighed by the lanes' weights.
template <class Corners, class Read>
[[QORV_WIDE, gnu::always_inline]] inline __m512 Interpolate(const Corners& corners, Read read, __m512 w0,
                                                            __m512 w1, __m512 w2)
{
    return Interpolate(corners.At(0, read), corners.At(1, read), corners.At(2, read), w0, w1, w2);
}
template <class Corners, class Read>
[[QORV_WIDE, gnu::always_inline]] inline __m512 InterpolateUnsigned(const Corners& corners, Read read,
                                                                    __m512 w0, __m512 w1, __m512 w2)
{
    return InterpolateUnsigned(corners.At(0, read), corners.At(1, read), corners.At(2, read), w0, w1, w2);
}

// A texture coordinate's sum (InterpolateUnsigned) without the products of
// corners whose coordinate is a zero (bit i of `zero` for corner i), for
// one triangle: adding a zero to a sum changes no more than a zero's sign,
// which a coordinate never shows (its scaled value less a half is the same
// either way). Two triangles' corners take every product.
template <class Corners, class Read>
[[QORV_WIDE, gnu::always_inline]] inline __m512 Coordinate(const Corners& corners, Read read, unsigned zero,
                                                           __m512 w0, __m512 w1, __m512 w2)
{
    if constexpr (std::is_same_v<Corners, OneTriangle>) {
        switch (zero) {
        case 1:
            return _mm512_add_ps(_mm512_mul_ps(corners.At(1, read), w1),
                                 _mm512_mul_ps(corners.At(2, read), w2));
        case 2:
            return _mm512_add_ps(_mm512_mul_ps(corners.At(0, read), w0),
                                 _mm512_mul_ps(corners.At(2, read), w2));
        case 4:
            return _mm512_add_ps(_mm512_mul_ps(corners.At(0, read), w0),
                                 _mm512_mul_ps(corners.At(1, read), w1));
        case 3:
            return _mm512_mul_ps(corners.At(2, read), w2);
        case 5:
            return _mm512_mul_ps(corners.At(1, read), w1);
        case 6:
            return _mm512_mul_ps(corners.At(0, read), w0);
        case 7:
            return _mm512_setzero_ps();
        default:
            break;
        }
    }
    return InterpolateUnsigned(corners, read, w0, w1, w2);
}

// Channel i of the vertex colour at the lanes, perspective corrected.
template <class Corners>
[[QORV_WIDE, gnu::always_inline]] inline __m512 Colour(const Corners& corners, int i, __m512 w0, __m512 w1,
                                                       __m512 w2, __m512 w)
{
    return _mm512_mul_ps(InterpolateUnsigned(
                             corners, [i](const ScreenVertex& v) { return v.colour[i]; }, w0, w1, w2),
                         w);
}

// The last steps of shading: blends `source` with `pixels` where the state
// blends, and leaves the bytes of the result, packed into words, in
// `pixels`.
template <bool kBlend, bool kUnit>
[[QORV_WIDE, gnu::always_inline]] inline void
BlendAndPack(const Shading& shading, const ChannelBytes& surface, const __m512 source[4], __m512i& pixels)
{
    __m512 result[4];
    if constexpr (kBlend) {
        __m512 destination[4];
        Unpack(pixels, surface, destination);
        if constexpr (kUnit) {
            // The source's alpha and one less it, as Factor gives them.
            const __m512 rest = _mm512_sub_ps(_mm512_set1_ps(1.0f), source[3]);
            for (int channel = 0; channel < 4; ++channel)
                result[channel] = _mm512_add_ps(_mm512_mul_ps(source[channel], source[3]),
                                                _mm512_mul_ps(destination[channel], rest));
        } else
            for (int channel = 0; channel < 4; ++channel)
                result[channel] =
                    _mm512_add_ps(_mm512_mul_ps(source[channel],
                                                Factor(shading.sourceFactor, source, destination, channel)),
                                  _mm512_mul_ps(destination[channel], Factor(shading.destinationFactor,
                                                                             source, destination, channel)));
    } else {
        for (int channel = 0; channel < 4; ++channel)
            result[channel] = source[channel];
    }
    // White corners without perspective: the colour (1 / w times w) lies
    // within 2^-22 of 1 inside the triangle, so that texels times it, and
    // blends by its alpha of such values and the pixel's, are numbers
    // within 2^-20 of 0..1.
    __m512i doubled[4];
    if (kUnit && shading.unitW)
        for (int channel = 0; channel < 4; ++channel)
            doubled[channel] = ToDoubledBytesNearUnit(result[channel]);
    else
        for (int channel = 0; channel < 4; ++channel)
            doubled[channel] = ToDoubledBytes(result[channel]);
    const __m512i packed = PackWords(doubled, shading.blueFirst);
    // Channels masked off keep the old bytes.
    pixels =
        shading.writeBits == ~0u
            ? packed
            : _mm512_ternarylogic_epi32(_mm512_set1_epi32(int32_t(shading.writeBits)), packed, pixels, 0xca);
}

// A group's shading as far as its texel reads: the lanes that pass the
// depth test, their depths, the colour the texels multiply and where the
// texels lie. A span's loop works this out for the next group before the
// current group's texel reads and blend (ShadeBack), so that the two
// groups' long chains of dependent steps overlap.
struct Fragments {
    Mask mask;
    __m512 depth;
    __m512 source[4];
    TextureLanes::Footprint texels;
};

// The colour the texels of a group multiply, into `source`, and where its
// texels lie, into `texels` (with a texture), from the weights w0..w2 of
// its corners.
template <int kSampling, bool kUnit, class Corners>
[[QORV_WIDE, gnu::always_inline]] inline void
ColourAndTexels(const Shading& shading, const Corners& corners, const TextureLanes& texture, __m512 w0,
                __m512 w1, __m512 w2, __m512 source[4], TextureLanes::Footprint& texels)
{
    // With 1 / w 1 at every corner, its products with the weights are the
    // weights.
    const __m512 inverseW = shading.unitW
                                ? _mm512_add_ps(_mm512_add_ps(w0, w1), w2)
                                : InterpolateUnsigned(
                                      corners, [](const ScreenVertex& v) { return v.inverseW; }, w0, w1, w2);
    // Corners without perspective (1 / w is 1 at each) sum to within a few
    // steps of a float of 1 inside the triangle, where 1 / x is 2 - x
    // rounded up (for x within 2^-13 of 1, checked for every float there
    // before the loops are used): a subtraction rather than a division.
    const __m512 w =
        shading.unitW
            ? _mm512_sub_round_ps(_mm512_set1_ps(2.0f), inverseW, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC)
            : _mm512_maskz_div_ps(_mm512_cmp_ps_mask(inverseW, _mm512_setzero_ps(), _CMP_GT_OQ),
                                  _mm512_set1_ps(1.0f), inverseW);
    if constexpr (kUnit) {
        source[0] = _mm512_mul_ps(inverseW, w);
        source[1] = source[2] = source[3] = source[0];
    } else {
        source[0] = shading.redFromInverseW ? _mm512_mul_ps(inverseW, w) : Colour(corners, 0, w0, w1, w2, w);
        if (shading.rgbShared) {
            source[1] = source[0];
            source[2] = source[0];
        } else {
            source[1] = Colour(corners, 1, w0, w1, w2, w);
            source[2] = Colour(corners, 2, w0, w1, w2, w);
        }
        source[3] = shading.alphaShared ? source[0] : Colour(corners, 3, w0, w1, w2, w);
    }
    if constexpr (kSampling != kNoTexture) {
        const __m512 u = _mm512_mul_ps(
            Coordinate(
                corners, [](const ScreenVertex& c) { return c.uv[0]; }, shading.zeroUV & 7u, w0, w1, w2),
            w);
        const __m512 v = _mm512_mul_ps(
            Coordinate(
                corners, [](const ScreenVertex& c) { return c.uv[1]; }, shading.zeroUV >> 3, w0, w1, w2),
            w);
        texels = kSampling == kPointSampling ? texture.PointFootprint(u, v, shading.boundedUV)
                                             : texture.LinearFootprint(u, v, shading.boundedUV);
    }
}

// The front of shading the lanes of `mask` with edge values `edges` (as
// floats): tests their depth against `stored` and works out the rest of
// Fragments for the lanes that pass; none of it where none pass. The
// corners' values come from `corners`; what is alike for them (the state,
// which sums are shared) from `shading`.
template <int kSampling, bool kDepth, bool kUnit, class Corners>
[[QORV_WIDE, gnu::always_inline]] inline Fragments ShadeFront(const Shading& shading, const Corners& corners,
                                                              const TextureLanes& texture,
                                                              const __m512 edges[3], Mask mask, __m512 stored)
{
    Fragments out{};
    const __m512 inverseArea = corners.InverseArea();
    const __m512 w0 = _mm512_mul_ps(edges[0], inverseArea);
    const __m512 w1 = _mm512_mul_ps(edges[1], inverseArea);
    const __m512 w2 = _mm512_mul_ps(edges[2], inverseArea);
    if constexpr (kDepth) {
        const auto read = [](const ScreenVertex& v) { return v.depth; };
        out.depth = shading.depthInside ? InterpolateUnsigned(corners, read, w0, w1, w2)
                                        : Clamp(Interpolate(corners, read, w0, w1, w2), 0.0f, 1.0f);
        mask = PassesDepth(shading.depthFunction, mask, out.depth, stored);
        if (mask == 0)
            return out;
    }
    out.mask = mask;
    ColourAndTexels<kSampling, kUnit>(shading, corners, texture, w0, w1, w2, out.source, out.texels);
    return out;
}

// The back of shading `in` (its lanes at least one): reads and filters
// the texels, blends with `pixels` and leaves the new words there.
template <int kSampling, bool kBlend, bool kUnit>
[[QORV_WIDE, gnu::always_inline]] inline void ShadeBack(const Shading& shading, const TextureLanes& texture,
                                                        const ChannelBytes& surface, const Fragments& in,
                                                        __m512i& pixels)
{
    __m512 source[4] = {in.source[0], in.source[1], in.source[2], in.source[3]};
    if constexpr (kSampling != kNoTexture) {
        __m512 texel[4];
        if constexpr (kSampling == kPointSampling)
            texture.SamplePoint(in.mask, in.texels, texel);
        else
            texture.SampleLinear(in.mask, in.texels, texel, false);
        for (int channel = 0; channel < 4; ++channel)
            source[channel] = _mm512_mul_ps(source[channel], texel[channel]);
    }
    BlendAndPack<kBlend, kUnit>(shading, surface, source, pixels);
}

// Shades the lanes of `mask` with edge values `edges` (as floats): tests
// their depth against `stored`, and leaves the new words in `pixels` and
// depths in `depth`. Returns the lanes drawn. The corners' values come
// from `corners`; what is alike for them (the state, which sums are
// shared) from `shading`. The same steps as ShadeFront and ShadeBack, in
// one: blocks of small triangles keep their vectors in registers this way
// rather than in Fragments on the stack.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit, class Corners>
[[QORV_WIDE, gnu::always_inline]] inline Mask
ShadeWith(const Shading& shading, const Corners& corners, const TextureLanes& texture,
          const ChannelBytes& surface, const __m512 edges[3], Mask mask, __m512 stored, __m512i& pixels,
          __m512& depth)
{
    const __m512 inverseArea = corners.InverseArea();
    const __m512 w0 = _mm512_mul_ps(edges[0], inverseArea);
    const __m512 w1 = _mm512_mul_ps(edges[1], inverseArea);
    const __m512 w2 = _mm512_mul_ps(edges[2], inverseArea);
    if constexpr (kDepth) {
        const auto read = [](const ScreenVertex& v) { return v.depth; };
        depth = shading.depthInside ? InterpolateUnsigned(corners, read, w0, w1, w2)
                                    : Clamp(Interpolate(corners, read, w0, w1, w2), 0.0f, 1.0f);
        mask = PassesDepth(shading.depthFunction, mask, depth, stored);
        if (mask == 0)
            return 0;
    }
    __m512 source[4];
    TextureLanes::Footprint texels;
    ColourAndTexels<kSampling, kUnit>(shading, corners, texture, w0, w1, w2, source, texels);
    if constexpr (kSampling != kNoTexture) {
        __m512 texel[4];
        if constexpr (kSampling == kPointSampling)
            texture.SamplePoint(mask, texels, texel);
        else
            texture.SampleLinear(mask, texels, texel, true); // spans take ShadeFront and ShadeBack
        for (int channel = 0; channel < 4; ++channel)
            source[channel] = _mm512_mul_ps(source[channel], texel[channel]);
    }
    BlendAndPack<kBlend, kUnit>(shading, surface, source, pixels);
    return mask;
}

// A block of 4 x 4 pixels waiting to be shaded: its lanes, edge values,
// rows and what they hold.
struct Block {
    Mask mask;
    __m512 edges[3];
    uint8_t* pixelsAt[4];
    float* depthAt[4];
    __m512i pixels;
    __m512 stored;
};

// Shades `count` blocks (one or two) and stores what they draw; returns
// the pixels written. Two blocks are shaded one after the other with
// nothing between, so that the processor overlaps their chains of steps.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit, int kCount, class Corners>
[[QORV_WIDE, gnu::always_inline]] inline uint32_t
ShadeBlocksWith(const Shading& shading, const Corners* corners, const TextureLanes& texture,
                const ChannelBytes& surface, Block* blocks, bool depthWrites)
{
    __m512 depth[kCount];
    Mask masks[kCount];
    // Unrolled, so that the blocks' vectors stay in registers rather than
    // in arrays on the stack indexed by block (GCC keeps loops of bodies
    // this long rolled otherwise).
#pragma GCC unroll 2
    for (int b = 0; b < kCount; ++b) {
        depth[b] = _mm512_setzero_ps();
        masks[b] = ShadeWith<kSampling, kBlend, kDepth, kUnit>(shading, corners[b], texture, surface,
                                                               blocks[b].edges, blocks[b].mask,
                                                               blocks[b].stored, blocks[b].pixels, depth[b]);
    }
    uint32_t written = 0;
#pragma GCC unroll 2
    for (int b = 0; b < kCount; ++b) {
        if (masks[b] == 0)
            continue;
        StoreRows(blocks[b].pixelsAt, masks[b], blocks[b].pixels);
        if constexpr (kDepth)
            if (depthWrites)
                StoreRows(blocks[b].depthAt, masks[b], _mm512_castps_si512(depth[b]));
        written += uint32_t(__builtin_popcount(masks[b]));
    }
    return written;
}

// ShadeBlocksWith one triangle's corners for every block.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit, int kCount>
[[QORV_WIDE, gnu::always_inline]] inline uint32_t
ShadeBlocks(const Shading& shading, const TextureLanes& texture, const ChannelBytes& surface, Block* blocks,
            bool depthWrites)
{
    const OneTriangle corners[2] = {OneTriangle{shading}, OneTriangle{shading}};
    return ShadeBlocksWith<kSampling, kBlend, kDepth, kUnit, kCount>(shading, corners, texture, surface,
                                                                     blocks, depthWrites);
}

// Reads a block's pixels and depths, the lanes of `mask` in rows of four;
// rows the block leaves out point at its first row: their masks are empty,
// and no address is formed past the surface.
template <bool kDepth>
[[QORV_WIDE, gnu::always_inline]] inline void LoadBlock(Block& block, Mask mask, uint8_t* const rowPixels[4],
                                                        float* const rowDepth[4], int32_t left)
{
    const __mmask8 in[4] = {__mmask8(mask & 0xf), __mmask8((mask >> 4) & 0xf), __mmask8((mask >> 8) & 0xf),
                            __mmask8(mask >> 12)};
    block.mask = mask;
    for (int r = 0; r < 4; ++r) {
        block.pixelsAt[r] = (in[r] ? rowPixels[r] : rowPixels[0]) + size_t(left) * 4;
        block.depthAt[r] = kDepth ? (in[r] ? rowDepth[r] : rowDepth[0]) + left : nullptr;
    }
    if (mask == 0xffff) {
        // A whole block: plain loads.
        const auto row = [](const void* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        __m512i pixels = _mm512_castsi128_si512(row(block.pixelsAt[0]));
        pixels = _mm512_inserti32x4(pixels, row(block.pixelsAt[1]), 1);
        pixels = _mm512_inserti32x4(pixels, row(block.pixelsAt[2]), 2);
        block.pixels = _mm512_inserti32x4(pixels, row(block.pixelsAt[3]), 3);
        __m512i stored = _mm512_setzero_si512();
        if constexpr (kDepth) {
            stored = _mm512_castsi128_si512(row(block.depthAt[0]));
            stored = _mm512_inserti32x4(stored, row(block.depthAt[1]), 1);
            stored = _mm512_inserti32x4(stored, row(block.depthAt[2]), 2);
            stored = _mm512_inserti32x4(stored, row(block.depthAt[3]), 3);
        }
        block.stored = _mm512_castsi512_ps(stored);
        return;
    }
    __m512i pixels = _mm512_castsi128_si512(_mm_maskz_loadu_epi32(in[0], block.pixelsAt[0]));
    pixels = _mm512_inserti32x4(pixels, _mm_maskz_loadu_epi32(in[1], block.pixelsAt[1]), 1);
    pixels = _mm512_inserti32x4(pixels, _mm_maskz_loadu_epi32(in[2], block.pixelsAt[2]), 2);
    block.pixels = _mm512_inserti32x4(pixels, _mm_maskz_loadu_epi32(in[3], block.pixelsAt[3]), 3);
    __m512 stored = _mm512_setzero_ps();
    if constexpr (kDepth) {
        stored = _mm512_castps128_ps512(_mm_maskz_loadu_ps(in[0], block.depthAt[0]));
        stored = _mm512_insertf32x4(stored, _mm_maskz_loadu_ps(in[1], block.depthAt[1]), 1);
        stored = _mm512_insertf32x4(stored, _mm_maskz_loadu_ps(in[2], block.depthAt[2]), 2);
        stored = _mm512_insertf32x4(stored, _mm_maskz_loadu_ps(in[3], block.depthAt[3]), 3);
    }
    block.stored = stored;
}

// A small triangle's edge values in 32-bit lanes of a block: their steps
// across a block and down a row of blocks, and their values at the block
// on the box's left in the current row of blocks.
struct SmallEdges {
    __m512i offset[3];
    __m512i least[3];
    __m512i across[3];
    uint32_t rowValue[3];
    uint32_t down[3];

    [[QORV_WIDE, gnu::always_inline]] SmallEdges(const TriangleSetup& setup, const int64_t stepX[3],
                                                 const int64_t stepY[3], const int64_t rowStart[3])
    {
        const __m512i blockColumn = _mm512_set_epi32(3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0);
        const __m512i blockRow = _mm512_set_epi32(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
        for (int i = 0; i < 3; ++i) {
            const uint32_t x = uint32_t(stepX[i]);
            const uint32_t y = uint32_t(stepY[i]);
            offset[i] = _mm512_add_epi32(_mm512_mullo_epi32(blockColumn, _mm512_set1_epi32(int32_t(x))),
                                         _mm512_mullo_epi32(blockRow, _mm512_set1_epi32(int32_t(y))));
            least[i] = _mm512_set1_epi32(int32_t(-setup.bias[i]));
            across[i] = _mm512_set1_epi32(int32_t(4 * x));
            rowValue[i] = uint32_t(rowStart[i]);
            down[i] = 4 * y;
        }
    }

    // The values at the first block of the next row of blocks.
    [[QORV_WIDE, gnu::always_inline]] void NextRow(__m512i values[3])
    {
        for (int i = 0; i < 3; ++i) {
            values[i] = _mm512_add_epi32(_mm512_set1_epi32(int32_t(rowValue[i])), offset[i]);
            rowValue[i] += down[i];
        }
    }

    // The lanes of `mask` inside, at the block of `values`, which step to
    // the next block on the right; `here` keeps the block's values.
    [[QORV_WIDE, gnu::always_inline]] Mask Inside(Mask mask, __m512i values[3], __m512i here[3]) const
    {
        for (int i = 0; i < 3; ++i) {
            here[i] = values[i];
            mask = _mm512_mask_cmpge_epi32_mask(mask, here[i], least[i]);
            values[i] = _mm512_add_epi32(values[i], across[i]);
        }
        return mask;
    }
};

// The rows of a narrow triangle whose edge values over its box fit in 32
// bits, in blocks of 4 x 4 pixels across its box: each lane's edge values
// are the block corner's plus the lane's offset, as 32-bit integers (modulo
// 2^32: a lane inside the box sums to its value exactly), converted to the
// same floats in one instruction. Blocks the triangle misses cost an edge
// test only; blocks it reaches are shaded two at a time. Kept apart from
// the wider loops, so that a small triangle sets up no more than it steps.
// Returns the pixels written.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit>
[[QORV_WIDE, gnu::noinline]] uint32_t
FillSmallBlocks(const Target& target, const TriangleSetup& setup, const Shading& shading,
                const TextureLanes& texture, const ChannelBytes& surface, bool depthWrites,
                const int64_t stepX[3], const int64_t stepY[3], const int64_t rowStart[3], int32_t rowBegin,
                int32_t rowEnd)
{
    const int32_t columns = setup.right - setup.left;
    SmallEdges edges(setup, stepX, stepY, rowStart);
    uint32_t written = 0;
    Block blocks[2];
    int waiting = 0;
    for (int32_t top = rowBegin; top < rowEnd; top += 4) {
        const int32_t rows = std::min(4, rowEnd - top);
        const Mask rowsIn = Mask(rows == 4 ? 0xffffu : (1u << (4 * rows)) - 1);
        __m512i values[3];
        edges.NextRow(values);
        uint8_t* rowPixels[4] = {};
        float* rowDepth[4] = {};
        for (int32_t r = 0; r < rows; ++r) {
            rowPixels[r] = target.pixels + size_t(top + r) * target.pitch + size_t(setup.left) * 4;
            // Small triangles come mostly side by side, as meshes and
            // sprites lay them: the rows further on are asked for early.
            Prefetch(rowPixels[r]);
            if constexpr (kDepth) {
                rowDepth[r] = target.depth + size_t(top + r) * target.width + size_t(setup.left);
                Prefetch(rowDepth[r]);
            }
        }
        for (int32_t left = 0; left < columns; left += 4) {
            const uint32_t inRow = uint32_t(std::min(4, columns - left));
            __m512i here[3];
            const Mask mask = edges.Inside(Mask(rowsIn & (((1u << inRow) - 1) * 0x1111u)), values, here);
            if (mask == 0)
                continue;
            Block& block = blocks[waiting];
            for (int i = 0; i < 3; ++i)
                block.edges[i] = _mm512_cvtepi32_ps(here[i]);
            LoadBlock<kDepth>(block, mask, rowPixels, rowDepth, left);
            // Blocks do not overlap: the second's pixels are read before the
            // first's are stored.
            if (++waiting == 2) {
                written += ShadeBlocks<kSampling, kBlend, kDepth, kUnit, 2>(shading, texture, surface, blocks,
                                                                            depthWrites);
                waiting = 0;
            }
        }
    }
    if (waiting == 1)
        written +=
            ShadeBlocks<kSampling, kBlend, kDepth, kUnit, 1>(shading, texture, surface, blocks, depthWrites);
    return written;
}

// Two small triangles drawn one after the other with the same box (the
// halves of a quad), in one pass of blocks over the box: in a block where
// they cover no pixel in common, each lane is shaded with its own
// triangle's corners and edge values, the same operations as either alone,
// so that a quad's blocks are shaded once rather than once for each half.
// A block where both cover a pixel is shaded for the first, stored, and
// then read again for the second, as drawing them in turn does. Returns
// the pixels written.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit>
[[QORV_WIDE, gnu::noinline]] uint32_t
FillSmallPair(const Target& target, const TriangleSetup& setup, const Shading* const shadings[2],
              const TextureLanes& texture, const ChannelBytes& surface, bool depthWrites,
              SmallEdges* const edges[2], int32_t rowBegin, int32_t rowEnd)
{
    const Shading& shading = *shadings[0];
    const OneTriangle alone[2] = {OneTriangle{*shadings[0]}, OneTriangle{*shadings[1]}};
    const int32_t columns = setup.right - setup.left;
    uint32_t written = 0;
    Block blocks[2];
    TwoTriangles corners[2] = {{alone[0], alone[1], 0}, {alone[0], alone[1], 0}};
    int waiting = 0;
    for (int32_t top = rowBegin; top < rowEnd; top += 4) {
        const int32_t rows = std::min(4, rowEnd - top);
        const Mask rowsIn = Mask(rows == 4 ? 0xffffu : (1u << (4 * rows)) - 1);
        __m512i values[2][3];
        edges[0]->NextRow(values[0]);
        edges[1]->NextRow(values[1]);
        uint8_t* rowPixels[4] = {};
        float* rowDepth[4] = {};
        for (int32_t r = 0; r < rows; ++r) {
            rowPixels[r] = target.pixels + size_t(top + r) * target.pitch + size_t(setup.left) * 4;
            Prefetch(rowPixels[r]);
            if constexpr (kDepth) {
                rowDepth[r] = target.depth + size_t(top + r) * target.width + size_t(setup.left);
                Prefetch(rowDepth[r]);
            }
        }
        for (int32_t left = 0; left < columns; left += 4) {
            const uint32_t inRow = uint32_t(std::min(4, columns - left));
            const Mask box = Mask(rowsIn & (((1u << inRow) - 1) * 0x1111u));
            __m512i here[2][3];
            const Mask first = edges[0]->Inside(box, values[0], here[0]);
            const Mask second = edges[1]->Inside(box, values[1], here[1]);
            if (Mask(first | second) == 0)
                continue;
            if (Mask(first & second) != 0) {
                // Both reach a pixel: the first is drawn there before the
                // second reads it.
                if (waiting == 1)
                    written += ShadeBlocksWith<kSampling, kBlend, kDepth, kUnit, 1>(
                        shading, corners, texture, surface, blocks, depthWrites);
                waiting = 0;
                for (int t = 0; t < 2; ++t) {
                    const Mask mask = t == 0 ? first : second;
                    for (int i = 0; i < 3; ++i)
                        blocks[0].edges[i] = _mm512_cvtepi32_ps(here[t][i]);
                    LoadBlock<kDepth>(blocks[0], mask, rowPixels, rowDepth, left);
                    written += ShadeBlocksWith<kSampling, kBlend, kDepth, kUnit, 1>(
                        *shadings[t], &alone[t], texture, surface, blocks, depthWrites);
                }
                continue;
            }
            Block& block = blocks[waiting];
            for (int i = 0; i < 3; ++i)
                block.edges[i] = _mm512_cvtepi32_ps(_mm512_mask_blend_epi32(second, here[0][i], here[1][i]));
            corners[waiting].lanes = second;
            LoadBlock<kDepth>(block, Mask(first | second), rowPixels, rowDepth, left);
            // Blocks do not overlap: the second's pixels are read before the
            // first's are stored.
            if (++waiting == 2) {
                written += ShadeBlocksWith<kSampling, kBlend, kDepth, kUnit, 2>(shading, corners, texture,
                                                                                surface, blocks, depthWrites);
                waiting = 0;
            }
        }
    }
    if (waiting == 1)
        written += ShadeBlocksWith<kSampling, kBlend, kDepth, kUnit, 1>(shading, corners, texture, surface,
                                                                        blocks, depthWrites);
    return written;
}

// The edge values' steps a column (stepX) and a row (stepY), and their
// values at the box's first column in row rowBegin (rowStart); true when
// the triangle is narrow and they fit in 32 bits over the rows' box, for
// FillSmallBlocks.
bool EdgeSteps(const TriangleSetup& setup, int32_t rowBegin, int32_t rowEnd, int64_t stepX[3],
               int64_t stepY[3], int64_t rowStart[3])
{
    const int64_t firstX = (int64_t(setup.left) << kSubpixelBits) + kSubpixelOne / 2;
    const int64_t firstY = (int64_t(rowBegin) << kSubpixelBits) + kSubpixelOne / 2;
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        stepX[i] = -(setup.ys[b] - setup.ys[a]) * kSubpixelOne;
        stepY[i] = (setup.xs[b] - setup.xs[a]) * kSubpixelOne;
        rowStart[i] = Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], firstX, firstY);
    }
    const int32_t columns = setup.right - setup.left;
    // Edge values are linear, so the box's corners hold the largest and
    // smallest.
    bool small = columns <= kNarrowColumns;
    for (int i = 0; i < 3 && small; ++i) {
        const int64_t across = stepX[i] * (columns - 1);
        const int64_t down = stepY[i] * (rowEnd - 1 - rowBegin);
        for (int64_t value :
             {rowStart[i], rowStart[i] + across, rowStart[i] + down, rowStart[i] + across + down})
            small = small && value >= INT32_MIN && value <= INT32_MAX;
    }
    return small;
}

// The lanes of a span's group with `rest` pixels left in the span from it.
inline Mask SpanLanes(int32_t rest)
{
    return Mask(rest >= 16 ? 0xffffu : (1u << rest) - 1);
}

// A group of a span started: where its pixels and depths lie, its pixels
// read, and the front of its shading.
struct SpanGroup {
    uint8_t* pixelsAt;
    float* depthAt;
    __m512i pixels;
    Fragments fragments;
};

// Starts the group of `lanes` at `pixelsAt` and `depthAt` with the edge
// values `low` and `high`, which step on to the next group.
template <int kSampling, bool kDepth, bool kUnit>
[[QORV_WIDE, gnu::always_inline]] inline SpanGroup
StartGroup(const Shading& shading, const TextureLanes& texture, uint8_t* pixelsAt, float* depthAt, Mask lanes,
           __m512i low[3], __m512i high[3], const __m512i groupStep[3])
{
    SpanGroup group;
    group.pixelsAt = pixelsAt;
    group.depthAt = depthAt;
    // Whole groups read without a mask, as most of a span's groups are.
    const bool whole = lanes == 0xffff;
    Prefetch(pixelsAt);
    group.pixels = whole ? _mm512_loadu_si512(pixelsAt) : _mm512_maskz_loadu_epi32(lanes, pixelsAt);
    __m512 stored = _mm512_setzero_ps();
    if constexpr (kDepth) {
        Prefetch(depthAt);
        stored = whole ? _mm512_loadu_ps(depthAt) : _mm512_maskz_loadu_ps(lanes, depthAt);
    }
    __m512 edges[3];
    for (int i = 0; i < 3; ++i) {
        edges[i] = Floats(low[i], high[i]);
        low[i] = _mm512_add_epi64(low[i], groupStep[i]);
        high[i] = _mm512_add_epi64(high[i], groupStep[i]);
    }
    group.fragments =
        ShadeFront<kSampling, kDepth, kUnit>(shading, OneTriangle{shading}, texture, edges, lanes, stored);
    return group;
}

template <int kSampling, bool kBlend, bool kDepth, bool kUnit>
[[QORV_WIDE]] void FillTriangleAs(Context& context, const TriangleSetup& setup, const Shading& shading,
                                  int32_t rowBegin, int32_t rowEnd)
{
    const Target& target = context.target;
    const State& state = context.state;
    const ChannelBytes surface(shading.blueFirst);
    const bool depthWrites = state.depthWrites;
    const TextureLanes texture =
        kSampling != kNoTexture ? TextureLanes(*state.texture) : TextureLanes(Texture{nullptr, 1, 1, 4});
    int64_t stepX[3];
    int64_t stepY[3];
    int64_t rowStart[3];
    // Narrow triangles whose edge values over their box fit in 32 bits step
    // them as 32-bit integers: they convert to the same floats.
    const bool small = EdgeSteps(setup, rowBegin, rowEnd, stepX, stepY, rowStart);
    const int32_t columns = setup.right - setup.left;
    // Narrow triangles test their edges lane by lane across their box in
    // blocks, rather than dividing for each row's span.
    const bool narrow = columns <= kNarrowColumns;
    if (small) {
        context.written += FillSmallBlocks<kSampling, kBlend, kDepth, kUnit>(
            target, setup, shading, texture, surface, depthWrites, stepX, stepY, rowStart, rowBegin, rowEnd);
        return;
    }
    // Each lane's edge values from the group's first: low lanes 0..7, high
    // lanes 8..15; in blocks, lane l at column l % 4 and row l / 4.
    __m512i lowOffset[3];
    __m512i highOffset[3];
    __m512i groupStep[3];
    __m512i least[3];
    for (int i = 0; i < 3; ++i) {
        const __m512i step = _mm512_set1_epi64(stepX[i]);
        if (narrow) {
            const __m512i blockColumn = _mm512_set_epi64(3, 2, 1, 0, 3, 2, 1, 0);
            const __m512i blockRow = _mm512_set_epi64(1, 1, 1, 1, 0, 0, 0, 0);
            lowOffset[i] = _mm512_add_epi64(_mm512_mullo_epi64(blockColumn, step),
                                            _mm512_mullo_epi64(blockRow, _mm512_set1_epi64(stepY[i])));
            highOffset[i] = _mm512_add_epi64(lowOffset[i], _mm512_set1_epi64(2 * stepY[i]));
        } else {
            lowOffset[i] = _mm512_mullo_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0), step);
            highOffset[i] = _mm512_add_epi64(lowOffset[i], _mm512_set1_epi64(8 * stepX[i]));
        }
        groupStep[i] = _mm512_set1_epi64(16 * stepX[i]);
        least[i] = _mm512_set1_epi64(-setup.bias[i]);
    }
    uint32_t written = 0;
    if (narrow) {
        // Blocks of 4 x 4 pixels across the box; blocks the triangle misses
        // cost an edge test only. Blocks it reaches are shaded two at a time.
        Block blocks[2];
        int waiting = 0;
        for (int32_t top = rowBegin; top < rowEnd; top += 4) {
            const int32_t rows = std::min(4, rowEnd - top);
            const Mask rowsIn = Mask(rows == 4 ? 0xffffu : (1u << (4 * rows)) - 1);
            int64_t first[3];
            for (int i = 0; i < 3; ++i) {
                first[i] = rowStart[i];
                rowStart[i] += 4 * stepY[i];
            }
            uint8_t* rowPixels[4] = {};
            float* rowDepth[4] = {};
            for (int32_t r = 0; r < rows; ++r) {
                rowPixels[r] = target.pixels + size_t(top + r) * target.pitch + size_t(setup.left) * 4;
                if constexpr (kDepth)
                    rowDepth[r] = target.depth + size_t(top + r) * target.width + size_t(setup.left);
            }
            for (int32_t left = 0; left < columns; left += 4) {
                const uint32_t across = uint32_t(std::min(4, columns - left));
                Mask mask = Mask(rowsIn & (((1u << across) - 1) * 0x1111u));
                Block& block = blocks[waiting];
                __m512* edges = block.edges;
                __m512i low[3];
                __m512i high[3];
                for (int i = 0; i < 3; ++i) {
                    const __m512i corner = _mm512_set1_epi64(first[i] + stepX[i] * left);
                    low[i] = _mm512_add_epi64(corner, lowOffset[i]);
                    high[i] = _mm512_add_epi64(corner, highOffset[i]);
                    mask &= AtLeast(low[i], high[i], least[i]);
                }
                if (mask == 0)
                    continue;
                for (int i = 0; i < 3; ++i)
                    edges[i] = Floats(low[i], high[i]);
                const __mmask8 in[4] = {__mmask8(mask & 0xf), __mmask8((mask >> 4) & 0xf),
                                        __mmask8((mask >> 8) & 0xf), __mmask8(mask >> 12)};
                // Rows the block leaves out point at its first row: their
                // masks are empty, and no address is formed past the surface.
                block.mask = mask;
                uint8_t** pixelsAt = block.pixelsAt;
                float** depthAt = block.depthAt;
                for (int r = 0; r < 4; ++r) {
                    pixelsAt[r] = (in[r] ? rowPixels[r] : rowPixels[0]) + size_t(left) * 4;
                    depthAt[r] = kDepth ? (in[r] ? rowDepth[r] : rowDepth[0]) + left : nullptr;
                }
                __m512i pixels = _mm512_castsi128_si512(_mm_maskz_loadu_epi32(in[0], pixelsAt[0]));
                pixels = _mm512_inserti32x4(pixels, _mm_maskz_loadu_epi32(in[1], pixelsAt[1]), 1);
                pixels = _mm512_inserti32x4(pixels, _mm_maskz_loadu_epi32(in[2], pixelsAt[2]), 2);
                block.pixels = _mm512_inserti32x4(pixels, _mm_maskz_loadu_epi32(in[3], pixelsAt[3]), 3);
                __m512 stored = _mm512_setzero_ps();
                if constexpr (kDepth) {
                    stored = _mm512_castps128_ps512(_mm_maskz_loadu_ps(in[0], depthAt[0]));
                    stored = _mm512_insertf32x4(stored, _mm_maskz_loadu_ps(in[1], depthAt[1]), 1);
                    stored = _mm512_insertf32x4(stored, _mm_maskz_loadu_ps(in[2], depthAt[2]), 2);
                    stored = _mm512_insertf32x4(stored, _mm_maskz_loadu_ps(in[3], depthAt[3]), 3);
                }
                block.stored = stored;
                // Blocks do not overlap: the second's pixels are read before
                // the first's are stored.
                if (++waiting == 2) {
                    written += ShadeBlocks<kSampling, kBlend, kDepth, kUnit, 2>(shading, texture, surface,
                                                                                blocks, depthWrites);
                    waiting = 0;
                }
            }
        }
        if (waiting == 1)
            written += ShadeBlocks<kSampling, kBlend, kDepth, kUnit, 1>(shading, texture, surface, blocks,
                                                                        depthWrites);
        context.written += written;
        return;
    }
    for (int32_t y = rowBegin; y < rowEnd; ++y) {
        int64_t from = 0;
        int64_t to = columns - 1;
        const bool any = RowSpan(setup, rowStart, stepX, from, to);
        __m512i low[3];
        __m512i high[3];
        for (int i = 0; i < 3; ++i) {
            const __m512i first = _mm512_set1_epi64(rowStart[i] + stepX[i] * from);
            low[i] = _mm512_add_epi64(first, lowOffset[i]);
            high[i] = _mm512_add_epi64(first, highOffset[i]);
            rowStart[i] += stepY[i];
        }
        if (!any)
            continue;
        const int32_t spanLeft = setup.left + int32_t(from);
        const int32_t count = int32_t(to - from) + 1;
        uint8_t* rowPixels = target.pixels + size_t(y) * target.pitch + size_t(spanLeft) * 4;
        float* rowDepth = kDepth ? target.depth + size_t(y) * target.width + size_t(spanLeft) : nullptr;
        if constexpr (kSampling == kLinearSampling) {
            // Linear samples make the longest chain of steps a group: each
            // group's front is worked out before the group before it is
            // finished, so that the processor overlaps the next group's steps
            // up to its texel addresses with this one's texel reads, filter
            // and blend.
            const int32_t groups = (count + 15) / 16;
            SpanGroup ahead = StartGroup<kSampling, kDepth, kUnit>(shading, texture, rowPixels, rowDepth,
                                                                   SpanLanes(count), low, high, groupStep);
            for (int32_t group = 0;; ++group) {
                const SpanGroup current = ahead;
                const bool last = group + 1 == groups;
                if (!last) {
                    const int32_t done = 16 * (group + 1);
                    ahead = StartGroup<kSampling, kDepth, kUnit>(
                        shading, texture, rowPixels + size_t(done) * 4, kDepth ? rowDepth + done : nullptr,
                        SpanLanes(count - done), low, high, groupStep);
                }
                const Mask mask = current.fragments.mask;
                if (mask != 0) {
                    __m512i pixels = current.pixels;
                    ShadeBack<kSampling, kBlend, kUnit>(shading, texture, surface, current.fragments, pixels);
                    _mm512_mask_storeu_epi32(current.pixelsAt, mask, pixels);
                    if constexpr (kDepth)
                        if (depthWrites)
                            _mm512_mask_storeu_ps(current.depthAt, mask, current.fragments.depth);
                    written += uint32_t(__builtin_popcount(mask));
                }
                if (last)
                    break;
            }
            continue;
        }
        int32_t done = 0;
        // kGroups full groups at a time: their shading is independent, so
        // the processor overlaps one's long chain of steps with the next's.
        constexpr int32_t kGroups = 2;
        for (; done + 16 * kGroups <= count; done += 16 * kGroups) {
            uint8_t* pixelsAt = rowPixels + size_t(done) * 4;
            float* depthAt = kDepth ? rowDepth + done : nullptr;
            __m512i pixels[kGroups];
            __m512 stored[kGroups];
            __m512 depth[kGroups];
            __m512 edges[kGroups][3];
            // Unrolled, as ShadeBlocksWith's loops: each group's vectors in
            // registers of their own.
#pragma GCC unroll 2
            for (int group = 0; group < kGroups; ++group) {
                Prefetch(pixelsAt + 64 * group);
                pixels[group] = _mm512_loadu_si512(pixelsAt + 64 * group);
                stored[group] = _mm512_setzero_ps();
                if constexpr (kDepth) {
                    Prefetch(depthAt + 16 * group);
                    stored[group] = _mm512_loadu_ps(depthAt + 16 * group);
                }
                depth[group] = _mm512_setzero_ps();
                for (int i = 0; i < 3; ++i) {
                    edges[group][i] = Floats(low[i], high[i]);
                    low[i] = _mm512_add_epi64(low[i], groupStep[i]);
                    high[i] = _mm512_add_epi64(high[i], groupStep[i]);
                }
            }
            Mask masks[kGroups];
#pragma GCC unroll 2
            for (int group = 0; group < kGroups; ++group)
                masks[group] = ShadeWith<kSampling, kBlend, kDepth, kUnit>(
                    shading, OneTriangle{shading}, texture, surface, edges[group], 0xffff, stored[group],
                    pixels[group], depth[group]);
#pragma GCC unroll 2
            for (int group = 0; group < kGroups; ++group) {
                if (masks[group] == 0)
                    continue;
                _mm512_mask_storeu_epi32(pixelsAt + 64 * group, masks[group], pixels[group]);
                if constexpr (kDepth)
                    if (depthWrites)
                        _mm512_mask_storeu_ps(depthAt + 16 * group, masks[group], depth[group]);
                written += uint32_t(__builtin_popcount(masks[group]));
            }
        }
        for (; done < count; done += 16) {
            const int32_t lanes = std::min(16, count - done);
            Mask mask = Mask(lanes == 16 ? 0xffffu : (1u << lanes) - 1);
            {
                uint8_t* pixelsAt = rowPixels + size_t(done) * 4;
                float* depthAt = kDepth ? rowDepth + done : nullptr;
                Prefetch(pixelsAt);
                if constexpr (kDepth)
                    Prefetch(depthAt);
                __m512i pixels = _mm512_maskz_loadu_epi32(mask, pixelsAt);
                __m512 stored = _mm512_setzero_ps();
                if constexpr (kDepth)
                    stored = _mm512_maskz_loadu_ps(mask, depthAt);
                __m512 depth = _mm512_setzero_ps();
                const __m512 edges[3] = {Floats(low[0], high[0]), Floats(low[1], high[1]),
                                         Floats(low[2], high[2])};
                mask = ShadeWith<kSampling, kBlend, kDepth, kUnit>(
                    shading, OneTriangle{shading}, texture, surface, edges, mask, stored, pixels, depth);
                if (mask != 0) {
                    _mm512_mask_storeu_epi32(pixelsAt, mask, pixels);
                    if constexpr (kDepth)
                        if (depthWrites)
                            _mm512_mask_storeu_ps(depthAt, mask, depth);
                    written += uint32_t(__builtin_popcount(mask));
                }
            }
            for (int i = 0; i < 3; ++i) {
                low[i] = _mm512_add_epi64(low[i], groupStep[i]);
                high[i] = _mm512_add_epi64(high[i], groupStep[i]);
            }
        }
    }
    context.written += written;
}

// The shading of a triangle: its corners, what the state asks, and which
// of its channels' sums are the same sums; true when its corners are of one
// colour, all channels 1 (text, sprites, textured walls), blended (when they
// are) by the source's alpha, to be shaded with the channels' sums and the
// factors known.
template <int kSampling, bool kBlend>
bool ShadingOf(const Context& context, const TriangleSetup& setup, Shading& out)
{
    const Target& target = context.target;
    const State& state = context.state;
    Shading shading{setup.corners[0],
                    setup.corners[1],
                    setup.corners[2],
                    setup.inverseArea,
                    target.format == PixelFormat::kBGRA8,
                    0,
                    state.depthFunction,
                    state.sourceFactor,
                    state.destinationFactor,
                    false,
                    false,
                    false,
                    false,
                    false,
                    true,
                    0};
    for (int channel = 0; channel < 4; ++channel)
        if (state.colourWrites[channel])
            shading.writeBits |= 0xffu << (8 * ChannelOffset(target.format, channel));
    const auto channel = [](int i) { return [i](const ScreenVertex& v) { return v.colour[i]; }; };
    shading.redFromInverseW =
        SameCorners(setup.corners, channel(0), [](const ScreenVertex& v) { return v.inverseW; });
    shading.rgbShared = SameCorners(setup.corners, channel(0), channel(1)) &&
                        SameCorners(setup.corners, channel(0), channel(2));
    shading.alphaShared = shading.rgbShared && SameCorners(setup.corners, channel(0), channel(3));
    const auto one = [](const ScreenVertex&) { return 1.0f; };
    shading.unitW = SameCorners(
        setup.corners, [](const ScreenVertex& v) { return v.inverseW; }, one);
    if constexpr (kSampling != kNoTexture) {
        shading.boundedUV = BoundedCoordinates(setup.corners, *state.texture);
        for (int i = 0; i < 3; ++i)
            for (int axis = 0; axis < 2; ++axis)
                if (setup.corners[i]->uv[axis] == 0.0f)
                    shading.zeroUV = uint8_t(shading.zeroUV | (1u << (3 * axis + i)));
    }
    // Weights inside the triangle are at least +0 and sum to within 2^-20
    // of 1 (see BoundedCoordinates).
    for (const ScreenVertex* corner : setup.corners)
        shading.depthInside = shading.depthInside && corner->depth >= 0.0f && !std::signbit(corner->depth) &&
                              corner->depth <= 1.0f - 0x1p-19f;
    out = shading;
    return shading.redFromInverseW && shading.alphaShared &&
           (!kBlend || (state.sourceFactor == BlendFactor::kSourceAlpha &&
                        state.destinationFactor == BlendFactor::kOneMinusSourceAlpha));
}

template <int kSampling, bool kBlend, bool kDepth>
[[QORV_WIDE]] void FillTriangle(Context& context, const TriangleSetup& setup, int32_t rowBegin,
                                int32_t rowEnd)
{
    Shading shading;
    if (ShadingOf<kSampling, kBlend>(context, setup, shading))
        FillTriangleAs<kSampling, kBlend, kDepth, true>(context, setup, shading, rowBegin, rowEnd);
    else
        FillTriangleAs<kSampling, kBlend, kDepth, false>(context, setup, shading, rowBegin, rowEnd);
}

// Draws rows rowBegin..rowEnd of two small triangles with the same box,
// `first` before `second`, in one pass of blocks (FillSmallPair) where both
// are small and shaded alike (the same sums shared); false, with nothing
// drawn, where they are not.
template <int kSampling, bool kBlend, bool kDepth>
[[QORV_WIDE]] bool FillPair(Context& context, const TriangleSetup& first, const TriangleSetup& second,
                            int32_t rowBegin, int32_t rowEnd)
{
    Shading shadings[2];
    const bool unit = ShadingOf<kSampling, kBlend>(context, first, shadings[0]);
    if (unit != ShadingOf<kSampling, kBlend>(context, second, shadings[1]))
        return false;
    const Shading& a = shadings[0];
    const Shading& b = shadings[1];
    if (a.redFromInverseW != b.redFromInverseW || a.rgbShared != b.rgbShared ||
        a.alphaShared != b.alphaShared || a.unitW != b.unitW || a.boundedUV != b.boundedUV ||
        a.depthInside != b.depthInside)
        return false;
    int64_t stepX[2][3];
    int64_t stepY[2][3];
    int64_t rowStart[2][3];
    if (!EdgeSteps(first, rowBegin, rowEnd, stepX[0], stepY[0], rowStart[0]) ||
        !EdgeSteps(second, rowBegin, rowEnd, stepX[1], stepY[1], rowStart[1]))
        return false;
    SmallEdges firstEdges(first, stepX[0], stepY[0], rowStart[0]);
    SmallEdges secondEdges(second, stepX[1], stepY[1], rowStart[1]);
    SmallEdges* const edges[2] = {&firstEdges, &secondEdges};
    const Shading* const both[2] = {&a, &b};
    const State& state = context.state;
    const ChannelBytes surface(a.blueFirst);
    const TextureLanes texture =
        kSampling != kNoTexture ? TextureLanes(*state.texture) : TextureLanes(Texture{nullptr, 1, 1, 4});
    if (unit)
        context.written += FillSmallPair<kSampling, kBlend, kDepth, true>(
            context.target, first, both, texture, surface, state.depthWrites, edges, rowBegin, rowEnd);
    else
        context.written += FillSmallPair<kSampling, kBlend, kDepth, false>(
            context.target, first, both, texture, surface, state.depthWrites, edges, rowBegin, rowEnd);
    return true;
}

// Whether the sixteen-lane loop can draw with the state: four-byte pixels
// and texels, the texels within 2^31 bytes.
bool Fits(const Context& context)
{
    const Texture* texture = context.state.texture;
    if (context.target.format == PixelFormat::kRGB8)
        return false;
    if (!texture)
        return true;
    return texture->format != PixelFormat::kRGB8 &&
           uint64_t(texture->height - 1) * texture->pitch + uint64_t(texture->width) * 4 <=
               uint64_t(INT32_MAX);
}

// Whether the lanes' fractions are the table's for every byte.
[[QORV_WIDE]] bool FractionsAgree()
{
    alignas(64) int32_t bytes[16];
    alignas(64) float fractions[16];
    for (int first = 0; first < 256; first += 16) {
        for (int i = 0; i < 16; ++i)
            bytes[i] = first + i;
        _mm512_store_ps(fractions, Fractions(_mm512_load_si512(bytes)));
        if (std::memcmp(fractions, &kByteFraction[size_t(first)], sizeof fractions) != 0)
            return false;
    }
    return true;
}

// Whether 1 / x is 2 - x rounded up for every float x within 2^-13 of 1.
[[QORV_WIDE]] bool ReciprocalsNearOneAgree()
{
    for (float x = 1.0f - 0x1p-13f; x <= 1.0f + 0x1p-13f; x = std::nextafter(x, 2.0f)) {
        const float quotient = 1.0f / x;
        const float difference = _mm_cvtss_f32(
            _mm_sub_round_ss(_mm_set_ss(2.0f), _mm_set_ss(x), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));
        if (std::memcmp(&quotient, &difference, sizeof quotient) != 0)
            return false;
    }
    return true;
}

// Whether the processor has the instructions, checked once; the loops are
// used only where their byte fractions prove to be the table's and their
// reciprocals near 1 the quotients.
bool Available()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                            FractionsAgree() && ReciprocalsNearOneAgree();
    return has;
}

} // namespace wide

// --- Four pixels at a time with AVX2 -----------------------------------------------
//
// Where the processor has AVX2 and fused multiply-adds but not AVX-512, the
// four-lane loop runs in a form of its own: the same lanes, edge values,
// weights, sums and filters in the same order and precision, but without
// its slow steps. A byte's fraction of 255 is the byte repeated in binary,
// rounded once (RepeatedFractions): the quotient's float for every byte,
// checked before the loop is first used; point samples of groups that do
// not blend take theirs by division (Quotients). Bytes are packed from
// twice the value rounded down. Linear samples whose lanes' first texels
// lie in one row of texels, within three of the first lane's, read the two
// rows of four texels they need whole and take them apart into channels
// once, rather than reading sixteen texels one by one. Sums that a triangle's corners
// make alike (Shading) are worked out once, and the clamps that cannot
// change a value (depths and texture coordinates well inside their limits)
// are left out.

#define QORV_AVX2 gnu::target("avx2,fma")

namespace avx2 {

// The lanes of `yes` where `mask` is all ones, of `no` elsewhere.
[[QORV_AVX2, gnu::always_inline]] inline __m128 Select(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_blendv_ps(no, yes, mask);
}

// ((0 + a w0) + b w1) + c w2, as the scalar sums.
[[QORV_AVX2, gnu::always_inline]] inline __m128 Interpolate(__m128 a, __m128 b, __m128 c, __m128 w0,
                                                            __m128 w1, __m128 w2)
{
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_mul_ps(a, w0));
    sum = _mm_add_ps(sum, _mm_mul_ps(b, w1));
    return _mm_add_ps(sum, _mm_mul_ps(c, w2));
}

// Which of a corner's values a sum reads: its depth, 1 / w, colour
// channel 0..3 or texture coordinate 0..1, by slot.
constexpr int kDepthSlot = 0;
constexpr int kInverseWSlot = 1;
constexpr int kColourSlot = 2;
constexpr int kUvSlot = 6;
constexpr int kSlots = 8;

struct Attribute {
    int slot;

    [[QORV_AVX2, gnu::always_inline]] float operator()(const ScreenVertex& v) const
    {
        if (slot == kDepthSlot)
            return v.depth;
        if (slot == kInverseWSlot)
            return v.inverseW;
        if (slot < kUvSlot)
            return v.colour[slot - kColourSlot];
        return v.uv[slot - kUvSlot];
    }
};

// The corners' values as every lane takes them: one triangle's.
struct OneTriangle {
    const ScreenVertex* corners[3];

    // The value `read` takes from corner i, in every lane.
    template <class Read> [[QORV_AVX2, gnu::always_inline]] __m128 At(int i, Read read) const
    {
        return _mm_set1_ps(read(*corners[i]));
    }
};

// Two triangles' corners in one group: the second's in the lanes of
// `lanes`, the first's in the others. Each lane takes its own triangle's
// values through the same operations as that triangle alone.
struct TwoTriangles {
    OneTriangle first;
    OneTriangle second;
    __m128 lanes;

    template <class Read> [[QORV_AVX2, gnu::always_inline]] __m128 At(int i, Read read) const
    {
        return _mm_blendv_ps(first.At(i, read), second.At(i, read), lanes);
    }
};

// One triangle's corners with every value spread over the lanes once, for
// the rows of a triangle drawn alone: a group reads them as operands
// rather than through the corners.
struct SpreadTriangle {
    __m128 values[kSlots][3];

    [[QORV_AVX2, gnu::always_inline]] explicit SpreadTriangle(const ScreenVertex* const corners[3])
    {
        for (int slot = 0; slot < kSlots; ++slot)
            for (int i = 0; i < 3; ++i)
                values[slot][i] = _mm_set1_ps(Attribute{slot}(*corners[i]));
    }

    [[QORV_AVX2, gnu::always_inline]] __m128 At(int i, Attribute read) const { return values[read.slot][i]; }
};

// Sums of a value read from each corner, weighed by the lanes' weights.
template <class Corners, class Read>
[[QORV_AVX2, gnu::always_inline]] inline __m128 Interpolate(const Corners& corners, Read read, __m128 w0,
                                                            __m128 w1, __m128 w2)
{
    return Interpolate(corners.At(0, read), corners.At(1, read), corners.At(2, read), w0, w1, w2);
}

// The same sums without adding the first product to 0, which only turns a
// -0 into +0: for values whose zero's sign never shows in a pixel (colours,
// texture coordinates and 1 / w all end in products, sums, comparisons
// with 0 and bytes), and for depths well inside 0..1 (see Shading).
template <class Corners, class Read>
[[QORV_AVX2, gnu::always_inline]] inline __m128 InterpolateUnsigned(const Corners& corners, Read read,
                                                                    __m128 w0, __m128 w1, __m128 w2)
{
    __m128 sum = _mm_mul_ps(corners.At(0, read), w0);
    sum = _mm_add_ps(sum, _mm_mul_ps(corners.At(1, read), w1));
    return _mm_add_ps(sum, _mm_mul_ps(corners.At(2, read), w2));
}

// A texture coordinate's sum (InterpolateUnsigned) without the products of
// corners whose coordinate is a zero (bit i of `zero` for corner i), for
// one triangle read through its corners: adding a zero to a sum changes no
// more than a zero's sign, which a coordinate never shows. Two triangles'
// corners, and spread ones (whose three products cost less than the
// branch), take every product.
template <class Corners, class Read>
[[QORV_AVX2, gnu::always_inline]] inline __m128 Coordinate(const Corners& corners, Read read, unsigned zero,
                                                           __m128 w0, __m128 w1, __m128 w2)
{
    if constexpr (std::is_same_v<Corners, OneTriangle>) {
        switch (zero) {
        case 1:
            return _mm_add_ps(_mm_mul_ps(corners.At(1, read), w1), _mm_mul_ps(corners.At(2, read), w2));
        case 2:
            return _mm_add_ps(_mm_mul_ps(corners.At(0, read), w0), _mm_mul_ps(corners.At(2, read), w2));
        case 4:
            return _mm_add_ps(_mm_mul_ps(corners.At(0, read), w0), _mm_mul_ps(corners.At(1, read), w1));
        case 3:
            return _mm_mul_ps(corners.At(2, read), w2);
        case 5:
            return _mm_mul_ps(corners.At(1, read), w1);
        case 6:
            return _mm_mul_ps(corners.At(0, read), w0);
        case 7:
            return _mm_setzero_ps();
        default:
            break;
        }
    }
    return InterpolateUnsigned(corners, read, w0, w1, w2);
}

// Channel i of the vertex colour at the lanes, perspective corrected.
template <class Corners>
[[QORV_AVX2, gnu::always_inline]] inline __m128 Colour(const Corners& corners, int i, __m128 w0, __m128 w1,
                                                       __m128 w2, __m128 w)
{
    return _mm_mul_ps(InterpolateUnsigned(corners, Attribute{kColourSlot + i}, w0, w1, w2), w);
}

// 1 / x for x within 2^-13 of 1: 2 - x rounded up, the quotient's float
// for every such x (checked before the loop is first used). 2 - x rounded
// to the nearest float misses by an error that Fast2Sum finds exactly
// (2 less the rounded difference is exact, and so is x less that): where
// it is above 0, the difference rounded up is the next float.
[[QORV_AVX2, gnu::always_inline]] inline __m128 ReciprocalNearOne(__m128 x)
{
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 nearest = _mm_sub_ps(two, x);
    const __m128 error = _mm_sub_ps(_mm_sub_ps(two, nearest), x);
    const __m128i up = _mm_castps_si128(_mm_cmpgt_ps(error, _mm_setzero_ps()));
    return _mm_castsi128_ps(_mm_sub_epi32(_mm_castps_si128(nearest), up));
}

// std::clamp(value, low, high), NaN passing through.
[[QORV_AVX2, gnu::always_inline]] inline __m128 Clamp(__m128 value, float low, float high)
{
    value = Select(_mm_cmplt_ps(value, _mm_set1_ps(low)), _mm_set1_ps(low), value);
    return Select(_mm_cmplt_ps(_mm_set1_ps(high), value), _mm_set1_ps(high), value);
}

// floor of each lane, for values within +-1e9.
[[QORV_AVX2, gnu::always_inline]] inline __m128i FloorIntegers(__m128 value)
{
    return _mm_cvttps_epi32(_mm_floor_ps(value));
}

// Byte shuffles that take byte k of every word to the word's low byte and
// clear the rest, one for each k.
alignas(16) constexpr uint8_t kByteOfWords[4][16] = {
    {0, 0x80, 0x80, 0x80, 4, 0x80, 0x80, 0x80, 8, 0x80, 0x80, 0x80, 12, 0x80, 0x80, 0x80},
    {1, 0x80, 0x80, 0x80, 5, 0x80, 0x80, 0x80, 9, 0x80, 0x80, 0x80, 13, 0x80, 0x80, 0x80},
    {2, 0x80, 0x80, 0x80, 6, 0x80, 0x80, 0x80, 10, 0x80, 0x80, 0x80, 14, 0x80, 0x80, 0x80},
    {3, 0x80, 0x80, 0x80, 7, 0x80, 0x80, 0x80, 11, 0x80, 0x80, 0x80, 15, 0x80, 0x80, 0x80},
};

// Byte shuffles that take byte k of every word to the word's three low
// bytes and clear its high one (the word byte * 0x010101), one for each k.
alignas(16) constexpr uint8_t kRepeatedByteOfWords[4][16] = {
    {0, 0, 0, 0x80, 4, 4, 4, 0x80, 8, 8, 8, 0x80, 12, 12, 12, 0x80},
    {1, 1, 1, 0x80, 5, 5, 5, 0x80, 9, 9, 9, 0x80, 13, 13, 13, 0x80},
    {2, 2, 2, 0x80, 6, 6, 6, 0x80, 10, 10, 10, 0x80, 14, 14, 14, 0x80},
    {3, 3, 3, 0x80, 7, 7, 7, 0x80, 11, 11, 11, 0x80, 15, 15, 15, 0x80},
};

// Where each channel (red, green, blue, alpha) of a four-byte word of
// `format` lies, as the shuffles that take it out.
struct ChannelBytes {
    __m128i take[4];
    // The same bytes repeated three times in their words (RepeatedFractions).
    __m128i repeat[4];

    [[QORV_AVX2, gnu::always_inline]] explicit ChannelBytes(PixelFormat format)
    {
        for (int channel = 0; channel < 4; ++channel) {
            take[channel] = _mm_load_si128(
                reinterpret_cast<const __m128i*>(kByteOfWords[ChannelOffset(format, channel)]));
            repeat[channel] = _mm_load_si128(
                reinterpret_cast<const __m128i*>(kRepeatedByteOfWords[ChannelOffset(format, channel)]));
        }
    }
};

// Bytes 0..255 in each lane as fractions of 255 by one division, exact as
// the table's. Point samples of groups that do not blend take their texels
// so, as the product with 1 / 255 and its correction made them wait longer
// (about 18 % more time).
[[QORV_AVX2, gnu::always_inline]] inline __m128 Quotients(__m128i bytes)
{
    return _mm_div_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(255.0f));
}

// The same fractions from words byte * 0x010101 (r): b / 255 in binary is
// b's eight bits repeated without end, and r * 2^24 + r, exact in a fused
// multiply-add, holds the first six repeats. Rounded to a float it gives
// the quotient's rounding times 2^48 (scaled by a power of two below): its
// bits agree with the quotient's through the round bit, and the bits below
// that are not all zero in either (the last two repeats hold b), so that
// neither is a tie. +0 for byte 0. Four steps, all short, and none on the
// divider (checked before the loop is first used). Linear samples take
// both rows of texels so, and scale their sums rather than their texels
// (FromWindow): a large linearly textured frame takes 8-12 % less time
// than with one row by division and the other by the product with 1 / 255
// and its correction.
// `scaled`: times 2^-48 as the quotients; else left times 2^48 (the
// rounded sum).
[[QORV_AVX2, gnu::always_inline]] inline __m128 RepeatedFractions(__m128i repeated, bool scaled = true)
{
    const __m128 value = _mm_cvtepi32_ps(repeated);
    const __m128 sum = _mm_fmadd_ps(value, _mm_set1_ps(0x1p24f), value);
    return scaled ? _mm_mul_ps(sum, _mm_set1_ps(0x1p-48f)) : sum;
}

// The channels of four-byte words as fractions of 255, by Quotients where
// `quotients`, else by RepeatedFractions (`scaled` as it takes it).
[[QORV_AVX2, gnu::always_inline]] inline void
Channels(__m128i words, const ChannelBytes& bytes, __m128 out[4], bool quotients = false, bool scaled = true)
{
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = quotients ? Quotients(_mm_shuffle_epi8(words, bytes.take[channel]))
                                 : RepeatedFractions(_mm_shuffle_epi8(words, bytes.repeat[channel]), scaled);
}

// ToByte of every lane of the channels (red, green, blue, alpha), put
// together into four-byte words in `order` (PixelOrder). A value clamped to
// 0..1 (NaN: the largest of a NaN and 0 is the second operand, 0) and
// scaled by 255 is s; ToByte's s rounded half up is floor(s + 1/2), which is
// floor(2s) + 1 halved, and 2s is the clamped value times 510 (a power of
// two's scaling rounds alike, and values too small for that give 0 either
// way). Packing to 16 bits keeps 0..510, the average with 0 halves it
// rounding up, packing to 8 bits leaves the bytes channel by channel, and
// one shuffle puts them in pixel order.
// `nearUnit`: the lanes drawn are numbers within 2^-20 of 0..1, where the
// clamp changes no byte: twice the scaled value of one below 0 truncates to
// 0, of one above 1 to 510, as the clamped value's do.
[[QORV_AVX2, gnu::always_inline]] inline __m128i Pack(const __m128 value[4], __m128i order, bool nearUnit)
{
    __m128i doubled[4];
    for (int channel = 0; channel < 4; ++channel) {
        const __m128 clamped =
            nearUnit ? value[channel]
                     : _mm_min_ps(_mm_max_ps(value[channel], _mm_setzero_ps()), _mm_set1_ps(1.0f));
        doubled[channel] = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(510.0f)));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i planar = _mm_packus_epi16(_mm_avg_epu16(_mm_packus_epi32(doubled[0], doubled[1]), zero),
                                            _mm_avg_epu16(_mm_packus_epi32(doubled[2], doubled[3]), zero));
    return _mm_shuffle_epi8(planar, order);
}

// The byte shuffle that takes four pixels' bytes, channel by channel (red
// 0..3, green 4..7, blue 8..11, alpha 12..15), to words of `format`.
[[QORV_AVX2]] inline __m128i PixelOrder(PixelFormat format)
{
    alignas(16) uint8_t order[16];
    for (int lane = 0; lane < 4; ++lane)
        for (int channel = 0; channel < 4; ++channel)
            order[lane * 4 + ChannelOffset(format, channel)] = uint8_t(channel * 4 + lane);
    return _mm_load_si128(reinterpret_cast<const __m128i*>(order));
}

[[QORV_AVX2, gnu::always_inline]] inline __m128 PassesDepth(Compare function, __m128 fragment, __m128 stored)
{
    switch (function) {
    case Compare::kNever:
        return _mm_setzero_ps();
    case Compare::kLess:
        return _mm_cmplt_ps(fragment, stored);
    case Compare::kLessEqual:
        return _mm_cmple_ps(fragment, stored);
    case Compare::kEqual:
        return _mm_cmpeq_ps(fragment, stored);
    case Compare::kGreater:
        return _mm_cmpgt_ps(fragment, stored);
    case Compare::kNotEqual:
        return _mm_cmpneq_ps(fragment, stored);
    case Compare::kGreaterEqual:
        return _mm_cmpge_ps(fragment, stored);
    case Compare::kAlways:
        break;
    }
    return _mm_castsi128_ps(_mm_set1_epi32(-1));
}

[[QORV_AVX2, gnu::always_inline]] inline __m128 Factor(BlendFactor factor, const __m128 source[4],
                                                       const __m128 destination[4], int channel)
{
    const __m128 one = _mm_set1_ps(1.0f);
    switch (factor) {
    case BlendFactor::kZero:
        return _mm_setzero_ps();
    case BlendFactor::kOne:
        return one;
    case BlendFactor::kSourceColour:
        return source[channel];
    case BlendFactor::kOneMinusSourceColour:
        return _mm_sub_ps(one, source[channel]);
    case BlendFactor::kDestinationColour:
        return destination[channel];
    case BlendFactor::kOneMinusDestinationColour:
        return _mm_sub_ps(one, destination[channel]);
    case BlendFactor::kSourceAlpha:
        return source[3];
    case BlendFactor::kOneMinusSourceAlpha:
        return _mm_sub_ps(one, source[3]);
    case BlendFactor::kDestinationAlpha:
        return destination[3];
    case BlendFactor::kOneMinusDestinationAlpha:
        return _mm_sub_ps(one, destination[3]);
    }
    return one;
}

// Where a group's samples lie: each lane's first column and row of texels,
// wrapped, the row after it, wrapped, and for linear samples the first
// column before wrapping and the fractions above the floors.
struct Footprint {
    __m128i x0;
    __m128i y0;
    __m128i y1;
    __m128i column;
    __m128 fx;
    __m128 fy;
};

// A four-byte texture sampled four lanes at a time.
struct TextureLanes {
    const uint8_t* texels;
    size_t pitch;
    uint32_t width;
    uint32_t height;
    __m128i widthMask;
    __m128i heightMask;
    bool widthPower;
    bool heightPower;
    ChannelBytes bytes;

    [[QORV_AVX2, gnu::always_inline]] explicit TextureLanes(const Texture& texture)
        : texels(texture.texels), pitch(texture.pitch), width(texture.width), height(texture.height),
          widthMask(_mm_set1_epi32(int32_t(texture.width - 1))),
          heightMask(_mm_set1_epi32(int32_t(texture.height - 1))),
          widthPower((texture.width & (texture.width - 1)) == 0),
          heightPower((texture.height & (texture.height - 1)) == 0), bytes(texture.format)
    {
    }

    [[QORV_AVX2, gnu::always_inline]] static __m128i Wrap(__m128i values, __m128i mask, uint32_t size,
                                                          bool power)
    {
        if (power)
            return _mm_and_si128(values, mask);
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), values);
        for (int32_t& lane : lanes)
            lane = int32_t(raster::Wrap(lane, size));
        return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    }

    [[QORV_AVX2, gnu::always_inline]] __m128i Gather(__m128i columns, __m128i rows) const
    {
        alignas(16) int32_t x[4];
        alignas(16) int32_t y[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(x), columns);
        _mm_store_si128(reinterpret_cast<__m128i*>(y), rows);
        int32_t words[4];
        for (int lane = 0; lane < 4; ++lane)
            std::memcpy(&words[lane], texels + size_t(y[lane]) * pitch + size_t(x[lane]) * 4, 4);
        // Put together in registers: a wide load of four narrow stores
        // would wait for them to reach memory.
        return _mm_set_epi32(words[3], words[2], words[1], words[0]);
    }

    // (u, v) to texel space as Sample takes it, less `offset`; `bounded`:
    // the lanes drawn are known finite and far inside the clamp, where
    // neither the check for numbers nor the clamp changes them.
    [[QORV_AVX2, gnu::always_inline]] static __m128 Texels(__m128 coordinate, uint32_t size, float offset,
                                                           bool bounded)
    {
        __m128 scaled = _mm_mul_ps(coordinate, _mm_set1_ps(float(size)));
        if (!bounded) {
            const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), coordinate);
            scaled = _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(std::numeric_limits<float>::infinity())),
                                scaled);
        }
        if (offset != 0.0f)
            scaled = _mm_sub_ps(scaled, _mm_set1_ps(offset));
        return bounded ? scaled : Clamp(scaled, -1.0e9f, 1.0e9f);
    }

    // `powers`: the width and height are known powers of two.
    [[QORV_AVX2, gnu::always_inline]] Footprint PointFootprint(__m128 u, __m128 v, bool bounded,
                                                               bool powers) const
    {
        Footprint at;
        at.x0 = Wrap(FloorIntegers(Texels(u, width, 0.0f, bounded)), widthMask, width, powers || widthPower);
        at.y0 =
            Wrap(FloorIntegers(Texels(v, height, 0.0f, bounded)), heightMask, height, powers || heightPower);
        return at;
    }

    // `quotients`: the texels' fractions by Quotients.
    [[QORV_AVX2, gnu::always_inline]] void SamplePoint(const Footprint& at, __m128 out[4],
                                                       bool quotients) const
    {
        Channels(Gather(at.x0, at.y0), bytes, out, quotients);
    }

    // A linear sample from the channels of its four texels (Sample's
    // sums).
    [[QORV_AVX2, gnu::always_inline]] static __m128 Bilinear(__m128 c0, __m128 c1, __m128 c2, __m128 c3,
                                                             __m128 fx, __m128 fy)
    {
        const __m128 top = _mm_add_ps(c0, _mm_mul_ps(_mm_sub_ps(c1, c0), fx));
        const __m128 bottom = _mm_add_ps(c2, _mm_mul_ps(_mm_sub_ps(c3, c2), fx));
        return _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), fy));
    }

    // Each lane's linear sample (its texels at columns x0 and x1, rows y0
    // and y1; fractions fx and fy) from two rows of four texels read whole,
    // when every lane's first row is lane 0's and its first column lies
    // within two after lane 0's, four texels short of the texture's right
    // edge (so that its next column is the one after, unwrapped); false,
    // with nothing read, where they do not. A channel's four texels are
    // taken out just before its sums, so that few values wait in registers.
    [[QORV_AVX2, gnu::always_inline]] bool FromWindow(__m128i x0, __m128i y0, __m128i y1, __m128 fx,
                                                      __m128 fy, __m128 out[4]) const
    {
        const int32_t left = _mm_cvtsi128_si32(x0);
        const int32_t top = _mm_cvtsi128_si32(y0);
        const __m128i across = _mm_sub_epi32(x0, _mm_set1_epi32(left));
        const __m128i inRow =
            _mm_and_si128(_mm_cmpeq_epi32(y0, _mm_set1_epi32(top)),
                          _mm_cmpeq_epi32(_mm_min_epu32(across, _mm_set1_epi32(2)), across));
        if (int64_t(left) + 4 > int64_t(width) || _mm_movemask_epi8(inRow) != 0xffff)
            return false;
        const uint8_t* column = texels + size_t(left) * 4;
        const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + size_t(top) * pitch));
        const __m128i lower = _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(column + size_t(uint32_t(_mm_cvtsi128_si32(y1))) * pitch));
        const __m128i beside = _mm_add_epi32(across, _mm_set1_epi32(1));
        __m128 above[4];
        __m128 under[4];
        // The texels' fractions times 2^48 give sums 2^48 times the
        // fractions' (every product and sum rounds alike under a power of
        // two's scaling, none of them near the limits of floats): scaling
        // the four sums back saves scaling the eight channels.
        Channels(upper, bytes, above, false, false);
        Channels(lower, bytes, under, false, false);
        for (int channel = 0; channel < 4; ++channel)
            out[channel] = _mm_mul_ps(_mm_set1_ps(0x1p-48f),
                                      Bilinear(_mm_permutevar_ps(above[channel], across),
                                               _mm_permutevar_ps(above[channel], beside),
                                               _mm_permutevar_ps(under[channel], across),
                                               _mm_permutevar_ps(under[channel], beside), fx, fy));
        return true;
    }

    [[QORV_AVX2, gnu::always_inline]] Footprint LinearFootprint(__m128 u, __m128 v, bool bounded,
                                                                bool powers) const
    {
        const __m128 sx = Texels(u, width, 0.5f, bounded);
        const __m128 sy = Texels(v, height, 0.5f, bounded);
        const __m128 floorX = _mm_floor_ps(sx);
        const __m128 floorY = _mm_floor_ps(sy);
        const __m128i row = _mm_cvttps_epi32(floorY);
        Footprint at;
        at.column = _mm_cvttps_epi32(floorX);
        at.fx = _mm_sub_ps(sx, floorX);
        at.fy = _mm_sub_ps(sy, floorY);
        at.x0 = Wrap(at.column, widthMask, width, powers || widthPower);
        at.y0 = Wrap(row, heightMask, height, powers || heightPower);
        at.y1 = Wrap(_mm_add_epi32(row, _mm_set1_epi32(1)), heightMask, height, powers || heightPower);
        return at;
    }

    // The linear samples at `at`. The column and row after a lane's first
    // are the floor's plus one, wrapped.
    [[QORV_AVX2, gnu::always_inline]] void SampleLinear(const Footprint& at, __m128 out[4]) const
    {
        if (FromWindow(at.x0, at.y0, at.y1, at.fx, at.fy, out))
            return;
        const __m128i x1 = Wrap(_mm_add_epi32(at.column, _mm_set1_epi32(1)), widthMask, width, widthPower);
        __m128 corners[4][4];
        Channels(Gather(at.x0, at.y0), bytes, corners[0]);
        Channels(Gather(x1, at.y0), bytes, corners[1]);
        Channels(Gather(at.x0, at.y1), bytes, corners[2]);
        Channels(Gather(x1, at.y1), bytes, corners[3]);
        for (int channel = 0; channel < 4; ++channel)
            out[channel] = Bilinear(corners[0][channel], corners[1][channel], corners[2][channel],
                                    corners[3][channel], at.fx, at.fy);
    }
};

// What shading a triangle's groups needs of the draw's state and texture,
// and which of its sums are shared (Shading).
struct Shader {
    TextureLanes texture;
    ChannelBytes surface;
    __m128i order;
    __m128i writeMask;
    bool allChannels;
    Compare depthFunction;
    bool depthWrites;
    BlendFactor sourceFactor;
    BlendFactor destinationFactor;
    // Blending by the source's alpha and one less it.
    bool byAlpha;
    bool redFromInverseW;
    bool rgbShared;
    bool alphaShared;
    bool depthInside;
    bool boundedUV;
    // 1 / w is 1 at every corner.
    bool unitW;
    // Corners without perspective whose colours lie within 0..1, blended
    // (where the state blends) by the source's alpha (NearUnit): the
    // colours' sums times w lie within 2^-21 of 0..1 inside the triangle,
    // so that texels times them, and blends by their alpha of such values
    // and the pixel's, are numbers within 2^-20 of 0..1.
    bool nearUnit;
    // Corners whose texture coordinate is a zero: bit i for u at corner i,
    // bit 3 + i for v.
    uint8_t zeroUV;
};

// A group's shading as far as its texel reads: where its pixels and depths
// lie, what they hold, the lanes that pass the depth test, their depths,
// the colour the texels multiply and where the texels lie.
struct Fragments {
    uint8_t* pixelsAt;
    float* depthAt;
    __m128 mask;
    __m128 depth;
    __m128 stored;
    __m128i old;
    __m128 source[4];
    Footprint texels;
};

// The front of shading the lanes of `mask` with weights w0..w2 of
// `corners` (in the group at `pixelsAt` and `depthAt`) into `out`; false, with the rest of
// `out` unset, where no lane passes the depth test.
template <int kSampling, bool kDepth, bool kUnit, bool kWhite, class Corners>
[[QORV_AVX2, gnu::always_inline]] inline bool ShadeFront(const Shader& shader, const Corners& corners,
                                                         __m128 w0, __m128 w1, __m128 w2, __m128 mask,
                                                         uint8_t* pixelsAt, float* depthAt, Fragments& out)
{
    out.depth = _mm_setzero_ps();
    out.stored = _mm_setzero_ps();
    if constexpr (kDepth) {
        // Depths well inside 0..1 at the corners sum to depths inside it
        // (see Shading), which the clamp keeps.
        const Attribute read{kDepthSlot};
        const __m128 depth = kUnit || shader.depthInside
                                 ? InterpolateUnsigned(corners, read, w0, w1, w2)
                                 : Clamp(Interpolate(corners, read, w0, w1, w2), 0.0f, 1.0f);
        const __m128 stored = _mm_loadu_ps(depthAt);
        mask = _mm_and_ps(mask, PassesDepth(shader.depthFunction, depth, stored));
        if (_mm_movemask_ps(mask) == 0)
            return false;
        out.depth = depth;
        out.stored = stored;
    }
    out.pixelsAt = pixelsAt;
    out.depthAt = depthAt;
    out.mask = mask;
    out.old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixelsAt));
    // With 1 / w 1 at every corner, its products with the weights are the
    // weights.
    const __m128 inverseW = kUnit || shader.unitW
                                ? _mm_add_ps(_mm_add_ps(w0, w1), w2)
                                : InterpolateUnsigned(corners, Attribute{kInverseWSlot}, w0, w1, w2);
    // Corners without perspective (1 / w is 1 at each) sum to within a few
    // steps of a float of 1 inside the triangle, where 1 / x is 2 - x
    // rounded up (ReciprocalNearOne): no division, nor the test for 0. Linear
    // samples divide all the same (the quotient is the same float): their
    // groups wait longer on the steps of ReciprocalNearOne than on the
    // divider, which their texels leave room in (about 6 % less time).
    const __m128 w =
        kUnit || shader.unitW
            ? (kSampling == kLinearSampling ? _mm_div_ps(_mm_set1_ps(1.0f), inverseW)
                                            : ReciprocalNearOne(inverseW))
            : _mm_and_ps(_mm_cmpgt_ps(inverseW, _mm_setzero_ps()), _mm_div_ps(_mm_set1_ps(1.0f), inverseW));
    // Channels whose corners are the same values make the same sums.
    out.source[0] =
        kWhite || shader.redFromInverseW ? _mm_mul_ps(inverseW, w) : Colour(corners, 0, w0, w1, w2, w);
    out.source[1] = kWhite || shader.rgbShared ? out.source[0] : Colour(corners, 1, w0, w1, w2, w);
    out.source[2] = kWhite || shader.rgbShared ? out.source[0] : Colour(corners, 2, w0, w1, w2, w);
    out.source[3] = kWhite || shader.alphaShared ? out.source[0] : Colour(corners, 3, w0, w1, w2, w);
    if constexpr (kSampling != kNoTexture) {
        const __m128 u =
            _mm_mul_ps(Coordinate(corners, Attribute{kUvSlot}, shader.zeroUV & 7u, w0, w1, w2), w);
        const __m128 v =
            _mm_mul_ps(Coordinate(corners, Attribute{kUvSlot + 1}, shader.zeroUV >> 3, w0, w1, w2), w);
        const bool bounded = kUnit || shader.boundedUV;
        out.texels = kSampling == kPointSampling ? shader.texture.PointFootprint(u, v, bounded, kUnit)
                                                 : shader.texture.LinearFootprint(u, v, bounded, kUnit);
    }
    return true;
}

// The back of shading `in`: reads and filters the texels, blends with the
// pixels, stores the lanes drawn and returns how many they are.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit>
[[QORV_AVX2, gnu::always_inline]] inline uint32_t ShadeBack(const Shader& shader, const Fragments& in)
{
    __m128 source[4] = {in.source[0], in.source[1], in.source[2], in.source[3]};
    if constexpr (kSampling != kNoTexture) {
        __m128 texel[4];
        if constexpr (kSampling == kPointSampling)
            shader.texture.SamplePoint(in.texels, texel, !kBlend);
        else
            shader.texture.SampleLinear(in.texels, texel);
        for (int channel = 0; channel < 4; ++channel)
            source[channel] = _mm_mul_ps(source[channel], texel[channel]);
    }
    __m128 result[4];
    if constexpr (kBlend) {
        __m128 destination[4];
        Channels(in.old, shader.surface, destination);
        if (kUnit || shader.byAlpha) {
            // Factor's source alpha and one less it.
            const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), source[3]);
            for (int channel = 0; channel < 4; ++channel)
                result[channel] = _mm_add_ps(_mm_mul_ps(source[channel], source[3]),
                                             _mm_mul_ps(destination[channel], rest));
        } else {
            for (int channel = 0; channel < 4; ++channel)
                result[channel] = _mm_add_ps(
                    _mm_mul_ps(source[channel], Factor(shader.sourceFactor, source, destination, channel)),
                    _mm_mul_ps(destination[channel],
                               Factor(shader.destinationFactor, source, destination, channel)));
        }
    } else {
        for (int channel = 0; channel < 4; ++channel)
            result[channel] = source[channel];
    }
    __m128i updated = Pack(result, shader.order, kUnit || shader.nearUnit);
    if (!kUnit && !shader.allChannels)
        updated = _mm_blendv_epi8(in.old, updated, shader.writeMask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(in.pixelsAt),
                     _mm_blendv_epi8(in.old, updated, _mm_castps_si128(in.mask)));
    if constexpr (kDepth)
        if (shader.depthWrites)
            _mm_storeu_ps(in.depthAt, Select(in.mask, in.depth, in.stored));
    return uint32_t(__builtin_popcount(unsigned(_mm_movemask_ps(in.mask))));
}

// Whether a triangle's corners are without perspective (1 / w is 1 at
// each) and their colours lie within 0..1, so that the colour inside lies
// within 2^-21 of 0..1: its weights there are at least 0 and sum to
// within 2^-20 of 1 (see wide::BoundedCoordinates), and w, 1 over their
// sum, is within a step of its quotient. White corners, as texts and
// sprites have, are such.
bool ColoursWithinUnit(const TriangleSetup& setup, const wide::Shading& shading)
{
    if (!shading.unitW)
        return false;
    for (const ScreenVertex* corner : setup.corners)
        for (float channel : corner->colour)
            if (!(channel >= 0.0f && channel <= 1.0f))
                return false;
    return true;
}

// The shader of a draw's triangles shaded as `shading` tells.
template <int kSampling>
[[QORV_AVX2, gnu::always_inline]] inline Shader ShaderOf(const Context& context, const wide::Shading& shading,
                                                         bool nearUnit)
{
    const Target& target = context.target;
    const State& state = context.state;
    return Shader{kSampling != kNoTexture ? TextureLanes(*state.texture)
                                          : TextureLanes(Texture{nullptr, 1, 1, 4}),
                  ChannelBytes(target.format),
                  PixelOrder(target.format),
                  _mm_set1_epi32(int32_t(shading.writeBits)),
                  shading.writeBits == ~0u,
                  state.depthFunction,
                  state.depthWrites,
                  state.sourceFactor,
                  state.destinationFactor,
                  state.sourceFactor == BlendFactor::kSourceAlpha &&
                      state.destinationFactor == BlendFactor::kOneMinusSourceAlpha,
                  shading.redFromInverseW,
                  shading.rgbShared,
                  shading.alphaShared,
                  shading.depthInside,
                  shading.boundedUV,
                  shading.unitW,
                  nearUnit,
                  shading.zeroUV};
}

// A triangle's edge values four lanes at a time, as doubles (exact below
// 2^52): their steps a column (stepX) and a row (stepY), their values at
// the box's first column in the current row (rowStart), and the lanes'
// values along the row, all four lanes of an edge in one register.
struct LaneEdges {
    int64_t stepX[3];
    int64_t stepY[3];
    int64_t rowStart[3];
    __m256d groupStep[3];
    __m256d least[3];
    __m128 inverseArea;
    __m256d values[3];

    [[QORV_AVX2, gnu::always_inline]] LaneEdges(const TriangleSetup& setup, int32_t rowBegin)
    {
        const int64_t firstX = (int64_t(setup.left) << kSubpixelBits) + kSubpixelOne / 2;
        const int64_t firstY = (int64_t(rowBegin) << kSubpixelBits) + kSubpixelOne / 2;
        for (int i = 0; i < 3; ++i) {
            const int a = (i + 1) % 3;
            const int b = (i + 2) % 3;
            stepX[i] = -(setup.ys[b] - setup.ys[a]) * kSubpixelOne;
            stepY[i] = (setup.xs[b] - setup.xs[a]) * kSubpixelOne;
            rowStart[i] = Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], firstX, firstY);
            groupStep[i] = _mm256_set1_pd(double(4 * stepX[i]));
            least[i] = _mm256_set1_pd(double(-setup.bias[i]));
        }
        inverseArea = _mm_set1_ps(setup.inverseArea);
    }

    // Starts the lanes at column `from` of the current row and steps
    // rowStart to the next row.
    [[QORV_AVX2, gnu::always_inline]] void StartRow(int64_t from)
    {
        for (int i = 0; i < 3; ++i) {
            const int64_t first = rowStart[i] + stepX[i] * from;
            values[i] = _mm256_set_pd(double(first + 3 * stepX[i]), double(first + 2 * stepX[i]),
                                      double(first + stepX[i]), double(first));
            rowStart[i] += stepY[i];
        }
    }

    [[QORV_AVX2, gnu::always_inline]] void StartRow() { StartRow(0); }

    // The lanes of `mask` whose every edge value plus its bias is at least 0.
    [[QORV_AVX2, gnu::always_inline]] __m128 Inside(__m128 mask) const
    {
        for (int i = 0; i < 3; ++i) {
            const __m256d inside = _mm256_cmp_pd(values[i], least[i], _CMP_GE_OQ);
            mask = _mm_and_ps(mask, _mm_shuffle_ps(_mm_castpd_ps(_mm256_castpd256_pd128(inside)),
                                                   _mm_castpd_ps(_mm256_extractf128_pd(inside, 1)),
                                                   _MM_SHUFFLE(2, 0, 2, 0)));
        }
        return mask;
    }

    // The lanes' weights of the corners.
    [[QORV_AVX2, gnu::always_inline]] void Weights(__m128 weights[3]) const
    {
        for (int i = 0; i < 3; ++i)
            weights[i] = _mm_mul_ps(_mm256_cvtpd_ps(values[i]), inverseArea);
    }

    // On to the next group of the row.
    [[QORV_AVX2, gnu::always_inline]] void Step()
    {
        for (int i = 0; i < 3; ++i)
            values[i] = _mm256_add_pd(values[i], groupStep[i]);
    }
};

// A narrow triangle's edge values four lanes at a time as 32-bit integers,
// where its values over the rows of its box fit in them (Fits): the lanes'
// values step modulo 2^32, so that a lane outside the box may wrap while
// one inside sums to its value exactly, and converts to the same float as
// its double in LaneEdges.
struct SmallLaneEdges {
    uint32_t rowStart[3];
    uint32_t stepY[3];
    __m128i offset[3];    // each lane's from the group's first
    __m128i groupStep[3]; // four columns
    __m128i below[3];     // one less than the least value inside
    __m128 inverseArea;
    __m128i values[3];

    // Whether the edge values of rows rowBegin..rowEnd over the box fit in
    // 32 bits: edge values are linear, so the box's corners hold the
    // largest and smallest.
    static bool Fits(const TriangleSetup& setup, int32_t rowBegin, int32_t rowEnd)
    {
        const int64_t xs[2] = {(int64_t(setup.left) << kSubpixelBits) + kSubpixelOne / 2,
                               (int64_t(setup.right - 1) << kSubpixelBits) + kSubpixelOne / 2};
        const int64_t ys[2] = {(int64_t(rowBegin) << kSubpixelBits) + kSubpixelOne / 2,
                               (int64_t(rowEnd - 1) << kSubpixelBits) + kSubpixelOne / 2};
        for (int i = 0; i < 3; ++i) {
            const int a = (i + 1) % 3;
            const int b = (i + 2) % 3;
            for (int64_t x : xs)
                for (int64_t y : ys) {
                    const int64_t value = Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], x, y);
                    if (value < INT32_MIN || value > INT32_MAX)
                        return false;
                }
        }
        return true;
    }

    [[QORV_AVX2, gnu::always_inline]] SmallLaneEdges(const TriangleSetup& setup, int32_t rowBegin)
    {
        const int64_t firstX = (int64_t(setup.left) << kSubpixelBits) + kSubpixelOne / 2;
        const int64_t firstY = (int64_t(rowBegin) << kSubpixelBits) + kSubpixelOne / 2;
        for (int i = 0; i < 3; ++i) {
            const int a = (i + 1) % 3;
            const int b = (i + 2) % 3;
            const uint32_t stepX = uint32_t(-(setup.ys[b] - setup.ys[a]) * kSubpixelOne);
            stepY[i] = uint32_t((setup.xs[b] - setup.xs[a]) * kSubpixelOne);
            rowStart[i] = uint32_t(Edge(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b], firstX, firstY));
            offset[i] = _mm_set_epi32(int32_t(3 * stepX), int32_t(2 * stepX), int32_t(stepX), 0);
            groupStep[i] = _mm_set1_epi32(int32_t(4 * stepX));
            below[i] = _mm_set1_epi32(int32_t(-setup.bias[i] - 1));
        }
        inverseArea = _mm_set1_ps(setup.inverseArea);
    }

    // Starts the lanes at the box's first column of the current row and
    // steps rowStart to the next row.
    [[QORV_AVX2, gnu::always_inline]] void StartRow()
    {
        for (int i = 0; i < 3; ++i) {
            values[i] = _mm_add_epi32(_mm_set1_epi32(int32_t(rowStart[i])), offset[i]);
            rowStart[i] += stepY[i];
        }
    }

    [[QORV_AVX2, gnu::always_inline]] __m128 Inside(__m128 mask) const
    {
        for (int i = 0; i < 3; ++i)
            mask = _mm_and_ps(mask, _mm_castsi128_ps(_mm_cmpgt_epi32(values[i], below[i])));
        return mask;
    }

    [[QORV_AVX2, gnu::always_inline]] void Weights(__m128 weights[3]) const
    {
        for (int i = 0; i < 3; ++i)
            weights[i] = _mm_mul_ps(_mm_cvtepi32_ps(values[i]), inverseArea);
    }

    [[QORV_AVX2, gnu::always_inline]] void Step()
    {
        for (int i = 0; i < 3; ++i)
            values[i] = _mm_add_epi32(values[i], groupStep[i]);
    }
};

// Shades the lanes of `mask` of the group at `pixelsAt` and `depthAt` with
// the weights of `corners`, stores the lanes drawn and returns how many
// they are. `kUnit`: the shader is known Unit, so that its flags need no
// test in every group; `kWhite`: every channel's sums are known to be
// 1 / w's (White).
template <int kSampling, bool kBlend, bool kDepth, bool kUnit = false, bool kWhite = false, class Corners>
[[QORV_AVX2, gnu::always_inline]] inline uint32_t Shade(const Shader& shader, const Corners& corners,
                                                        const __m128 weights[3], __m128 mask,
                                                        uint8_t* pixelsAt, float* depthAt)
{
    Fragments fragments;
    if (!ShadeFront<kSampling, kDepth, kUnit, kWhite>(shader, corners, weights[0], weights[1], weights[2],
                                                      mask, pixelsAt, depthAt, fragments))
        return 0;
    return ShadeBack<kSampling, kBlend, kDepth, kUnit>(shader, fragments);
}

// A last group short of four lanes reads and writes back the pixels after
// the span as they are, when the row has them (the row is this thread's
// alone); at the row's end it works on copies, so as to touch nothing past
// the row.
struct RowEndCopies {
    alignas(16) uint32_t pixels[4] = {};
    alignas(16) float depths[4] = {};
    uint8_t* pixelsAt;
    float* depthAt;
    size_t lanes;

    [[QORV_AVX2, gnu::always_inline]] RowEndCopies(uint8_t* pixelsAt, float* depthAt, int32_t lanes)
        : pixelsAt(pixelsAt), depthAt(depthAt), lanes(size_t(lanes))
    {
        std::memcpy(pixels, pixelsAt, this->lanes * 4);
        if (depthAt)
            std::memcpy(depths, depthAt, this->lanes * sizeof(float));
    }

    [[QORV_AVX2, gnu::always_inline]] void WriteBack() const
    {
        std::memcpy(pixelsAt, pixels, lanes * 4);
        if (depthAt)
            std::memcpy(depthAt, depths, lanes * sizeof(float));
    }
};

// Whether a shader's groups take the same path whatever their values, as
// Shade with kUnit takes it: corners without perspective whose colours lie
// within 0..1 (nearUnit, which implies unitW), every channel written,
// blended (where the state blends) by the source's alpha, depths (where
// tested) well inside 0..1, and texture coordinates bounded on a texture
// whose sides are powers of two.
template <int kSampling, bool kBlend, bool kDepth> bool Unit(const Shader& shader)
{
    return shader.nearUnit && shader.allChannels && (!kBlend || shader.byAlpha) &&
           (!kDepth || shader.depthInside) &&
           (kSampling == kNoTexture ||
            (shader.boundedUV && shader.texture.widthPower && shader.texture.heightPower));
}

// Whether every channel's sums are 1 / w's, as where the corners' colours
// are all 1.
inline bool White(const Shader& shader)
{
    return shader.redFromInverseW && shader.rgbShared && shader.alphaShared;
}

// The rows rowBegin..rowEnd of FillTriangle; returns the pixels written.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit, bool kWhite>
[[QORV_AVX2, gnu::always_inline]] inline uint32_t TriangleRows(const Target& target, const Shader& shader,
                                                               const TriangleSetup& setup, int32_t rowBegin,
                                                               int32_t rowEnd)
{
    const SpreadTriangle corners(setup.corners);
    LaneEdges edges(setup, rowBegin);
    const __m128i laneIndex = _mm_set_epi32(3, 2, 1, 0);
    // Narrow triangles test their edges lane by lane across the box, rather
    // than dividing for each row's span.
    const bool narrow = setup.right - setup.left <= kNarrowColumns;
    uint32_t written = 0;
    for (int32_t y = rowBegin; y < rowEnd; ++y) {
        int64_t from = 0;
        int64_t to = int64_t(setup.right) - setup.left - 1;
        const bool any = narrow || RowSpan(setup, edges.rowStart, edges.stepX, from, to);
        edges.StartRow(from);
        if (!any)
            continue;
        const int32_t spanLeft = setup.left + int32_t(from);
        const int32_t count = int32_t(to - from) + 1;
        uint8_t* rowPixels = target.pixels + size_t(y) * target.pitch + size_t(spanLeft) * 4;
        float* rowDepth = kDepth ? target.depth + size_t(y) * target.width + size_t(spanLeft) : nullptr;
        int32_t done = 0;
        if (!narrow) {
            // The span's groups of four lanes: every lane inside, and the
            // pixels and depths all within the row.
            const __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
            for (; done + 4 <= count; done += 4, edges.Step()) {
                __m128 weights[3];
                edges.Weights(weights);
                written += Shade<kSampling, kBlend, kDepth, kUnit, kWhite>(
                    shader, corners, weights, all, rowPixels + size_t(done) * 4,
                    kDepth ? rowDepth + done : nullptr);
            }
        }
        for (; done < count; done += 4, edges.Step()) {
            const int32_t lanes = std::min(4, count - done);
            __m128 mask = _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(lanes)));
            if (narrow) {
                mask = edges.Inside(mask);
                if (_mm_movemask_ps(mask) == 0)
                    continue;
            }
            __m128 weights[3];
            edges.Weights(weights);
            uint8_t* pixels = rowPixels + size_t(done) * 4;
            float* depths = kDepth ? rowDepth + done : nullptr;
            if (lanes < 4 && spanLeft + done + 4 > int32_t(target.width)) {
                RowEndCopies copies(pixels, depths, lanes);
                written += Shade<kSampling, kBlend, kDepth, kUnit, kWhite>(
                    shader, corners, weights, mask, reinterpret_cast<uint8_t*>(copies.pixels),
                    kDepth ? copies.depths : nullptr);
                copies.WriteBack();
                continue;
            }
            written += Shade<kSampling, kBlend, kDepth, kUnit, kWhite>(shader, corners, weights, mask, pixels,
                                                                       depths);
        }
    }
    return written;
}

template <int kSampling, bool kBlend, bool kDepth>
[[QORV_AVX2]] void FillTriangle(Context& context, const TriangleSetup& setup, int32_t rowBegin,
                                int32_t rowEnd)
{
    wide::Shading shading;
    wide::ShadingOf<kSampling, kBlend>(context, setup, shading);
    const State& state = context.state;
    const bool byAlpha = state.sourceFactor == BlendFactor::kSourceAlpha &&
                         state.destinationFactor == BlendFactor::kOneMinusSourceAlpha;
    const Shader shader =
        ShaderOf<kSampling>(context, shading, (!kBlend || byAlpha) && ColoursWithinUnit(setup, shading));
    const Target& target = context.target;
    if (!Unit<kSampling, kBlend, kDepth>(shader))
        context.written +=
            TriangleRows<kSampling, kBlend, kDepth, false, false>(target, shader, setup, rowBegin, rowEnd);
    else if (White(shader))
        context.written +=
            TriangleRows<kSampling, kBlend, kDepth, true, true>(target, shader, setup, rowBegin, rowEnd);
    else
        context.written +=
            TriangleRows<kSampling, kBlend, kDepth, true, false>(target, shader, setup, rowBegin, rowEnd);
}

// The rows rowBegin..rowEnd of FillPair, with edge values stepped by
// `Edges`; returns the pixels written.
template <int kSampling, bool kBlend, bool kDepth, bool kUnit, bool kWhite, class Edges>
[[QORV_AVX2, gnu::always_inline]] inline uint32_t
PairRows(const Target& target, const Shader& shader, const TriangleSetup& first, const TriangleSetup& second,
         int32_t rowBegin, int32_t rowEnd)
{
    const OneTriangle alone[2] = {{{first.corners[0], first.corners[1], first.corners[2]}},
                                  {{second.corners[0], second.corners[1], second.corners[2]}}};
    Edges edges[2] = {Edges(first, rowBegin), Edges(second, rowBegin)};
    const __m128i laneIndex = _mm_set_epi32(3, 2, 1, 0);
    const int32_t columns = first.right - first.left;
    uint32_t written = 0;
    for (int32_t y = rowBegin; y < rowEnd; ++y) {
        edges[0].StartRow();
        edges[1].StartRow();
        uint8_t* rowPixels = target.pixels + size_t(y) * target.pitch + size_t(first.left) * 4;
        float* rowDepth = kDepth ? target.depth + size_t(y) * target.width + size_t(first.left) : nullptr;
        for (int32_t done = 0; done < columns; done += 4, edges[0].Step(), edges[1].Step()) {
            const int32_t lanes = std::min(4, columns - done);
            const __m128 box = _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(lanes)));
            const __m128 masks[2] = {edges[0].Inside(box), edges[1].Inside(box)};
            const int in[2] = {_mm_movemask_ps(masks[0]), _mm_movemask_ps(masks[1])};
            if ((in[0] | in[1]) == 0)
                continue;
            __m128 weights[2][3];
            edges[0].Weights(weights[0]);
            edges[1].Weights(weights[1]);
            uint8_t* pixels = rowPixels + size_t(done) * 4;
            float* depths = kDepth ? rowDepth + done : nullptr;
            if (lanes < 4 && first.left + done + 4 > int32_t(target.width)) {
                RowEndCopies copies(pixels, depths, lanes);
                for (int t = 0; t < 2; ++t)
                    if (in[t] != 0)
                        written += Shade<kSampling, kBlend, kDepth, kUnit, kWhite>(
                            shader, alone[t], weights[t], masks[t], reinterpret_cast<uint8_t*>(copies.pixels),
                            kDepth ? copies.depths : nullptr);
                copies.WriteBack();
                continue;
            }
            if ((in[0] & in[1]) != 0) {
                // Both reach a pixel: the first is drawn there before the
                // second reads it.
                for (int t = 0; t < 2; ++t)
                    written += Shade<kSampling, kBlend, kDepth, kUnit, kWhite>(shader, alone[t], weights[t],
                                                                               masks[t], pixels, depths);
                continue;
            }
            const TwoTriangles corners{alone[0], alone[1], masks[1]};
            __m128 both[3];
            for (int i = 0; i < 3; ++i)
                both[i] = _mm_blendv_ps(weights[0][i], weights[1][i], masks[1]);
            written += Shade<kSampling, kBlend, kDepth, kUnit, kWhite>(
                shader, corners, both, _mm_or_ps(masks[0], masks[1]), pixels, depths);
        }
    }
    return written;
}

// Draws rows rowBegin..rowEnd of two narrow triangles with the same box
// (the halves of a quad), `first` before `second`, in one pass of groups
// over the box: in a group where they cover no pixel in common, each lane
// is shaded with its own triangle's corners and weights, the same
// operations as either alone, so that a quad's groups are shaded once
// rather than once for each half. A group where both cover a pixel is
// shaded for the first, stored, and then for the second, as drawing them in
// turn does. False, with nothing drawn, where the two are not narrow, not
// drawn by this loop or not shaded alike (the same sums shared).
template <int kSampling, bool kBlend, bool kDepth>
[[QORV_AVX2]] bool FillPair(Context& context, const TriangleSetup& first, const TriangleSetup& second,
                            int32_t rowBegin, int32_t rowEnd)
{
    if (first.right - first.left > kNarrowColumns)
        return false;
    // Narrow triangles' edge values mostly fit in 32 bits, which asks no
    // more of them; else they must be exact as doubles over the box.
    const bool small =
        SmallLaneEdges::Fits(first, rowBegin, rowEnd) && SmallLaneEdges::Fits(second, rowBegin, rowEnd);
    const Texture* texture = context.state.texture;
    if (context.target.format == PixelFormat::kRGB8 || (texture && texture->format == PixelFormat::kRGB8) ||
        (!small && (!FitsLanes(context, first) || !FitsLanes(context, second))))
        return false;
    wide::Shading shadings[2];
    const bool unit = wide::ShadingOf<kSampling, kBlend>(context, first, shadings[0]);
    if (unit != wide::ShadingOf<kSampling, kBlend>(context, second, shadings[1]))
        return false;
    const wide::Shading& a = shadings[0];
    const wide::Shading& b = shadings[1];
    if (a.redFromInverseW != b.redFromInverseW || a.rgbShared != b.rgbShared ||
        a.alphaShared != b.alphaShared || a.unitW != b.unitW || a.depthInside != b.depthInside ||
        a.boundedUV != b.boundedUV)
        return false;
    const State& state = context.state;
    const bool byAlpha = state.sourceFactor == BlendFactor::kSourceAlpha &&
                         state.destinationFactor == BlendFactor::kOneMinusSourceAlpha;
    // Two triangles' corners take every product of texture coordinates.
    Shader shader = ShaderOf<kSampling>(
        context, a, (!kBlend || byAlpha) && ColoursWithinUnit(first, a) && ColoursWithinUnit(second, b));
    shader.zeroUV = 0;
    const Target& target = context.target;
    // Small textured quads (text, sprites) take the paths Unit shaders and
    // white corners know at compile time, as FillTriangle's rows do.
    // Untextured pairs, whose groups are short, were no faster so, and
    // test the shader's flags in every group as other pairs do.
    if (!small) {
        context.written += PairRows<kSampling, kBlend, kDepth, false, false, LaneEdges>(
            target, shader, first, second, rowBegin, rowEnd);
    } else if constexpr (kSampling == kNoTexture) {
        context.written += PairRows<kSampling, kBlend, kDepth, false, false, SmallLaneEdges>(
            target, shader, first, second, rowBegin, rowEnd);
    } else if (!Unit<kSampling, kBlend, kDepth>(shader)) {
        context.written += PairRows<kSampling, kBlend, kDepth, false, false, SmallLaneEdges>(
            target, shader, first, second, rowBegin, rowEnd);
    } else if (White(shader)) {
        context.written += PairRows<kSampling, kBlend, kDepth, true, true, SmallLaneEdges>(
            target, shader, first, second, rowBegin, rowEnd);
    } else {
        context.written += PairRows<kSampling, kBlend, kDepth, true, false, SmallLaneEdges>(
            target, shader, first, second, rowBegin, rowEnd);
    }
    return true;
}

// Whether the lanes' fractions are the table's for every byte.
[[QORV_AVX2]] bool FractionsAgree()
{
    alignas(16) int32_t bytes[4];
    alignas(16) float fractions[4];
    for (int first = 0; first < 256; first += 4) {
        for (int i = 0; i < 4; ++i)
            bytes[i] = first + i;
        const __m128i words = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
        _mm_store_ps(fractions, RepeatedFractions(_mm_mullo_epi32(words, _mm_set1_epi32(0x010101))));
        if (std::memcmp(fractions, &kByteFraction[size_t(first)], sizeof fractions) != 0)
            return false;
    }
    return true;
}

// Whether ReciprocalNearOne is 1 / x for every float x within 2^-13 of 1.
[[QORV_AVX2]] bool ReciprocalsNearOneAgree()
{
    for (float x = 1.0f - 0x1p-13f; x <= 1.0f + 0x1p-13f; x = std::nextafter(x, 2.0f)) {
        const float quotient = 1.0f / x;
        const float reciprocal = _mm_cvtss_f32(ReciprocalNearOne(_mm_set1_ps(x)));
        if (std::memcmp(&quotient, &reciprocal, sizeof quotient) != 0)
            return false;
    }
    return true;
}

// Whether the processor has the instructions, checked once; the loop is
// used only where its byte fractions prove to be the table's and its
// reciprocals near 1 the quotients.
bool Available()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                            FractionsAgree() && ReciprocalsNearOneAgree();
    return has;
}

} // namespace avx2

#pragma GCC diagnostic pop
#endif
#endif

template <int kSampling, bool kBlend, bool kDepth>
void FillTriangle(Context& context, const TriangleSetup& setup, int32_t rowBegin, int32_t rowEnd)
{
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    if (wide::Available() && wide::Fits(context)) {
        wide::FillTriangle<kSampling, kBlend, kDepth>(context, setup, rowBegin, rowEnd);
        return;
    }
#endif
#ifdef __SSE2__
    if (FitsLanes(context, setup)) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (avx2::Available()) {
            avx2::FillTriangle<kSampling, kBlend, kDepth>(context, setup, rowBegin, rowEnd);
            return;
        }
        if (HasAvx2()) {
            FillTriangleLanesAvx2<kSampling, kBlend, kDepth>(context, setup, rowBegin, rowEnd);
            return;
        }
#endif
        FillTriangleLanes<kSampling, kBlend, kDepth>(context, setup, rowBegin, rowEnd);
        return;
    }
#endif
    FillTriangleScalar<kSampling, kBlend, kDepth>(context, setup, rowBegin, rowEnd);
}

template <int kSampling> FillFunction ChooseFill(bool blend, bool depth)
{
    if (blend)
        return depth ? FillTriangle<kSampling, true, true> : FillTriangle<kSampling, true, false>;
    return depth ? FillTriangle<kSampling, false, true> : FillTriangle<kSampling, false, false>;
}

// The loop for a draw's state.
FillFunction ChooseFill(const Target& target, const State& state)
{
    const bool depth = state.depthTest && target.depth;
    if (!state.texture)
        return ChooseFill<kNoTexture>(state.blend, depth);
    if (state.texture->filter == Filter::kPoint)
        return ChooseFill<kPointSampling>(state.blend, depth);
    return ChooseFill<kLinearSampling>(state.blend, depth);
}

template <int kSampling> PairFunction ChoosePair(bool blend, bool depth, bool sixteenLanes)
{
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    if (sixteenLanes) {
        if (blend)
            return depth ? wide::FillPair<kSampling, true, true> : wide::FillPair<kSampling, true, false>;
        return depth ? wide::FillPair<kSampling, false, true> : wide::FillPair<kSampling, false, false>;
    }
    if (blend)
        return depth ? avx2::FillPair<kSampling, true, true> : avx2::FillPair<kSampling, true, false>;
    return depth ? avx2::FillPair<kSampling, false, true> : avx2::FillPair<kSampling, false, false>;
#else
    (void)blend;
    (void)depth;
    (void)sixteenLanes;
    return nullptr;
#endif
}

// The loop for two small triangles at once, where the sixteen-lane loops
// or the four-lane loop with AVX2 draw with the context's state; else null.
PairFunction ChoosePair(const Context& context)
{
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
    const bool sixteenLanes = wide::Available() && wide::Fits(context);
    if (!sixteenLanes && !avx2::Available())
        return nullptr;
    const State& state = context.state;
    const bool depth = state.depthTest && context.target.depth;
    if (!state.texture)
        return ChoosePair<kNoTexture>(state.blend, depth, sixteenLanes);
    if (state.texture->filter == Filter::kPoint)
        return ChoosePair<kPointSampling>(state.blend, depth, sixteenLanes);
    return ChoosePair<kLinearSampling>(state.blend, depth, sixteenLanes);
#else
    (void)context;
    return nullptr;
#endif
}

// Snaps, orients and bounds a triangle; false when it covers no pixel
// centre's row or column in the bounds.
bool SetUpTriangle(const PixelBounds& bounds, const ScreenVertex& first, const ScreenVertex& second,
                   const ScreenVertex& third, TriangleSetup& setup)
{
    setup.corners[0] = &first;
    setup.corners[1] = &second;
    setup.corners[2] = &third;
    for (int i = 0; i < 3; ++i) {
        setup.xs[i] = Snap(setup.corners[i]->x);
        setup.ys[i] = Snap(setup.corners[i]->y);
    }
    int64_t area = Edge(setup.xs[0], setup.ys[0], setup.xs[1], setup.ys[1], setup.xs[2], setup.ys[2]);
    if (area == 0)
        return false;
    if (area < 0) {
        // Either winding is drawn: turn it round so that inside is positive.
        std::swap(setup.corners[1], setup.corners[2]);
        std::swap(setup.xs[1], setup.xs[2]);
        std::swap(setup.ys[1], setup.ys[2]);
        area = -area;
    }
    const int64_t minX = std::min({setup.xs[0], setup.xs[1], setup.xs[2]});
    const int64_t maxX = std::max({setup.xs[0], setup.xs[1], setup.xs[2]});
    const int64_t minY = std::min({setup.ys[0], setup.ys[1], setup.ys[2]});
    const int64_t maxY = std::max({setup.ys[0], setup.ys[1], setup.ys[2]});
    // The columns and rows whose pixel centres (at half a pixel) lie within
    // the corners' extent: no centre outside it is inside the triangle.
    const int64_t half = kSubpixelOne / 2;
    setup.left = int32_t(std::max<int64_t>(bounds.left, (minX + half - 1) >> kSubpixelBits));
    setup.right = int32_t(std::min<int64_t>(bounds.right, ((maxX - half) >> kSubpixelBits) + 1));
    setup.top = int32_t(std::max<int64_t>(bounds.top, (minY + half - 1) >> kSubpixelBits));
    setup.bottom = int32_t(std::min<int64_t>(bounds.bottom, ((maxY - half) >> kSubpixelBits) + 1));
    if (setup.left >= setup.right || setup.top >= setup.bottom)
        return false;
    // Edge i runs from corner i + 1 to corner i + 2; it is 0 at those two
    // corners and `area` at corner i, so edge / area weighs corner i.
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        setup.bias[i] = IsTopLeft(setup.xs[a], setup.ys[a], setup.xs[b], setup.ys[b]) ? 0 : -1;
    }
    setup.inverseArea = 1.0f / float(area);
    return true;
}

// --- Drawing bands on threads ------------------------------------------------------
//
// A large draw is cut into bands of rows. Its triangles are listed, in runs
// of consecutive triangles (on the pool when there are many), under every
// band their boxes reach; the calling thread and the pool's workers take
// bands one at a time, each band clipping, setting up and drawing its
// triangles run after run, in the draw's order, within its rows. A pixel
// lies in one band only, so the picture is the one a single thread draws.

constexpr int32_t kBandRows = 16;

// Bands listing fewer triangles than this on average are drawn in
// kBandParts parts of rows each.
constexpr size_t kFewInBand = 32;
constexpr int32_t kBandParts = 4;

// Below this many pixels in the triangles' boxes a draw stays on the calling
// thread: waking the workers would cost more than it saves.
constexpr int64_t kThreadedPixels = 1 << 15;

// The calling thread and threads - 1 workers taking the items of one task
// at a time. A worker joins a task only while it is open, and the caller
// waits only for the workers that joined: a worker that wakes late (the
// machine busy with other work) finds the task closed and sleeps again,
// rather than holding up the draw. Workers sleep on the task counter itself
// and are woken all at once, each going straight to the items: none waits
// for a lock another woken worker holds.
//
// Where the system tells no cache shared between processors, each worker
// keeps to a processor of its own, none the calling thread's: there a woken
// thread goes back to the processor it last ran on or to the waking
// thread's, without looking for an idle one, so that workers woken while
// their processors were taken queue behind the calling thread (and behind
// each other) for the rest of the draw and stay there draw after draw.
// A task whose calling thread runs on a worker's processor first moves that
// worker to the processor no worker has. Where processors share a cache,
// the system finds idle ones for woken threads itself, and workers that
// keep to one processor would only wait behind other programs' threads.
class DrawingPool {
public:
    static DrawingPool& Instance()
    {
        static DrawingPool pool;
        return pool;
    }

    ~DrawingPool() { Resize(1); }

    void Resize(uint32_t threads)
    {
        std::lock_guard<std::mutex> running(run_);
        stopping_.store(true);
        generation_.fetch_add(1);
        generation_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
        workers_.clear();
        stopping_.store(false);
        for (uint32_t i = 1; i < threads; ++i)
            workers_.emplace_back([this, seen = generation_.load()] { Work(seen); });
        Place();
        threads_.store(threads);
    }

    uint32_t Threads() const { return threads_.load(); }

    DrawingTaskStats Stats() const
    {
        DrawingTaskStats stats;
        stats.tasks = tasks_.load();
        stats.items = items_.load();
        stats.itemsOnWorkers = itemsOnWorkers_.load();
        stats.workerJoins = workerJoins_.load();
        stats.wakeMicroseconds = double(wakeNanoseconds_.load()) * 1e-3;
        stats.takeMicroseconds = double(takeNanoseconds_.load()) * 1e-3;
        stats.joinMicroseconds = double(joinNanoseconds_.load()) * 1e-3;
        stats.arrivalMicroseconds = double(arrivalNanoseconds_.load()) * 1e-3;
        stats.latestArrivalMicroseconds = double(latestArrivalNanoseconds_.load()) * 1e-3;
        return stats;
    }

    void ResetStats()
    {
        for (std::atomic<uint64_t>* counter :
             {&tasks_, &items_, &itemsOnWorkers_, &workerJoins_, &wakeNanoseconds_, &takeNanoseconds_,
              &joinNanoseconds_, &arrivalNanoseconds_, &latestArrivalNanoseconds_})
            counter->store(0);
    }

    // Runs task(i) for every i below count on the workers and the calling
    // thread; returns once all have run.
    template <class Task> void Run(uint32_t count, const Task& task)
    {
        std::lock_guard<std::mutex> running(run_);
        const std::function<void(uint32_t)> job = task;
        // The task is in place before it opens: a worker reads it only after
        // finding it open.
        job_.store(&job, std::memory_order_relaxed);
        count_.store(count, std::memory_order_relaxed);
        next_.store(0, std::memory_order_relaxed);
        const int64_t start = Nanoseconds();
        start_.store(start, std::memory_order_relaxed);
        MoveOffCallersProcessor();
        // The task's number, for a worker that joins it to wait past it
        // however late it woke (one task at a time moves the counter).
        const uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
        taskGeneration_.store(generation, std::memory_order_relaxed);
        joined_.store(kOpen);
        generation_.store(generation);
        generation_.notify_all();
        const int64_t woken = Nanoseconds();
        Take(job, count);
        const int64_t taken = Nanoseconds();
        // Every item is taken: no worker joins from now on; those that
        // joined finish the items they took, and the last of them out wakes
        // this thread.
        for (uint32_t inside = joined_.fetch_and(~kOpen) & ~kOpen; inside != 0; inside = joined_.load())
            joined_.wait(inside);
        tasks_.fetch_add(1, std::memory_order_relaxed);
        items_.fetch_add(count, std::memory_order_relaxed);
        wakeNanoseconds_.fetch_add(uint64_t(woken - start), std::memory_order_relaxed);
        takeNanoseconds_.fetch_add(uint64_t(taken - start), std::memory_order_relaxed);
        joinNanoseconds_.fetch_add(uint64_t(Nanoseconds() - taken), std::memory_order_relaxed);
    }

private:
    // Gives every worker a processor of its own out of those this thread may
    // run on, leaving this thread's free, and one left over when there is
    // one; where there are too few, the workers go where the system puts
    // them.
    void Place()
    {
        processors_.clear();
        spare_ = -1;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (workers_.empty() || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
            size_t(CPU_COUNT(&allowed)) < workers_.size() + 1)
            return;
        const int caller = sched_getcpu();
        if (caller < 0 || SharesACache(caller))
            return;
        std::vector<int> free;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed) && cpu != caller)
                free.push_back(cpu);
        if (free.size() < workers_.size())
            return;
        for (size_t i = 0; i < workers_.size(); ++i) {
            if (!Pin(i, free[i])) {
                // Not allowed here: back to anywhere the caller may run.
                for (size_t j = 0; j <= i; ++j)
                    pthread_setaffinity_np(workers_[j].native_handle(), sizeof allowed, &allowed);
                processors_.clear();
                return;
            }
            processors_.push_back(free[i]);
        }
        spare_ = free.size() > workers_.size() ? free[workers_.size()] : caller;
    }

    // Whether the system lists a cache of the processor as shared with
    // another one ("0-7", "0,4", not "3").
    static bool SharesACache(int cpu)
    {
        for (int index = 0; index < 16; ++index) {
            char path[96];
            std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/cache/index%d/shared_cpu_list",
                          cpu, index);
            std::FILE* file = std::fopen(path, "r");
            if (!file)
                return false;
            char list[256] = {};
            const bool read = std::fgets(list, sizeof list, file) != nullptr;
            std::fclose(file);
            if (read && std::strpbrk(list, "-,") != nullptr)
                return true;
        }
        return false;
    }

    bool Pin(size_t worker, int cpu)
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return pthread_setaffinity_np(workers_[worker].native_handle(), sizeof one, &one) == 0;
    }

    // Moves the worker on this thread's processor, if any, to the spare one,
    // which this thread's processor becomes.
    void MoveOffCallersProcessor()
    {
        if (processors_.empty())
            return;
        const int caller = sched_getcpu();
        for (size_t i = 0; i < processors_.size(); ++i)
            if (processors_[i] == caller) {
                if (spare_ >= 0 && spare_ != caller && Pin(i, spare_)) {
                    processors_[i] = spare_;
                    spare_ = caller;
                }
                return;
            }
    }

    static int64_t Nanoseconds()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Returns the items taken.
    uint32_t Take(const std::function<void(uint32_t)>& job, uint32_t count)
    {
        uint32_t taken = 0;
        for (uint32_t i = next_.fetch_add(1); i < count; i = next_.fetch_add(1), ++taken)
            job(i);
        return taken;
    }

    // A worker's arrival at an open task and the items it took there.
    void CountJoin(int64_t arrived, uint32_t taken)
    {
        const uint64_t arrival =
            uint64_t(std::max<int64_t>(0, arrived - start_.load(std::memory_order_relaxed)));
        workerJoins_.fetch_add(1, std::memory_order_relaxed);
        itemsOnWorkers_.fetch_add(taken, std::memory_order_relaxed);
        arrivalNanoseconds_.fetch_add(arrival, std::memory_order_relaxed);
        uint64_t latest = latestArrivalNanoseconds_.load(std::memory_order_relaxed);
        while (arrival > latest && !latestArrivalNanoseconds_.compare_exchange_weak(latest, arrival))
            ;
    }

    // seen: the last task given out before the worker started.
    void Work(uint32_t seen)
    {
        for (;;) {
            generation_.wait(seen);
            seen = generation_.load();
            if (stopping_.load())
                return;
            // Counted in only while the task is open, in one step with
            // looking: a worker that wakes after the caller closed the task
            // leaves it alone, and the caller waits for none but those that
            // joined before.
            uint32_t joined = joined_.load();
            while ((joined & kOpen) != 0 && !joined_.compare_exchange_weak(joined, joined + 1))
                ;
            if ((joined & kOpen) == 0)
                continue;
            // The task joined, which a worker that woke for an earlier one
            // must not join again once it has left it.
            seen = taskGeneration_.load(std::memory_order_relaxed);
            const int64_t arrived = Nanoseconds();
            CountJoin(arrived,
                      Take(*job_.load(std::memory_order_relaxed), count_.load(std::memory_order_relaxed)));
            // The last worker out of a closed task wakes the caller.
            if (joined_.fetch_sub(1) == 1)
                joined_.notify_all();
        }
    }

    std::mutex run_; // one task (and one resizing) at a time
    std::vector<std::thread> workers_;
    std::vector<int> processors_; // each worker's, when they keep to one
    int spare_ = -1;              // a processor no worker keeps to
    std::atomic<uint32_t> threads_{1};
    std::atomic<uint32_t> generation_{0};     // counts the tasks given out; workers sleep on it
    std::atomic<uint32_t> taskGeneration_{0}; // generation_ of the open task
    std::atomic<uint32_t> next_{0};
    // kOpen while the task is open, and the workers that joined it and
    // have not left.
    static constexpr uint32_t kOpen = 1u << 31;
    std::atomic<uint32_t> joined_{0};
    std::atomic<const std::function<void(uint32_t)>*> job_{nullptr};
    std::atomic<uint32_t> count_{0};
    std::atomic<bool> stopping_{false};
    // Where the tasks' time went (DrawingTaskStats), in nanoseconds.
    std::atomic<int64_t> start_{0}; // of the open task, on the steady clock
    std::atomic<uint64_t> tasks_{0};
    std::atomic<uint64_t> items_{0};
    std::atomic<uint64_t> itemsOnWorkers_{0};
    std::atomic<uint64_t> workerJoins_{0};
    std::atomic<uint64_t> wakeNanoseconds_{0};
    std::atomic<uint64_t> takeNanoseconds_{0};
    std::atomic<uint64_t> joinNanoseconds_{0};
    std::atomic<uint64_t> arrivalNanoseconds_{0};
    std::atomic<uint64_t> latestArrivalNanoseconds_{0};
};

// How many triangles a draw of `count` vertices makes.
uint32_t TriangleCount(Primitive primitive, uint32_t count)
{
    switch (primitive) {
    case Primitive::kTriangles:
        return count / 3;
    case Primitive::kTriangleStrip:
    case Primitive::kTriangleFan:
        return count >= 3 ? count - 2 : 0;
    case Primitive::kQuads:
        return count / 4 * 2;
    case Primitive::kQuadStrip:
        return count >= 4 ? ((count - 4) / 2 + 1) * 2 : 0;
    default:
        return 0;
    }
}

// The draw's positions of triangle n's corners: quads are split 0 1 2 and
// 0 2 3, quad strips 0 1 3 and 0 3 2.
void TriangleCorners(Primitive primitive, uint32_t n, uint32_t corners[3])
{
    const uint32_t quad = n / 2 * (primitive == Primitive::kQuads ? 4 : 2);
    const bool second = n % 2 != 0;
    switch (primitive) {
    case Primitive::kTriangles:
        corners[0] = 3 * n, corners[1] = 3 * n + 1, corners[2] = 3 * n + 2;
        return;
    case Primitive::kTriangleFan:
        corners[0] = 0, corners[1] = n + 1, corners[2] = n + 2;
        return;
    case Primitive::kQuads:
        corners[0] = quad, corners[1] = quad + (second ? 2 : 1), corners[2] = quad + (second ? 3 : 2);
        return;
    case Primitive::kQuadStrip:
        corners[0] = quad, corners[1] = quad + (second ? 3 : 1), corners[2] = quad + (second ? 2 : 3);
        return;
    default:
        corners[0] = n, corners[1] = n + 1, corners[2] = n + 2;
        return;
    }
}

// Below this many triangles they are listed under their bands on the
// calling thread alone.
constexpr uint32_t kThreadedSetUp = 1024;

// The triangles of one run of a draw, in the draw's order, each listed under
// every band of rows it may reach. Only their numbers in the draw are kept:
// each band clips and sets up its triangles again from the draw's vertices,
// which costs less than writing every triangle's set-up to memory and
// reading it back on another thread.
struct KeptRun {
    std::vector<uint32_t> triangles; // the draw's triangle numbers
    std::vector<uint8_t> unclipped;  // whether each lies inside every clip plane (Unclipped)

    std::vector<int32_t> reach;   // the first and last band of each triangle, two a triangle
    std::vector<uint32_t> firsts; // where each band's list starts in `listed`, and the end
    std::vector<uint32_t> listed; // indices into `triangles`, band after band
    std::vector<uint32_t> filled;
    int64_t pixels = 0; // in the triangles' boxes, when their columns are found
};

// The runs a thread set up in the current draw, kept in that thread's own
// memory and reused draw after draw, so that the lists it writes stay in its
// own cache rather than in lines another thread wrote last.
class RunArena {
public:
    static RunArena& OfThisThread()
    {
        thread_local RunArena arena;
        return arena;
    }

    // A run to fill for the draw numbered `draw`.
    KeptRun& Next(uint64_t draw)
    {
        if (draw != draw_) {
            draw_ = draw;
            used_ = 0;
        }
        if (used_ == runs_.size())
            runs_.push_back(std::make_unique<KeptRun>());
        return *runs_[used_++];
    }

private:
    std::vector<std::unique_ptr<KeptRun>> runs_;
    size_t used_ = 0;
    uint64_t draw_ = 0;
};

// Numbers the draws that keep triangles (0: none yet).
std::atomic<uint64_t> g_keepingDraws{0};
// Held from a draw's keeping to the end of its filling: the runs live in the
// drawing threads' arenas, which the next keeping draw refills.
std::mutex g_keptDraw;

int32_t BandCount(const PixelBounds& bounds)
{
    return (bounds.bottom - bounds.top + kBandRows - 1) / kBandRows;
}

// The box of pixels a triangle may cover once clipped: its corners' (or its
// clipped polygon's) positions on the screen, snapped as its set-up snaps
// them, give the box its set-up finds, widened here by a few subpixels so
// that it holds that box however the arithmetic is rounded (the triangles
// of a clipped polygon lie within the polygon's box); false when it covers
// no pixel. Without `columns` only its rows are found, its columns taken as
// the bounds' (a triangle beside them is then kept for its set-up to drop).
// `unclipped` tells whether the triangle lies inside every clip plane, so
// that the bands drawing it need not test it again.
bool TriangleBox(const Context& context, const Vertex& a, const Vertex& b, const Vertex& c, bool columns,
                 PixelBounds& box, bool& unclipped)
{
    const Rect& viewport = context.state.viewport;
    const auto screenX = [&](const float* position, float inverseW) {
        return float(viewport.x) + (position[0] * inverseW + 1.0f) * 0.5f * float(viewport.width);
    };
    const auto screenY = [&](const float* position, float inverseW) {
        return float(viewport.y) + (1.0f - position[1] * inverseW) * 0.5f * float(viewport.height);
    };
    int64_t minX = std::numeric_limits<int64_t>::max();
    int64_t maxX = std::numeric_limits<int64_t>::min();
    int64_t minY = minX;
    int64_t maxY = maxX;
    unclipped = Unclipped(a, b, c);
    if (unclipped) {
        // The corners lie within the guard band in front of the eye, where
        // Snap keeps the order of finite floats: the least and most of the
        // corners' floats snap to the least and most of their snaps.
        const float* const positions[3] = {a.position, b.position, c.position};
        float xs[3];
        float ys[3];
        for (int i = 0; i < 3; ++i) {
            const float inverseW = 1.0f / positions[i][3];
            xs[i] = columns ? screenX(positions[i], inverseW) : 0.0f;
            ys[i] = screenY(positions[i], inverseW);
        }
        if (columns) {
            minX = Snap(std::min({xs[0], xs[1], xs[2]}));
            maxX = Snap(std::max({xs[0], xs[1], xs[2]}));
        }
        minY = Snap(std::min({ys[0], ys[1], ys[2]}));
        maxY = Snap(std::max({ys[0], ys[1], ys[2]}));
    } else {
        ClipVertex polygon[kMaxPolygon];
        const int count = ClipTriangle(a, b, c, polygon);
        if (count < 3)
            return false;
        for (int i = 0; i < count; ++i) {
            const float* position = polygon[i].position;
            const float inverseW = 1.0f / position[3];
            if (columns) {
                const int64_t x = Snap(screenX(position, inverseW));
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
            const int64_t y = Snap(screenY(position, inverseW));
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // A float holds 24 bits: a few of its last bits, in subpixels, and a few
    // subpixels more.
    const int64_t largest = columns ? std::max({-minX, maxX, -minY, maxY}) : std::max(-minY, maxY);
    const int64_t margin = 4 + (largest >> 16);
    minX -= margin;
    maxX += margin;
    minY -= margin;
    maxY += margin;
    const PixelBounds& bounds = context.bounds;
    const int64_t half = kSubpixelOne / 2;
    box.left =
        columns ? int32_t(std::max<int64_t>(bounds.left, (minX + half - 1) >> kSubpixelBits)) : bounds.left;
    box.right = columns ? int32_t(std::min<int64_t>(bounds.right, ((maxX - half) >> kSubpixelBits) + 1))
                        : bounds.right;
    box.top = int32_t(std::max<int64_t>(bounds.top, (minY + half - 1) >> kSubpixelBits));
    box.bottom = int32_t(std::min<int64_t>(bounds.bottom, ((maxY - half) >> kSubpixelBits) + 1));
    return box.left < box.right && box.top < box.bottom;
}

// Lists a run's triangles under their bands.
void BinRun(const PixelBounds& bounds, KeptRun& run)
{
    const int32_t bands = BandCount(bounds);
    run.firsts.assign(size_t(bands) + 1, 0);
    const size_t count = run.triangles.size();
    for (size_t t = 0; t < count; ++t)
        for (int32_t band = run.reach[2 * t]; band <= run.reach[2 * t + 1]; ++band)
            ++run.firsts[size_t(band) + 1];
    for (int32_t band = 0; band < bands; ++band)
        run.firsts[size_t(band) + 1] += run.firsts[size_t(band)];
    run.listed.resize(run.firsts[size_t(bands)]);
    run.filled.assign(run.firsts.begin(), run.firsts.end() - 1);
    for (uint32_t index = 0; index < count; ++index)
        for (int32_t band = run.reach[2 * index]; band <= run.reach[2 * index + 1]; ++band)
            run.listed[run.filled[size_t(band)]++] = index;
}

// Lists triangles begin..end of a draw under their bands in `run`. `box`
// gives the box of the draw's triangle n (false: none), with its columns
// when `columns` (else the bounds', and run.pixels counts whole rows).
template <class Box>
void KeepRun(const PixelBounds& bounds, const Box& box, uint32_t begin, uint32_t end, bool columns,
             KeptRun& run)
{
    run.triangles.resize(end - begin);
    run.unclipped.resize(end - begin);
    run.reach.resize(2 * size_t(end - begin));
    run.pixels = 0;
    size_t kept = 0;
    for (uint32_t n = begin; n < end; ++n) {
        PixelBounds reached;
        bool unclipped = false;
        if (!box(n, columns, reached, unclipped))
            continue;
        run.triangles[kept] = n;
        run.unclipped[kept] = unclipped;
        run.reach[2 * kept] = (reached.top - bounds.top) / kBandRows;
        run.reach[2 * kept + 1] = (reached.bottom - 1 - bounds.top) / kBandRows;
        run.pixels += int64_t(reached.right - reached.left) * (reached.bottom - reached.top);
        ++kept;
    }
    run.triangles.resize(kept);
    run.unclipped.resize(kept);
    run.reach.resize(2 * kept);
    BinRun(bounds, run);
}

// Which runs of a draw are listed, for bands drawn while later runs are
// still being listed: a band waits (asleep) only for a run it reaches
// before the run's lists are written.
class RunsListed {
public:
    explicit RunsListed(uint32_t count) : listed_(new std::atomic<uint32_t>[count])
    {
        for (uint32_t i = 0; i < count; ++i)
            listed_[i].store(0, std::memory_order_relaxed);
    }

    void Done(uint32_t run)
    {
        // Marked before looking for sleepers, as a sleeper counts itself in
        // before looking at the mark: one of the two sees the other.
        listed_[run].store(1);
        if (waiting_.load() != 0)
            listed_[run].notify_all();
    }

    void WaitFor(uint32_t run)
    {
        if (listed_[run].load() != 0)
            return;
        waiting_.fetch_add(1);
        while (listed_[run].load() == 0)
            listed_[run].wait(0);
        waiting_.fetch_sub(1);
    }

private:
    std::unique_ptr<std::atomic<uint32_t>[]> listed_;
    std::atomic<uint32_t> waiting_{0};
};

// Fills rows rowBegin..rowEnd of two triangles kept one after the other at
// once where they have the same box (the halves of a quad) and the context
// has a loop for two; false, with nothing drawn, where it does not.
bool FillTwo(Context& context, const TriangleSetup& first, const TriangleSetup& second, int32_t rowBegin,
             int32_t rowEnd)
{
    return context.fillPair && first.left == second.left && first.right == second.right &&
           first.top == second.top && first.bottom == second.bottom &&
           context.fillPair(context, first, second, rowBegin, rowEnd);
}

// A set-up triangle with its own copy of its corners.
struct BinnedTriangle {
    // Left unset: a triangle is written in place, corners first.
    BinnedTriangle() {}

    ScreenVertex corners[3];
    TriangleSetup setup;
};

// Triangles drawn at once, held back one at a time so that the halves of a
// quad go to the loop for two (FillTwo): the held triangle is drawn, alone
// or with the next, before any later one.
struct Held {
    BinnedTriangle triangles[2];
    int at = 0;        // the slot of the held triangle
    bool full = false; // whether a triangle is held
};

// Draws the held triangle, if any.
void DrawHeld(Context& context)
{
    Held& held = *context.held;
    if (!held.full)
        return;
    held.full = false;
    const TriangleSetup& setup = held.triangles[held.at].setup;
    context.fill(context, setup, std::max(context.rowsBegin, setup.top),
                 std::min(context.rowsEnd, setup.bottom));
}

// Draws a draw's `total` triangles in bands of rows, listed in runs of
// consecutive triangles. Few triangles are listed in one run on the calling
// thread, then drawn in bands on the pool when they are large enough to pay
// for it, else in order on the calling thread. Many are listed a run at a
// time on the pool, in the same task as the bands that draw them: a band
// taken while the last runs are still being listed draws the runs before
// them meanwhile, so that no thread sleeps between listing and drawing.
// `box` gives the box of the draw's triangle n, its columns or not (false:
// none); `triangle` draws it in a context.
template <class Box, class Triangle>
void DrawBanded(Context& context, uint32_t total, const Box& box, const Triangle& triangle,
                std::vector<const KeptRun*>& runs)
{
    DrawingPool& pool = DrawingPool::Instance();
    const PixelBounds& bounds = context.bounds;
    const int32_t bands = BandCount(bounds);
    const uint64_t draw = ++g_keepingDraws;
    const bool listedApart = total >= kThreadedSetUp;
    const uint32_t runCount = listedApart ? pool.Threads() * 4 : 1;
    if (runs.size() < runCount)
        runs.resize(runCount);
    const uint32_t length = (total + runCount - 1) / runCount;
    // Runs listed apart need only their triangles' rows: the pixels of their
    // boxes decide nothing.
    auto list = [&](uint32_t index) {
        KeptRun& run = RunArena::OfThisThread().Next(draw);
        KeepRun(bounds, box, uint32_t(std::min<uint64_t>(total, uint64_t(index) * length)),
                uint32_t(std::min<uint64_t>(total, uint64_t(index + 1) * length)), !listedApart, run);
        runs[index] = &run;
    };
    // Each part draws its triangles as a single thread draws them all, held
    // back in pairs, only within its rows.
    std::vector<uint32_t> written;
    auto drawParts = [&](uint32_t item, int32_t parts, RunsListed* listed) {
        Context part{context.target, context.state, context.bounds, context.fill, context.fillPair};
        const uint32_t band = item / uint32_t(parts);
        const int32_t partRows = kBandRows / parts;
        part.rowsBegin = bounds.top + int32_t(band) * kBandRows + int32_t(item % uint32_t(parts)) * partRows;
        part.rowsEnd = std::min(bounds.bottom, part.rowsBegin + partRows);
        Held held;
        part.held = part.fillPair ? &held : nullptr;
        for (uint32_t r = 0; r < runCount; ++r) {
            if (listed)
                listed->WaitFor(r);
            const KeptRun& run = *runs[r];
            const uint32_t end = run.firsts[band + 1];
            for (uint32_t i = run.firsts[band]; i < end; ++i)
                triangle(run.triangles[run.listed[i]], part, &run.unclipped[run.listed[i]]);
        }
        if (part.held)
            DrawHeld(part);
        written[item] = part.written;
    };
    // Bands of few triangles (large ones) go a quarter at a time, so that
    // the last parts taken end sooner; a band of many takes its list once.
    if (listedApart) {
        const int32_t parts = total < size_t(bands) * kFewInBand ? kBandParts : 1;
        written.assign(size_t(bands) * size_t(parts), 0);
        RunsListed listed(runCount);
        pool.Run(runCount + uint32_t(bands * parts), [&](uint32_t item) {
            if (item < runCount) {
                list(item);
                listed.Done(item);
            } else {
                drawParts(item - runCount, parts, &listed);
            }
        });
    } else {
        list(0);
        const KeptRun& run = *runs[0];
        if (pool.Threads() < 2 || bands < 2 || run.pixels < kThreadedPixels) {
            Held held;
            context.held = context.fillPair ? &held : nullptr;
            for (size_t i = 0; i < run.triangles.size(); ++i)
                triangle(run.triangles[i], context, &run.unclipped[i]);
            if (context.held)
                DrawHeld(context);
            context.held = nullptr;
            return;
        }
        const int32_t parts = run.listed.size() < size_t(bands) * kFewInBand ? kBandParts : 1;
        written.assign(size_t(bands) * size_t(parts), 0);
        pool.Run(uint32_t(bands * parts), [&](uint32_t item) { drawParts(item, parts, nullptr); });
    }
    for (uint32_t count : written)
        context.written += count;
}

// The slot of the held pair that the next triangle is written in.
int NextSlot(const Held& held)
{
    return held.full ? 1 - held.at : held.at;
}

// Sets up the triangle whose corners are written in slot `slot` of the held
// pair, then holds it back, after drawing the held one alone or with it.
void HoldTriangle(Context& context, int slot)
{
    Held& held = *context.held;
    BinnedTriangle& triangle = held.triangles[slot];
    if (!SetUpTriangle(context.bounds, triangle.corners[0], triangle.corners[1], triangle.corners[2],
                       triangle.setup))
        return;
    TriangleSetup& setup = triangle.setup;
    const int32_t rowBegin = std::max(context.rowsBegin, setup.top);
    const int32_t rowEnd = std::min(context.rowsEnd, setup.bottom);
    if (rowBegin >= rowEnd)
        return;
    if (held.full) {
        const TriangleSetup& before = held.triangles[held.at].setup;
        if (FillTwo(context, before, setup, rowBegin, rowEnd)) {
            held.full = false;
            return;
        }
        DrawHeld(context);
    }
    held.at = slot;
    held.full = true;
}

void RasteriseTriangle(Context& context, const ScreenVertex& first, const ScreenVertex& second,
                       const ScreenVertex& third)
{
    if (context.held) {
        const int slot = NextSlot(*context.held);
        BinnedTriangle& triangle = context.held->triangles[slot];
        triangle.corners[0] = first;
        triangle.corners[1] = second;
        triangle.corners[2] = third;
        HoldTriangle(context, slot);
        return;
    }
    TriangleSetup setup;
    if (!SetUpTriangle(context.bounds, first, second, third, setup))
        return;
    const int32_t rowBegin = std::max(context.rowsBegin, setup.top);
    const int32_t rowEnd = std::min(context.rowsEnd, setup.bottom);
    if (rowBegin < rowEnd)
        context.fill(context, setup, rowBegin, rowEnd);
}

// Draws a triangle; `unclipped`: whether it lies inside every clip plane
// (Unclipped).
void DrawTriangle(Context& context, const Vertex& a, const Vertex& b, const Vertex& c, bool unclipped)
{
    if (unclipped) {
        const Rect& viewport = context.state.viewport;
        // Held back, the corners go to the screen straight into their slot.
        if (context.held) {
            const int slot = NextSlot(*context.held);
            ScreenVertex* corners = context.held->triangles[slot].corners;
            corners[0] = ToScreen(a, viewport);
            corners[1] = ToScreen(b, viewport);
            corners[2] = ToScreen(c, viewport);
            HoldTriangle(context, slot);
            return;
        }
        const ScreenVertex screen[3] = {ToScreen(a, viewport), ToScreen(b, viewport), ToScreen(c, viewport)};
        RasteriseTriangle(context, screen[0], screen[1], screen[2]);
        return;
    }
    ClipVertex polygon[kMaxPolygon];
    const int count = ClipTriangle(a, b, c, polygon);
    if (count < 3)
        return;
    ScreenVertex screen[kMaxPolygon];
    for (int i = 0; i < count; ++i)
        screen[i] = ToScreen(polygon[i], context.state.viewport);
    // The clipped polygon is convex: a fan whose inner edges the fill rule
    // shares between neighbours.
    for (int i = 1; i + 1 < count; ++i)
        RasteriseTriangle(context, screen[0], screen[i], screen[i + 1]);
}

// Lines step along their longer axis, one pixel per column (or row) whose
// centre lies in the half-open span from the first end point to the last.
void DrawLine(Context& context, const Vertex& from, const Vertex& to)
{
    if (!Finite(from) || !Finite(to))
        return;
    ClipVertex a = ToClip(from);
    ClipVertex b = ToClip(to);
    if (!ClipSegment(a, b))
        return;
    ScreenVertex start = ToScreen(a, context.state.viewport);
    ScreenVertex end = ToScreen(b, context.state.viewport);
    // End points on the same subpixel grid as triangle corners, so that an
    // end point on a pixel centre is exactly on it.
    for (ScreenVertex* point : {&start, &end}) {
        point->x = float(Snap(point->x)) / float(kSubpixelOne);
        point->y = float(Snap(point->y)) / float(kSubpixelOne);
    }
    const float dx = end.x - start.x;
    const float dy = end.y - start.y;
    const bool alongX = std::fabs(dx) >= std::fabs(dy);
    const float major0 = alongX ? start.x : start.y;
    const float major1 = alongX ? end.x : end.y;
    if (major0 == major1)
        return;
    // Pixel i covers centres i + 0.5.
    int64_t first;
    int64_t last;
    if (major0 < major1) {
        first = int64_t(std::ceil(major0 - 0.5f));
        last = int64_t(std::ceil(major1 - 0.5f)) - 1;
    } else {
        first = int64_t(std::floor(major1 - 0.5f)) + 1;
        last = int64_t(std::floor(major0 - 0.5f));
    }
    const PixelBounds& bounds = context.bounds;
    first = std::max<int64_t>(first, alongX ? bounds.left : bounds.top);
    last = std::min<int64_t>(last, (alongX ? bounds.right : bounds.bottom) - 1);
    const ScreenVertex* corners[2] = {&start, &end};
    for (int64_t i = first; i <= last; ++i) {
        const float t = (float(i) + 0.5f - major0) / (major1 - major0);
        const float minor = (alongX ? start.y : start.x) + (alongX ? dy : dx) * t;
        const int64_t other = int64_t(std::floor(minor));
        const int64_t x = alongX ? i : other;
        const int64_t y = alongX ? other : i;
        if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom)
            continue;
        const float weights[2] = {1.0f - t, t};
        WriteInterpolated(context, int32_t(x), int32_t(y), corners, weights, 2);
    }
}

// A point is a square of the point size centred on it; it covers the pixel
// centres from its left and top edges up to (not including) its right and
// bottom edges.
void DrawPoint(Context& context, const Vertex& vertex)
{
    if (!Finite(vertex))
        return;
    const ClipVertex clip = ToClip(vertex);
    if (!Inside(clip.position))
        return;
    const ScreenVertex point = ToScreen(clip, context.state.viewport);
    // Sizes below one pixel (and sizes that are not numbers) draw one pixel.
    const float size =
        context.state.pointSize >= 1.0f ? std::min(context.state.pointSize, float(kMaxViewport)) : 1.0f;
    const float half = size * 0.5f;
    const PixelBounds& bounds = context.bounds;
    const int64_t left = std::max<int64_t>(bounds.left, int64_t(std::ceil(point.x - half - 0.5f)));
    const int64_t right = std::min<int64_t>(bounds.right, int64_t(std::ceil(point.x + half - 0.5f)));
    const int64_t top = std::max<int64_t>(bounds.top, int64_t(std::ceil(point.y - half - 0.5f)));
    const int64_t bottom = std::min<int64_t>(bounds.bottom, int64_t(std::ceil(point.y + half - 0.5f)));
    const ScreenVertex* corners[1] = {&point};
    const float weights[1] = {1.0f};
    for (int64_t y = top; y < bottom; ++y)
        for (int64_t x = left; x < right; ++x)
            WriteInterpolated(context, int32_t(x), int32_t(y), corners, weights, 1);
}

PixelBounds Bounds(const Target& target, const State& state)
{
    PixelBounds bounds;
    bounds.left = std::max(0, state.viewport.x);
    bounds.top = std::max(0, state.viewport.y);
    bounds.right = int32_t(std::min<int64_t>(target.width, int64_t(state.viewport.x) + state.viewport.width));
    bounds.bottom =
        int32_t(std::min<int64_t>(target.height, int64_t(state.viewport.y) + state.viewport.height));
    if (state.scissorTest) {
        bounds.left = std::max(bounds.left, state.scissor.x);
        bounds.top = std::max(bounds.top, state.scissor.y);
        bounds.right =
            int32_t(std::min<int64_t>(bounds.right, int64_t(state.scissor.x) + state.scissor.width));
        bounds.bottom =
            int32_t(std::min<int64_t>(bounds.bottom, int64_t(state.scissor.y) + state.scissor.height));
    }
    return bounds;
}

bool TextureUsable(const Texture* texture)
{
    if (!texture)
        return true;
    return texture->texels && texture->width > 0 && texture->height > 0 &&
           uint64_t(texture->pitch) >= uint64_t(texture->width) * BytesPerPixel(texture->format);
}

} // namespace

uint32_t draw(const Target& target, const State& state, Primitive primitive, const Vertex* vertices,
              uint32_t vertexCount, const uint32_t* indices, uint32_t count)
{
    if (!target.pixels || !vertices || target.width == 0 || target.height == 0 ||
        uint64_t(target.pitch) < uint64_t(target.width) * BytesPerPixel(target.format) ||
        state.viewport.width <= 0 || state.viewport.height <= 0 || !TextureUsable(state.texture))
        return 0;
    const Rect& viewport = state.viewport;
    if (std::abs(viewport.x) > kMaxViewport || std::abs(viewport.y) > kMaxViewport ||
        viewport.width > kMaxViewport || viewport.height > kMaxViewport)
        return 0;
    Context context{target, state, Bounds(target, state), ChooseFill(target, state)};
    if (context.bounds.left >= context.bounds.right || context.bounds.top >= context.bounds.bottom)
        return 0;
    // The vertex at a position of the draw, or null when it names none.
    auto at = [&](uint32_t position) -> const Vertex* {
        const uint32_t index = indices ? indices[position] : position;
        return index < vertexCount ? &vertices[index] : nullptr;
    };
    // Triangle n of the draw, drawn in a context; `unclipped` points at
    // whether it lies inside every clip plane, as its listing found (null:
    // not listed).
    auto triangle = [&](uint32_t n, Context& into, const uint8_t* unclipped) {
        uint32_t corners[3];
        TriangleCorners(primitive, n, corners);
        const Vertex* va = at(corners[0]);
        const Vertex* vb = at(corners[1]);
        const Vertex* vc = at(corners[2]);
        if (va && vb && vc)
            DrawTriangle(into, *va, *vb, *vc, unclipped ? *unclipped != 0 : Unclipped(*va, *vb, *vc));
    };
    // The box of pixels triangle n of the draw may cover (false: none), and
    // whether it lies inside every clip plane.
    auto box = [&](uint32_t n, bool columns, PixelBounds& out, bool& unclipped) {
        uint32_t corners[3];
        TriangleCorners(primitive, n, corners);
        const Vertex* va = at(corners[0]);
        const Vertex* vb = at(corners[1]);
        const Vertex* vc = at(corners[2]);
        return va && vb && vc && TriangleBox(context, *va, *vb, *vc, columns, out, unclipped);
    };
    const bool triangles = primitive >= Primitive::kTriangles;
    // With drawing threads, triangles are kept and drawn in bands.
    const bool banded = triangles && DrawingPool::Instance().Threads() > 1;
    thread_local std::vector<const KeptRun*> runs;
    auto line = [&](uint32_t a, uint32_t b) {
        const Vertex* va = at(a);
        const Vertex* vb = at(b);
        if (va && vb)
            DrawLine(context, *va, *vb);
    };
    switch (primitive) {
    case Primitive::kPoints:
        for (uint32_t i = 0; i < count; ++i)
            if (const Vertex* vertex = at(i))
                DrawPoint(context, *vertex);
        break;
    case Primitive::kLines:
        for (uint32_t i = 0; i + 2 <= count; i += 2)
            line(i, i + 1);
        break;
    case Primitive::kLineStrip:
    case Primitive::kLineLoop:
        for (uint32_t i = 0; i + 1 < count; ++i)
            line(i, i + 1);
        if (primitive == Primitive::kLineLoop && count > 2)
            line(count - 1, 0);
        break;
    case Primitive::kTriangles:
    case Primitive::kTriangleStrip:
    case Primitive::kTriangleFan:
    case Primitive::kQuads:
    case Primitive::kQuadStrip:
        if (banded) {
            context.fillPair = ChoosePair(context);
            std::lock_guard<std::mutex> kept(g_keptDraw);
            DrawBanded(context, TriangleCount(primitive, count), box, triangle, runs);
        } else {
            Held held;
            context.fillPair = ChoosePair(context);
            if (context.fillPair)
                context.held = &held;
            for (uint32_t n = 0, total = TriangleCount(primitive, count); n < total; ++n)
                triangle(n, context, nullptr);
            if (context.held)
                DrawHeld(context);
        }
        break;
    }
    return context.written;
}

void setDrawingThreads(uint32_t threads)
{
    const uint32_t hardware = std::max(1u, std::thread::hardware_concurrency());
    DrawingPool::Instance().Resize(std::clamp(threads, 1u, hardware));
}

uint32_t drawingThreads()
{
    return DrawingPool::Instance().Threads();
}

DrawingTaskStats drawingTaskStats()
{
    return DrawingPool::Instance().Stats();
}

void resetDrawingTaskStats()
{
    DrawingPool::Instance().ResetStats();
}

void clear(const Target& target, const float colour[4], float depth)
{
    if (!target.pixels)
        return;
    const int bytes = BytesPerPixel(target.format);
    uint8_t pixel[4];
    for (int channel = 0; channel < bytes; ++channel)
        pixel[ChannelOffset(target.format, channel)] = ToByte(colour[channel]);
    for (uint32_t y = 0; y < target.height; ++y) {
        uint8_t* row = target.pixels + size_t(y) * target.pitch;
        for (uint32_t x = 0; x < target.width; ++x)
            std::memcpy(row + size_t(x) * bytes, pixel, size_t(bytes));
    }
    if (target.depth)
        std::fill(target.depth, target.depth + size_t(target.width) * target.height, depth);
}

} // namespace qorv::raster
