/*
 * Runs one timed profiler section through CProfilerCanvas and records what the canvas asks of the
 * render interface. The calls are kept as strings in one list, so a single comparison covers the
 * depth clear, the blend switches and the draw in their order. Time comes from a variable the test
 * moves by hand, which makes the result independent of the machine's speed.
 */
#include "app/render/CProfilerCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/PRecordingRenderInterface.h"

namespace {
// Records what reaches the render interface.
class RecordingRenderInterface : public Zaviz::PRecordingRenderInterface {
public:
    bool clear(uint32_t flags) override
    {
        calls.push_back("clear " + std::to_string(flags));
        return true;
    }
    Zaviz::PResult setBlendState(bool enable, uint32_t source, uint32_t destination) override
    {
        // A bool becomes "1" or "0" here, which is where "blend 1" and "blend 0" in the expected
        // list come from.
        calls.push_back("blend " + std::to_string(enable) + " " + std::to_string(source) + " " +
                        std::to_string(destination));
        return 0;
    }
    Zaviz::PResult debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4* colours,
                                    const uint32_t* indices, uint32_t count, const Matrix4* transform,
                                    uint32_t) override
    {
        calls.push_back("draw " + std::to_string(primitive) + " " + std::to_string(count) +
                        (indices ? " indexed" : ""));
        // Each draw overwrites these copies of its first vertex; the test sees one draw, so they
        // describe that one.
        firstPosition = positions[0];
        firstColour = colours[0];
        drawnTransform = *transform;
        return 0;
    }
    std::vector<std::string> calls;
    Vector4 firstPosition{};
    Vector4 firstColour{};
    Matrix4 drawnTransform{};
};

double s_now = 0.0;
double ManualTime()
{
    return s_now;
}
} // namespace

// The profiler's bars reach the render interface as its own quads, blended
// by source alpha when the profiler is translucent, after a depth clear.
TEST(CProfilerCanvas, TheBarsAreDrawnAsQuadsAfterADepthClear)
{
    KdProfiler profiler(ManualTime);
    profiler.Setup(0.05f, 60.0f, -0.9f, 0.78f, 0.5f);
    profiler.BeginFrame();
    profiler.BeginSection("Animate", Vector4::constructXYZW(0.0f, 1.0f, 0.0f, 1.0f));
    // The clock moves between begin and end, so the section lasts 0.01 s rather than nothing.
    s_now += 0.01;
    profiler.EndSection();
    profiler.EndFrame();

    RecordingRenderInterface device;
    CProfilerCanvas canvas(device);
    profiler.Render(canvas);
    using Zaviz::PRenderInterface;
    const std::string blend = std::to_string(PRenderInterface::kBlendSourceAlpha) + " " +
                              std::to_string(PRenderInterface::kBlendOneMinusSourceAlpha);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{
                  "clear " + std::to_string(PRenderInterface::kClearDepth), "blend 1 " + blend,
                  "draw " + std::to_string(PRenderInterface::kPrimitiveQuads) + " 4", "blend 0 " + blend}));
    EXPECT_FLOAT_EQ(device.firstColour.y, 1.0f);
    // The section was given alpha 1.0; the 0.5 comes from the last argument of Setup, and the
    // translation below from its -0.9 and 0.78.
    EXPECT_FLOAT_EQ(device.firstColour.w, 0.5f);
    EXPECT_FLOAT_EQ(device.drawnTransform.getCol3().x, -0.9f);
    EXPECT_FLOAT_EQ(device.drawnTransform.getCol3().y, 0.78f);
}
