// A small software rasteriser: points, lines, triangles and quads given in
// clip space, with per-vertex colour, one texture (point or linear
// filtering, repeating), alpha blending, a depth test and a scissor
// rectangle, drawn into memory surfaces. Render interfaces without a device
// draw through it, so that screenshots and framebuffer reads show pixels.
//
// Conventions: positions are clip-space (x, y, z, w); what lies outside
// 0 <= z <= w is clipped away and depth is z / w. Pixel rows count from the
// top; pixel centres lie at half-integer coordinates. Triangle edges follow
// the top-left rule, so triangles that share an edge cover every pixel
// along it exactly once.
#pragma once

#include <cstdint>

namespace qorv::raster {

// Byte order of a pixel or texel in memory.
enum class PixelFormat : uint8_t {
    kRGB8,  // red, green, blue
    kRGBA8, // red, green, blue, alpha
    kBGRA8, // blue, green, red, alpha (a little-endian ARGB word)
};

enum class Primitive : uint8_t {
    kPoints,
    kLines,
    kLineStrip,
    kLineLoop,
    kTriangles,
    kTriangleStrip,
    kTriangleFan,
    kQuads, // two triangles of every four vertices: 0 1 2 and 0 2 3
    kQuadStrip,
};

// Depth comparisons: the fragment's depth against the stored one.
enum class Compare : uint8_t {
    kNever,
    kLess,
    kLessEqual,
    kEqual,
    kGreater,
    kNotEqual,
    kGreaterEqual,
    kAlways
};

enum class BlendFactor : uint8_t {
    kZero,
    kOne,
    kSourceColour,
    kOneMinusSourceColour,
    kDestinationColour,
    kOneMinusDestinationColour,
    kSourceAlpha,
    kOneMinusSourceAlpha,
    kDestinationAlpha,
    kOneMinusDestinationAlpha,
};

enum class Filter : uint8_t { kPoint, kLinear };

// A rectangle in pixels, y counted from the top row.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// A colour surface in memory, with an optional depth buffer of one float a
// pixel (width floats a row).
struct Target {
    uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0; // bytes a row
    PixelFormat format = PixelFormat::kRGB8;
    float* depth = nullptr;
};

// Texels are sampled with (u, v) from (0, 0) at the top-left corner of the
// image to (1, 1) at its bottom-right corner, repeating outside.
struct Texture {
    const uint8_t* texels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    PixelFormat format = PixelFormat::kRGBA8;
    Filter filter = Filter::kPoint;
};

struct State {
    // Clip space maps onto the viewport; nothing is drawn outside it, nor
    // outside the scissor rectangle while the scissor test is on.
    Rect viewport;
    Rect scissor;
    bool scissorTest = false;
    bool blend = false;
    BlendFactor sourceFactor = BlendFactor::kOne;
    BlendFactor destinationFactor = BlendFactor::kZero;
    bool depthTest = false;
    Compare depthFunction = Compare::kLessEqual;
    bool depthWrites = true;
    bool colourWrites[4] = {true, true, true, true};
    // The side of a point's square, in pixels.
    float pointSize = 1.0f;
    // The vertex colour is multiplied by the texel; null: the colour alone.
    const Texture* texture = nullptr;
};

struct Vertex {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float uv[2] = {0.0f, 0.0f};
};

// Draws `count` vertices of the primitive, taken in order or through the
// index list when one is given. A primitive naming a vertex at or above
// vertexCount is skipped; an incomplete primitive at the end is ignored.
// Returns the number of pixels written.
uint32_t draw(const Target& target, const State& state, Primitive primitive, const Vertex* vertices,
              uint32_t vertexCount, const uint32_t* indices, uint32_t count);

// How many threads draw the rows of one large draw: the calling thread and
// threads - 1 workers, each drawing whole bands of rows, so that the picture
// is the same for any count. 1 (the default) draws on the calling thread
// alone; counts above the machine's hardware threads are taken as that many.
// Not to be called while another thread draws.
void setDrawingThreads(uint32_t threads);
uint32_t drawingThreads();

// Where the threaded draws' time went since the last reset, summed over
// their tasks on the drawing threads (a draw runs one): for benchmarks that
// show how much of a draw is waking, drawing and waiting for the workers.
struct DrawingTaskStats {
    uint64_t tasks = 0;
    uint64_t items = 0;                   // bands (or parts of bands) and runs of triangles listed
    uint64_t itemsOnWorkers = 0;          // of those, taken by workers rather than the calling thread
    uint64_t workerJoins = 0;             // workers that found a task open, summed over the tasks
    double wakeMicroseconds = 0;          // the calling thread waking the workers
    double takeMicroseconds = 0;          // from the task's start to the calling thread finding no item left
    double joinMicroseconds = 0;          // from then to the last worker leaving the task
    double arrivalMicroseconds = 0;       // from a task's start to a worker joining it, summed over joins
    double latestArrivalMicroseconds = 0; // the latest of those
};
DrawingTaskStats drawingTaskStats();
void resetDrawingTaskStats();

// Fills the whole surface with a colour (channels 0..1) and, when it has one,
// the depth buffer with a depth.
void clear(const Target& target, const float colour[4], float depth);

} // namespace qorv::raster
