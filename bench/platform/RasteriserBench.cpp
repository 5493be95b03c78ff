// The software rasteriser on the frames it draws: a screen of debug text
// (textured, blended glyph quads) and full-screen triangles into a 1280 x 720
// surface; then against Mesa's llvmpipe on one thread and against the
// memory bandwidth of the machine, case by case at 1920 x 1080.
#include "engine/render/PApplicationRenderHooks.h"
#include "platform/raster/Rasteriser.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#ifdef QORV_BENCH_LLVMPIPE
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#endif

using namespace qorv::raster;

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

// A surface and its state for the 1280 x 720 benchmarks. `target` holds raw pointers into the two
// vectors, so they must not be resized, nor a copy drawn into, while it is in use. Depth starts at
// 1.0, the far end of the range.
struct Frame {
    Frame() : pixels(size_t(kWidth) * kHeight * 4, 0), depth(size_t(kWidth) * kHeight, 1.0f)
    {
        target = Target{pixels.data(), kWidth, kHeight, kWidth * 4, PixelFormat::kBGRA8, depth.data()};
        state.viewport = Rect{0, 0, int32_t(kWidth), int32_t(kHeight)};
    }
    std::vector<uint8_t> pixels;
    std::vector<float> depth;
    Target target;
    State state;
};

// Turns pixel coordinates, counted from the top left, into clip space with y pointing up: (0, 0)
// becomes (-1, 1), (640, 360) becomes (0, 0) and (1280, 720) becomes (1, -1). The fields not set
// here keep the defaults of Vertex.
Vertex At(float x, float y, float u, float v)
{
    Vertex vertex;
    vertex.position[0] = x / kWidth * 2.0f - 1.0f;
    vertex.position[1] = 1.0f - y / kHeight * 2.0f;
    vertex.uv[0] = u;
    vertex.uv[1] = v;
    return vertex;
}

void DebugTextScreen(benchmark::State& run)
{
    Frame frame;
    std::vector<uint8_t> texels(128 * 128 * 4);
    const uint8_t* image = Zaviz::getDebugFontImage();
    // The font image has one byte a texel. Copying it into all four channels makes the same value
    // serve as colour and as the alpha that the blend factors below read.
    for (size_t i = 0; i < 128 * 128; ++i)
        for (size_t channel = 0; channel < 4; ++channel)
            texels[i * 4 + channel] = image[i];
    const Texture font{texels.data(), 128, 128, 128 * 4, PixelFormat::kRGBA8, Filter::kLinear};
    // The state keeps only a pointer, so `font` and `texels` have to live until the last draw.
    frame.state.texture = &font;
    frame.state.blend = true;
    frame.state.sourceFactor = BlendFactor::kSourceAlpha;
    frame.state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
    // 60 lines of 150 characters, as the text ring fills the view.
    std::vector<Vertex> vertices;
    for (int row = 0; row < 60; ++row)
        for (int column = 0; column < 150; ++column) {
            // Runs through the 94 printable characters from 33 to 126 and starts again, so
            // neighbouring quads read different parts of the texture.
            const uint32_t c = 33 + (row * 150 + column) % 94;
            // Columns are 8 pixels apart and rows 10. The last glyph ends at x = 40 + 149 * 8 + 8
            // = 1240 and y = 40 + 59 * 10 + 9 = 639, so no quad is cut by the edge of the surface.
            const float left = 40.0f + column * 8.0f;
            const float top = 40.0f + row * 10.0f;
            // The image holds 16 glyphs a row in cells of 8 x 9 texels, starting at character 32
            // and one texel down. Character 65 is in column 1 of row 2, so u0 is 8 / 128 and v0 is
            // (9 * 2 + 1) / 128 = 19 / 128.
            const float u0 = 8.0f * (c % 16) / 128.0f;
            const float v0 = (9.0f * (c / 16 - 2) + 1.0f) / 128.0f;
            const float u1 = u0 + 8.0f / 128.0f;
            const float v1 = v0 + 9.0f / 128.0f;
            vertices.push_back(At(left, top, u0, v0));
            vertices.push_back(At(left + 8, top, u1, v0));
            vertices.push_back(At(left + 8, top + 9, u1, v1));
            vertices.push_back(At(left, top + 9, u0, v1));
        }
    for (auto _ : run) {
        const uint32_t written = draw(frame.target, frame.state, Primitive::kQuads, vertices.data(),
                                      uint32_t(vertices.size()), nullptr, uint32_t(vertices.size()));
        benchmark::DoNotOptimize(written);
    }
    // An item is one glyph quad of four vertices, so each iteration counts 60 * 150 = 9,000 of
    // them.
    run.SetItemsProcessed(int64_t(run.iterations()) * int64_t(vertices.size() / 4));
}
BENCHMARK(DebugTextScreen)->Unit(benchmark::kMillisecond);

void FullScreenTriangles(benchmark::State& run)
{
    Frame frame;
    frame.state.depthTest = true;
    // The corners go clockwise on screen from the top left, the order that `DebugTextScreen` uses
    // for its quads too.
    const Vertex corners[4] = {At(0, 0, 0, 0), At(kWidth, 0, 1, 0), At(kWidth, kHeight, 1, 1),
                               At(0, kHeight, 0, 1)};
    for (auto _ : run) {
        const uint32_t written = draw(frame.target, frame.state, Primitive::kQuads, corners, 4, nullptr, 4);
        benchmark::DoNotOptimize(written);
    }
    // Here an item is a pixel, so the reported rate is a fill rate: 1280 * 720 = 921,600 items an
    // iteration.
    run.SetItemsProcessed(int64_t(run.iterations()) * kWidth * kHeight);
}
BENCHMARK(FullScreenTriangles)->Unit(benchmark::kMillisecond);

// --- Against llvmpipe and memory bandwidth -----------------------------------------
//
// Six states at 1920 x 1080, each over large triangles (two covering the
// screen) and small ones (8 x 8 pixel quads tiling it): every frame writes
// each pixel once. `raster_vs_llvmpipe_1t` is Mesa's llvmpipe frame time
// (through EGL without a surface, drawing on the calling thread alone) over
// ours on one thread, the smallest over the twelve cases; `raster_vs_bandwidth`
// is our pixel rate with the drawing threads in the textured, blended,
// depth-tested case over the rate at which the machine's memory reads and
// writes a pixel's colour and depth (all hardware threads streaming buffers
// larger than the caches). Each is the median of alternated pairs, timed only
// once the pictures have been checked alike.

constexpr uint32_t kWideWidth = 1920;
constexpr uint32_t kWideHeight = 1080;
// Odd, so that `Median` picks a measured value with as many above it as below: index 5 of 11 once
// sorted.
constexpr int kPairs = 11;

// One drawing state, read by both renderers: `WideFrame::Set` and `Llvmpipe::Set` each translate
// it, and `ScreenVertexAt` picks colours and depth from it. A new field has to be honoured in both
// `Set` methods, or the pictures will no longer match.
struct Case {
    const char* name;
    bool gouraud;
    bool textured;
    Filter filter;
    bool blend;
    bool depth;
};

// The registered benchmarks keep references to these entries, and the bandwidth and scaling
// benchmarks take the last one by its index, 5, under a name written out by hand. Add or reorder
// entries with that in mind.
const Case kCases[] = {
    {"flat", false, false, Filter::kPoint, false, false},
    {"gouraud", true, false, Filter::kPoint, false, false},
    {"textured_point", true, true, Filter::kPoint, false, false},
    {"textured_linear", true, true, Filter::kLinear, false, false},
    {"blended", true, false, Filter::kPoint, true, false},
    {"textured_blended_depth", true, true, Filter::kLinear, true, true},
};

// A 256 x 256 RGBA image with colour and alpha varying texel to texel.
std::vector<uint8_t> BenchTexels()
{
    std::vector<uint8_t> texels(256 * 256 * 4);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            uint8_t* texel = &texels[(y * 256 + x) * 4];
            // Differing patterns in each channel make a swapped channel, a shifted texel or a
            // wrong filter show up in the picture check. Alpha runs from 64 to 191, so blending
            // neither drops the source nor covers the destination completely.
            texel[0] = uint8_t(x ^ y);
            texel[1] = uint8_t(x * 2);
            texel[2] = uint8_t(y * 3);
            texel[3] = uint8_t(64 + (x + y) % 128);
        }
    return texels;
}

// Gives the vertex at a pixel position of the 1920 x 1080 screen. Colour and uv follow from the
// position alone, so tiles that meet at a corner get equal values there, and large and small
// tilings show nearly the same picture.
Vertex ScreenVertexAt(const Case& drawn, float x, float y)
{
    Vertex vertex;
    vertex.position[0] = x / kWideWidth * 2.0f - 1.0f;
    vertex.position[1] = 1.0f - y / kWideHeight * 2.0f;
    // The depth case draws at 0.5 against a buffer cleared to 1.0. The first frame passes as
    // nearer and later ones as equal under kLessEqual, so repeated frames write every pixel again
    // without a clear between them.
    vertex.position[2] = drawn.depth ? 0.5f : 0.0f;
    const float s = x / kWideWidth;
    const float t = y / kWideHeight;
    // Texturing is tested before `gouraud`, so textured cases get white vertices even though the
    // table marks them as gouraud. White leaves the texel unchanged when the two are multiplied.
    if (drawn.textured) {
        vertex.colour[0] = vertex.colour[1] = vertex.colour[2] = vertex.colour[3] = 1.0f;
    } else if (drawn.gouraud) {
        vertex.colour[0] = s;
        vertex.colour[1] = t;
        vertex.colour[2] = 1.0f - s;
        // With blending, alpha goes from 0.25 at the top to 0.75 at the bottom, so source and
        // destination both count in every row.
        vertex.colour[3] = drawn.blend ? 0.25f + 0.5f * t : 1.0f;
    } else {
        vertex.colour[0] = 0.8f;
        vertex.colour[1] = 0.4f;
        vertex.colour[2] = 0.2f;
    }
    // The image repeats four times each way, 1,024 texels across 1,920 pixels and down 1,080. That
    // is less than a texel a pixel on both axes, so the picture is magnified throughout.
    vertex.uv[0] = s * 4.0f;
    vertex.uv[1] = t * 4.0f;
    return vertex;
}

// Triangles tiling the screen with quads of `side` pixels.
std::vector<Vertex> TileScreen(const Case& drawn, uint32_t side)
{
    // With a side of 1920 the loops run once and give 6 vertices; with 8 they give 240 * 135 =
    // 32,400 tiles and 194,400 vertices.
    std::vector<Vertex> vertices;
    for (uint32_t top = 0; top < kWideHeight; top += side)
        for (uint32_t left = 0; left < kWideWidth; left += side) {
            const float x0 = float(left);
            const float y0 = float(top);
            // Clamped to the screen so that a tile never reaches past it: the single tile of side
            // 1920 ends at y = 1080.
            const float x1 = float(std::min(left + side, kWideWidth));
            const float y1 = float(std::min(top + side, kWideHeight));
            const Vertex corners[4] = {ScreenVertexAt(drawn, x0, y0), ScreenVertexAt(drawn, x1, y0),
                                       ScreenVertexAt(drawn, x1, y1), ScreenVertexAt(drawn, x0, y1)};
            // Splits each quad along the diagonal from top left to bottom right. Both triangles
            // share corners 0 and 2 and wind the same way.
            for (int i : {0, 1, 2, 0, 2, 3})
                vertices.push_back(corners[i]);
        }
    return vertices;
}

const float kClearColour[4] = {0.2f, 0.4f, 0.6f, 1.0f};

// Our surface: BGRA with a float depth buffer.
struct WideFrame {
    WideFrame()
        : pixels(size_t(kWideWidth) * kWideHeight * 4), depth(size_t(kWideWidth) * kWideHeight),
          texels(BenchTexels())
    {
        target =
            Target{pixels.data(), kWideWidth, kWideHeight, kWideWidth * 4, PixelFormat::kBGRA8, depth.data()};
    }

    // Must run before `Draw`. It starts from a fresh State so that nothing from an earlier case
    // carries over, and the state then points at the `texture` member, which ties it to this
    // object.
    void Set(const Case& drawn)
    {
        state = State{};
        state.viewport = Rect{0, 0, int32_t(kWideWidth), int32_t(kWideHeight)};
        texture = Texture{texels.data(), 256, 256, 256 * 4, PixelFormat::kRGBA8, drawn.filter};
        state.texture = drawn.textured ? &texture : nullptr;
        state.blend = drawn.blend;
        state.sourceFactor = BlendFactor::kSourceAlpha;
        state.destinationFactor = BlendFactor::kOneMinusSourceAlpha;
        state.depthTest = drawn.depth;
        state.depthFunction = Compare::kLessEqual;
    }

    // Neither colour nor depth is cleared here, so each call blends onto what the last one left.
    // The result is the count of pixels written, which the picture check compares with the size of
    // the screen.
    uint32_t Draw(const std::vector<Vertex>& vertices)
    {
        return draw(target, state, Primitive::kTriangles, vertices.data(), uint32_t(vertices.size()), nullptr,
                    uint32_t(vertices.size()));
    }

    std::vector<uint8_t> pixels;
    std::vector<float> depth;
    std::vector<uint8_t> texels;
    Target target;
    State state;
    Texture texture;
};

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// CPU time summed over all threads of the process, so it can exceed the wall time: four threads
// busy for 2 ms each add 8 ms.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Takes a copy so that sorting leaves the caller's samples in the order they were measured. For an
// even count it returns the upper of the two middle values, and for none 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

#ifdef QORV_BENCH_LLVMPIPE

// Mesa's llvmpipe drawing into a framebuffer object of the same size, with a
// 32-bit float depth buffer, through a surfaceless EGL display.
class Llvmpipe {
public:
    // Leaves the context current on the calling thread with framebuffer, viewport and texture
    // bound, and the other methods rely on those bindings. On failure `error_` says why; an empty
    // `error_` is how the benchmark knows that llvmpipe can be used.
    bool Open()
    {
        // One thread: llvmpipe rasterises on the calling thread.
        setenv("LP_NUM_THREADS", "0", 1);
        // Both variables are set before EGL is initialised, because Mesa reads them while it loads
        // and creates the driver.
        setenv("GALLIUM_DRIVER", "llvmpipe", 1);
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr) ||
            !eglBindAPI(EGL_OPENGL_ES_API))
            return Fail("no surfaceless EGL display");
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
        // The context has neither a config nor a surface, so there is no default framebuffer to
        // draw into. The renderbuffers below take its place.
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
            return Fail("no OpenGL ES 3 context");
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // The environment variable is only a request, so the renderer's name is checked: a ratio
        // against another driver would mean something else.
        if (!renderer || !std::strstr(renderer, "llvmpipe"))
            return Fail("the renderer is not llvmpipe");
        glGenRenderbuffers(2, renderbuffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWideWidth, kWideHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, kWideWidth, kWideHeight);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers_[1]);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            return Fail("incomplete framebuffer");
        glViewport(0, 0, kWideWidth, kWideHeight);
        const std::vector<uint8_t> texels = BenchTexels();
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Index 0 holds the program using the vertex colour alone and index 1 the one that
        // multiplies it by the texture. `Set` picks between them with the case's `textured` flag.
        for (int textured = 0; textured < 2; ++textured)
            if (!(programs_[textured] = Program(textured != 0)))
                return Fail("shader did not build");
        glGenBuffers(1, &buffer_);
        return true;
    }

    ~Llvmpipe()
    {
        if (display_ != EGL_NO_DISPLAY) {
            // The context is released from the thread first, since EGL puts off destroying one
            // that is still current.
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            if (context_ != EGL_NO_CONTEXT)
                eglDestroyContext(display_, context_);
            eglTerminate(display_);
        }
    }

    const std::string& error() const { return error_; }

    // The same state and triangles as ours; our Vertex is the vertex layout.
    void Set(const Case& drawn, const std::vector<Vertex>& vertices)
    {
        glUseProgram(programs_[drawn.textured ? 1 : 0]);
        const GLint filter = drawn.filter == Filter::kLinear ? GL_LINEAR : GL_NEAREST;
        // The texture has a single level, and OpenGL's default minifying filter needs mipmaps.
        // Setting a filter without them makes it complete, so it can be sampled. Both calls act on
        // the texture that `Open` left bound.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        if (drawn.blend) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else {
            glDisable(GL_BLEND);
        }
        if (drawn.depth) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            glDepthMask(GL_TRUE);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        // The vertices are uploaded here, before any timing, so that `Draw` measures drawing from
        // a filled buffer.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        // Attribute numbers 0, 1 and 2 match the layout locations in the vertex shader. The
        // offsets count from the start of the buffer bound above, so it has to be bound before
        // these calls.
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, position)));
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, colour)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<void*>(offsetof(Vertex, uv)));
        count_ = GLsizei(vertices.size());
    }

    void Clear()
    {
        glClearColor(kClearColour[0], kClearColour[1], kClearColour[2], kClearColour[3]);
        glClearDepthf(1.0f);
        // `glClear` obeys the depth mask, so writing must be on for the depth buffer to be reset.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }

    void Draw()
    {
        glDrawArrays(GL_TRIANGLES, 0, count_);
        // OpenGL may queue the draw and return early; waiting for it puts the whole frame inside
        // the caller's clock.
        glFinish();
    }

    // The picture as BGRA rows from the top, like ours.
    std::vector<uint8_t> Read()
    {
        std::vector<uint8_t> rgba(size_t(kWideWidth) * kWideHeight * 4);
        glReadPixels(0, 0, kWideWidth, kWideHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<uint8_t> bgra(rgba.size());
        for (uint32_t y = 0; y < kWideHeight; ++y) {
            // `glReadPixels` returns the bottom row first, so output row 0 is taken from row 1079.
            // The inner loop then swaps red and blue, because our surface is BGRA.
            const uint8_t* from = &rgba[size_t(kWideHeight - 1 - y) * kWideWidth * 4];
            uint8_t* to = &bgra[size_t(y) * kWideWidth * 4];
            for (uint32_t x = 0; x < kWideWidth; ++x) {
                to[x * 4 + 0] = from[x * 4 + 2];
                to[x * 4 + 1] = from[x * 4 + 1];
                to[x * 4 + 2] = from[x * 4 + 0];
                to[x * 4 + 3] = from[x * 4 + 3];
            }
        }
        return bgra;
    }

private:
    bool Fail(const char* why)
    {
        error_ = why;
        return false;
    }

    // Returns 0 when compiling fails. OpenGL never uses 0 for a shader, so `Program` can test the
    // result directly.
    static GLuint Shader(GLenum kind, const std::string& source)
    {
        const GLuint shader = glCreateShader(kind);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return ok ? shader : 0;
    }

    // Clip-space depth 0..w as OpenGL's -w..w, so that both store z / w.
    static GLuint Program(bool textured)
    {
        const std::string vertex =
            "#version 300 es\n"
            "layout(location = 0) in vec4 position;\n"
            "layout(location = 1) in vec4 colour;\n"
            "layout(location = 2) in vec2 uv;\n"
            "out vec4 vColour;\n"
            "out vec2 vUv;\n"
            "void main() {\n"
            "  vColour = colour;\n"
            "  vUv = uv;\n"
            "  gl_Position = vec4(position.xy, position.z * 2.0 - position.w, position.w);\n"
            "}\n";
        const std::string fragment =
            std::string("#version 300 es\n"
                        "precision highp float;\n"
                        "uniform sampler2D image;\n"
                        "in vec4 vColour;\n"
                        "in vec2 vUv;\n"
                        "out vec4 colour;\n"
                        "void main() {\n") +
            (textured ? "  colour = vColour * texture(image, vUv);\n" : "  colour = vColour;\n") + "}\n";
        const GLuint vertexShader = Shader(GL_VERTEX_SHADER, vertex);
        const GLuint fragmentShader = Shader(GL_FRAGMENT_SHADER, fragment);
        if (!vertexShader || !fragmentShader)
            return 0;
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        return ok ? program : 0;
    }

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint renderbuffers_[2] = {};
    GLuint framebuffer_ = 0;
    GLuint texture_ = 0;
    GLuint programs_[2] = {};
    GLuint buffer_ = 0;
    GLsizei count_ = 0;
    std::string error_;
};

// The share of pixels whose channels differ by more than `tolerance`
// (rounding and filter precision differ between the two).
double MismatchedShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance)
{
    size_t mismatched = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t channel = 0; channel < 3; ++channel)
            if (std::abs(int(a[i + channel]) - int(b[i + channel])) > tolerance) {
                ++mismatched;
                break;
            }
    return double(mismatched) / double(a.size() / 4);
}

// The smallest ratio over the cases run so far.
double g_worstVsLlvmpipe = 0.0;

void RasteriserVsLlvmpipe(benchmark::State& run, const Case& drawn, uint32_t side)
{
    // Opened by the first case and shared by the later ones, which saves creating a context each
    // time. If opening failed, every case finds the same error and skips with it.
    static Llvmpipe* llvmpipe = [] {
        auto* opened = new Llvmpipe;
        opened->Open();
        return opened;
    }();
    if (!llvmpipe->error().empty()) {
        run.SkipWithError(("llvmpipe: " + llvmpipe->error()).c_str());
        return;
    }
    // The thread count is a setting outside this function, so it is fixed here before our first
    // draw, whatever ran before.
    setDrawingThreads(1);
    WideFrame ours;
    ours.Set(drawn);
    const std::vector<Vertex> vertices = TileScreen(drawn, side);
    llvmpipe->Set(drawn, vertices);
    // Both pictures from the same start, checked alike first.
    clear(ours.target, kClearColour, 1.0f);
    llvmpipe->Clear();
    const uint32_t written = ours.Draw(vertices);
    llvmpipe->Draw();
    const double mismatched = MismatchedShare(ours.pixels, llvmpipe->Read(), 4);
    // Up to 1 % of the pixels, 20,736 of 2,073,600, may differ in rounding. The count of written
    // pixels has no such margin: a gap or a doubled pixel along the edges that triangles share
    // changes it.
    if (mismatched > 0.01 || written != kWideWidth * kWideHeight) {
        run.SkipWithError("the pictures differ from llvmpipe's");
        return;
    }
    std::vector<double> ratios;
    std::vector<double> oursSeconds;
    std::vector<double> theirSeconds;
    for (auto _ : run) {
        for (int pair = 0; pair < kPairs; ++pair) {
            auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ours.Draw(vertices));
            oursSeconds.push_back(Seconds(start));
            start = std::chrono::steady_clock::now();
            llvmpipe->Draw();
            theirSeconds.push_back(Seconds(start));
            // Each ratio comes from two frames drawn one after the other, so a slow spell of the
            // machine tends to hit both. 30 ms for llvmpipe against 20 ms for ours gives 1.5;
            // above 1 ours is the faster.
            ratios.push_back(theirSeconds.back() / oursSeconds.back());
        }
    }
    const double pixels = double(kWideWidth) * kWideHeight;
    run.counters["Mpx_per_s"] = pixels / Median(oursSeconds) / 1e6;
    run.counters["llvmpipe_1t_Mpx_per_s"] = pixels / Median(theirSeconds) / 1e6;
    run.counters["mismatched_pixels_pct"] = mismatched * 100.0;
    run.counters["written_pct"] = written * 100.0 / pixels;
    const double ratio = Median(ratios);
    run.counters["vs_llvmpipe_1t"] = ratio;
    // The first finished case replaces the 0.0 outright, since `std::min` against it would keep
    // 0.0 for good.
    g_worstVsLlvmpipe = g_worstVsLlvmpipe == 0.0 ? ratio : std::min(g_worstVsLlvmpipe, ratio);
}

void RegisterAgainstLlvmpipe()
{
    for (const Case& drawn : kCases)
        for (uint32_t side : {kWideWidth, 8u}) {
            const std::string name =
                std::string("RasteriserVsLlvmpipe1t/") + drawn.name + (side == 8u ? "/small" : "/large");
            // `drawn` can be captured by reference because it names an element of the static
            // table, not a loop copy, and so outlives the registration; `side` is copied. One
            // iteration is enough, as the benchmark loops over its own pairs.
            benchmark::RegisterBenchmark(
                name.c_str(),
                [&drawn, side](benchmark::State& run) { RasteriserVsLlvmpipe(run, drawn, side); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    // The counter of the whole comparison: the worst case above.
    benchmark::RegisterBenchmark("RasteriserVsLlvmpipe1t/worst", [](benchmark::State& run) {
        for (auto _ : run)
            benchmark::DoNotOptimize(g_worstVsLlvmpipe);
        if (g_worstVsLlvmpipe == 0.0)
            run.SkipWithError("no case ran");
        else
            run.counters["raster_vs_llvmpipe_1t"] = g_worstVsLlvmpipe;
    })->Iterations(1);
}

#else

// Keeps the same name as in the other branch, so the registration at the end compiles both ways,
// and a build without EGL reports a skipped benchmark with its reason.
void RegisterAgainstLlvmpipe()
{
    benchmark::RegisterBenchmark("RasteriserVsLlvmpipe1t", [](benchmark::State& run) {
        run.SkipWithError("llvmpipe comparison not built: EGL and GLES (libegl-dev, libgles-dev) not found");
        for (auto _ : run) {
        }
    });
}

#endif

// Reads and writes a colour word and a depth float per pixel over buffers
// far larger than the caches, on `threads` threads: what a blended,
// depth-tested pixel needs of memory at the least.
class BandwidthProbe {
public:
    explicit BandwidthProbe(uint32_t threads)
        : threads_(threads), colour_(kPixels, 0x80808080u), depth_(kPixels, 0.5f)
    {
    }

    // Seconds for one pass over kPixels pixels.
    double Pass()
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        // Rounded up so that no pixel is left over. For 3 threads a share is 5,592,406 pixels, and
        // clamping both ends to kPixels cuts the last thread's range to 5,592,404. The ranges do
        // not overlap, so the threads need no lock.
        const size_t share = (kPixels + threads_ - 1) / threads_;
        for (uint32_t t = 0; t < threads_; ++t)
            workers.emplace_back([this, t, share] {
                const size_t from = std::min(kPixels, t * share);
                const size_t to = std::min(kPixels, from + share);
                uint32_t* colour = colour_.data();
                float* depth = depth_.data();
                for (size_t i = from; i < to; ++i) {
                    // Each value is computed from the old one, so the loop has to read as well as
                    // write. The colour wraps as an unsigned number, and the depth stays at 0.5
                    // because 0.5 * 0.5 + 0.25 = 0.5, so passes can repeat without the floats
                    // drifting.
                    colour[i] = colour[i] * 3u + 1u;
                    depth[i] = depth[i] * 0.5f + 0.25f;
                }
            });
        for (std::thread& worker : workers)
            worker.join();
        return Seconds(start);
    }

    static constexpr size_t kPixels = size_t(1) << 24; // 64 MB of colour and 64 MB of depth

private:
    uint32_t threads_;
    std::vector<uint32_t> colour_;
    std::vector<float> depth_;
};

// Where the timed frames' tasks on the drawing threads spent their time, a
// task on average: the calling thread waking the workers, taking items
// until none was left, and waiting for the workers after that; how many
// workers joined, how long after the start, and their share of the items.
void CountDrawingTasks(benchmark::State& run)
{
    const DrawingTaskStats stats = drawingTaskStats();
    // Without any task there is nothing to average, and the division below would be by zero.
    if (stats.tasks == 0)
        return;
    const double tasks = double(stats.tasks);
    run.counters["task_wake_us"] = stats.wakeMicroseconds / tasks;
    run.counters["task_take_us"] = stats.takeMicroseconds / tasks;
    run.counters["task_join_us"] = stats.joinMicroseconds / tasks;
    run.counters["task_workers_joined"] = double(stats.workerJoins) / tasks;
    // Averaged over the workers that joined, not over the tasks: with 100 tasks, 300 joins and
    // 6,000 microseconds of arrivals, 3 workers joined a task, each after 20 on average. The
    // latest arrival below is a single value and is not divided.
    run.counters["task_worker_arrival_us"] =
        stats.workerJoins ? stats.arrivalMicroseconds / double(stats.workerJoins) : 0.0;
    run.counters["task_worker_arrival_latest_us"] = stats.latestArrivalMicroseconds;
    run.counters["task_worker_item_share"] =
        stats.items ? double(stats.itemsOnWorkers) / double(stats.items) : 0.0;
}

void RasteriserVsBandwidth(benchmark::State& run, uint32_t side)
{
    // `hardware_concurrency` may return 0 when the count is unknown, and the probe divides by this
    // number.
    const uint32_t threads = std::max(1u, std::thread::hardware_concurrency());
    const Case& drawn = kCases[5];
    const std::vector<Vertex> vertices = TileScreen(drawn, side);
    // The picture on the threads must be the one drawn on one thread.
    WideFrame single;
    single.Set(drawn);
    clear(single.target, kClearColour, 1.0f);
    setDrawingThreads(1);
    single.Draw(vertices);
    WideFrame ours;
    ours.Set(drawn);
    clear(ours.target, kClearColour, 1.0f);
    setDrawingThreads(threads);
    ours.Draw(vertices);
    // Compared byte for byte and depth for depth with no tolerance: splitting the work over
    // threads must not change any result. The drawing threads go back to 1 before the early
    // return, so the next benchmark does not inherit them.
    if (ours.pixels != single.pixels || ours.depth != single.depth) {
        setDrawingThreads(1);
        run.SkipWithError("the picture drawn on threads differs");
        return;
    }
    BandwidthProbe probe(threads);
    // An untimed pass to warm up, so the first pair does not carry the cost of a cold start.
    probe.Pass();
    std::vector<double> ratios;
    std::vector<double> oursSeconds;
    std::vector<double> cpuSeconds;
    std::vector<double> limitSeconds;
    const double pixels = double(kWideWidth) * kWideHeight;
    // Reset after the two check draws, so the counters describe only the timed frames.
    resetDrawingTaskStats();
    for (auto _ : run) {
        for (int pair = 0; pair < kPairs; ++pair) {
            const double cpu = ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(ours.Draw(vertices));
            oursSeconds.push_back(Seconds(start));
            cpuSeconds.push_back(ProcessCpuSeconds() - cpu);
            limitSeconds.push_back(probe.Pass());
            const double oursRate = pixels / oursSeconds.back();
            const double limitRate = double(BandwidthProbe::kPixels) / limitSeconds.back();
            // Compares rates, because the two sides cover different numbers of pixels. If a frame
            // of 2,073,600 pixels took 2 ms and a pass of 16,777,216 took 10 ms, that would be
            // 1,037 against 1,678 million a second, a ratio of about 0.62.
            ratios.push_back(oursRate / limitRate);
        }
    }
    setDrawingThreads(1);
    run.counters["threads"] = threads;
    run.counters["Mpx_per_s"] = pixels / Median(oursSeconds) / 1e6;
    run.counters["wall_ms"] = Median(oursSeconds) * 1e3;
    run.counters["cpu_ms"] = Median(cpuSeconds) * 1e3;
    run.counters["bandwidth_Mpx_per_s"] = double(BandwidthProbe::kPixels) / Median(limitSeconds) / 1e6;
    run.counters["raster_vs_bandwidth"] = Median(ratios);
    CountDrawingTasks(run);
}

void RegisterAgainstBandwidth()
{
    benchmark::RegisterBenchmark("RasteriserVsBandwidth/textured_blended_depth/large",
                                 [](benchmark::State& run) { RasteriserVsBandwidth(run, kWideWidth); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("RasteriserVsBandwidth/textured_blended_depth/small",
                                 [](benchmark::State& run) { RasteriserVsBandwidth(run, 8); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

// Where the threaded time goes: the textured, blended, depth-tested case
// drawn on 1, 2, 4 and 8 threads (as far as the machine has them), frame
// after frame: wall and process CPU time a frame, medians and least of a
// run of frames (the least shows the work without other processes' share
// of the machine; CPU time flat across the counts means the threads add no
// work, only the wall time of those that join late or are held).
void RasteriserScaling(benchmark::State& run, uint32_t side, uint32_t threads)
{
    const Case& drawn = kCases[5];
    const std::vector<Vertex> vertices = TileScreen(drawn, side);
    WideFrame frame;
    frame.Set(drawn);
    clear(frame.target, kClearColour, 1.0f);
    setDrawingThreads(threads);
    // One frame is drawn ahead of the clock and of the statistics reset, so starting up does not
    // show in the samples.
    frame.Draw(vertices);
    // Read back from the rasteriser, so the counter reports the number of threads in use and not
    // merely the one asked for.
    const uint32_t used = drawingThreads();
    std::vector<double> wall;
    std::vector<double> cpu;
    resetDrawingTaskStats();
    for (auto _ : run) {
        // Three times the usual count, 33 frames, gives the least value more chances to catch a
        // frame that nothing disturbed.
        for (int i = 0; i < 3 * kPairs; ++i) {
            const double cpuStart = ProcessCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(frame.Draw(vertices));
            wall.push_back(Seconds(start));
            cpu.push_back(ProcessCpuSeconds() - cpuStart);
        }
    }
    // Back to one thread, so the setting does not reach the benchmarks that run afterwards.
    setDrawingThreads(1);
    const double pixels = double(kWideWidth) * kWideHeight;
    run.counters["threads"] = used;
    run.counters["Mpx_per_s"] = pixels / Median(wall) / 1e6;
    run.counters["wall_ms"] = Median(wall) * 1e3;
    run.counters["cpu_ms"] = Median(cpu) * 1e3;
    run.counters["wall_ms_least"] = *std::min_element(wall.begin(), wall.end()) * 1e3;
    run.counters["cpu_ms_least"] = *std::min_element(cpu.begin(), cpu.end()) * 1e3;
    CountDrawingTasks(run);
}

void RegisterScaling()
{
    for (uint32_t side : {kWideWidth, 8u})
        for (uint32_t threads : {1u, 2u, 4u, 8u}) {
            const std::string name = std::string("RasteriserScaling/textured_blended_depth/") +
                                     (side == 8u ? "small" : "large") + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(
                name.c_str(),
                [side, threads](benchmark::State& run) { RasteriserScaling(run, side, threads); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
}

// Initialising this constant runs the registrations before `main`, as the BENCHMARK macro does for
// its own, so they are in place when the library starts running benchmarks. The value itself
// carries no meaning.
const bool g_registered = [] {
    RegisterAgainstLlvmpipe();
    RegisterAgainstBandwidth();
    RegisterScaling();
    return true;
}();

} // namespace
